#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/pages/router/page_map.h"
#include "engine/clock.h"

namespace mrv {

// The nested router of a route with tabs: one page per tab, built the first time its tab is shown
// and then kept alive while the parent page lives. The view fades between tabs.
class TabsRouter : public QAbstractListModel {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The router makes the tabs of a route")
  Q_PROPERTY(int activeIndex READ activeIndex WRITE setActiveIndex NOTIFY activeIndexChanged)
  Q_PROPERTY(int fadeDuration READ fadeDuration CONSTANT)

 public:
  static constexpr Millis kFade{300};
  enum Role { RouteNameRole = Qt::UserRole + 1, PageSourceRole, PagePropertiesRole, BuiltRole };

  // `tabRoutes` in tab index order; `pageMap` must outlive the tabs.
  TabsRouter(QStringList tabRoutes, int initialIndex, const PageMap& pageMap, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int activeIndex() const { return m_activeIndex; }
  // An index outside the tabs is ignored.
  void setActiveIndex(int index);
  QString activeRouteName() const { return m_tabRoutes.value(m_activeIndex); }
  QString routeNameAt(int index) const { return m_tabRoutes.value(index); }
  bool isBuilt(int index) const;
  int fadeDuration() const { return static_cast<int>(kFade.count()); }

 signals:
  void activeIndexChanged();

 private:
  void build(int index);

  QStringList m_tabRoutes;
  const PageMap& m_pageMap;
  std::vector<std::optional<RoutePage>> m_pages;
  int m_activeIndex = 0;
};

}  // namespace mrv
