/*
 * Presents a route's tabs as a list model whose pages are made on demand: the constructor builds
 * the initial tab, and setActiveIndex builds another when it is first selected. The route names
 * and the optional pages share one index, and a built page is never replaced.
 */
#include "app/pages/router/tabs_router.h"

#include "app/navigation/page_route.h"

namespace mrv {

// m_pages takes its size from m_tabRoutes, so the header must keep declaring m_tabRoutes before
// it.
TabsRouter::TabsRouter(QStringList tabRoutes, int initialIndex, const PageMap& pageMap,
                       QObject* parent)
    : QAbstractListModel(parent),
      m_tabRoutes(std::move(tabRoutes)),
      m_pageMap(pageMap),
      m_pages(m_tabRoutes.size()),
      m_activeIndex(initialIndex) {
  build(m_activeIndex);
}

int TabsRouter::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_tabRoutes.size());
}

QVariant TabsRouter::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto& page = m_pages[index.row()];
  switch (role) {
    case RouteNameRole:
      return m_tabRoutes[index.row()];
    case PageSourceRole:
      // An unbuilt tab has a row but no source yet; build() announces the change.
      return page ? QVariant(page->source) : QVariant();
    case PagePropertiesRole:
      return page ? QVariant(page->properties) : QVariant();
    case BuiltRole:
      return page.has_value();
    default:
      return {};
  }
}

QHash<int, QByteArray> TabsRouter::roleNames() const {
  return {{RouteNameRole, "routeName"},
          {PageSourceRole, "pageSource"},
          {PagePropertiesRole, "pageProperties"},
          {BuiltRole, "built"}};
}

void TabsRouter::setActiveIndex(int index) {
  if (index < 0 || index >= rowCount() || index == m_activeIndex) return;
  m_activeIndex = index;
  // Building before the signal lets a listener find the new tab's page ready.
  build(index);
  emit activeIndexChanged();
}

bool TabsRouter::isBuilt(int index) const {
  return index >= 0 && index < rowCount() && m_pages[index].has_value();
}

void TabsRouter::build(int index) {
  if (index < 0 || index >= rowCount() || m_pages[index]) return;
  m_pages[index] = m_pageMap.build(PageRoute(m_tabRoutes[index]));
  // The parameter hides the model's own index() method, hence the explicit this.
  const QModelIndex changed = this->index(index);
  emit dataChanged(changed, changed, {PageSourceRole, PagePropertiesRole, BuiltRole});
}

}  // namespace mrv
