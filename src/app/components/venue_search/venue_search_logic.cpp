/*
 * Keeps a live, sorted list of published venues and filters it by the typed query into plain maps
 * for QML. Store snapshots replace the whole list, while query changes only filter the list
 * already held; both paths end in `rebuild`. The static `show` creates a search for one sheet,
 * awaits the sheet's answer and turns the returned id back into a venue record.
 */
#include "venue_search_logic.h"

#include <QDebug>
#include <QPointer>
#include <QQmlEngine>
#include <algorithm>

#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Venue;

VenueSearchLogic::VenueSearchLogic(QObject* parent)
    : VenueSearchLogic(models::globalDocumentStore(), parent) {}

VenueSearchLogic::VenueSearchLogic(std::shared_ptr<platform::store::DocumentStore> store,
                                   QObject* parent)
    : QObject(parent), m_store(std::move(store)) {
  m_watch = m_store->collection(QLatin1String(Venue::kCollectionPath))
                .snapshots(
                    [this](const platform::store::QuerySnapshot& snapshot) {
                      QList<Venue> published;
                      for (const auto& doc : snapshot.docs()) {
                        if (!Venue::isPublishedMap(doc.data())) continue;
                        // A record that cannot be parsed is logged and left out, so one bad
                        // document does not cost the member the rest of the list.
                        try {
                          published.append(Venue::fromMap(doc.id(), doc.data()));
                        } catch (const std::exception& error) {
                          qWarning().noquote()
                              << "venue search skip " + doc.id() + ": " << error.what();
                        }
                      }
                      // Names are compared without case, and venues with equal names keep their
                      // snapshot order, so rows do not swap places on a rebuild.
                      std::stable_sort(published.begin(), published.end(),
                                       [](const Venue& a, const Venue& b) {
                                         return a.displayName.toLower() < b.displayName.toLower();
                                       });
                      m_published = published;
                      m_loading = false;
                      m_error.clear();
                      // Loading and error must be set before this call: `rebuild` emits
                      // `rowsChanged`, which is also the notify signal of those two properties.
                      rebuild();
                    },
                    [this](const Error& error) {
                      // The rows of the last good snapshot stay in place, so an error can show
                      // beside a filled list until the next snapshot clears it.
                      m_loading = false;
                      m_error = error.message();
                      emit rowsChanged();
                    });
}

VenueSearchLogic::~VenueSearchLogic() = default;

void VenueSearchLogic::setQuery(const QString& query) {
  if (query == m_query) return;
  m_query = query;
  emit queryChanged();
  rebuild();
}

bool VenueSearchLogic::matches(const Venue& venue, const QString& query) {
  const QString needle = query.trimmed().toLower();
  if (needle.isEmpty()) return true;
  for (const QString* field :
       {&venue.displayName, &venue.id, &venue.legalEntityName, &venue.websiteUrl, &venue.address}) {
    // Each field is tested on its own and the needle is one piece: "blue cafe" finds "The Blue
    // Cafe" but not a venue with "Blue" in its name and "cafe" in its address.
    if (field->toLower().contains(needle)) return true;
  }
  return false;
}

void VenueSearchLogic::rebuild() {
  QVariantList rows;
  for (const Venue& venue : m_published) {
    if (!matches(venue, m_query)) continue;
    rows.append(QVariantMap{
        {QStringLiteral("id"), venue.id},
        {QStringLiteral("name"), venue.displayName.isEmpty() ? venue.id : venue.displayName},
        {QStringLiteral("logoUrl"), venue.displayLogoUrl()},
        {QStringLiteral("countryCode"), venue.resolvedCountryCode()}});
  }
  m_rows = rows;
  emit rowsChanged();
}

QCoro::Task<std::optional<Venue>> VenueSearchLogic::show() {
  // The search lives exactly as long as its sheet; the sheet only borrows it.
  const QPointer<VenueSearchLogic> logic(new VenueSearchLogic());
  // The object has no parent, so without this the QML engine could take ownership and collect it;
  // deletion stays with this function, on both the normal and the throwing path.
  QQmlEngine::setObjectOwnership(logic, QQmlEngine::CppOwnership);
  auto showing = OverlayService::instance().showSheet(
      {.source = appModuleUrl(QStringLiteral("components/venue_search/VenueSearchSheet.qml")),
       .properties = {{QStringLiteral("logic"), QVariant::fromValue(logic.data())},
                      {QStringLiteral("hosted"), true}},
       // The sheet takes 0.72 of the window; this leaves room for the host's handle above it.
       .maxHeightRatio = 0.8});
  QVariant answer;
  try {
    answer = co_await std::move(showing);
  } catch (...) {
    if (logic) logic->deleteLater();
    throw;
  }
  std::optional<Venue> chosen;
  const QString id = answer.toString();
  // An empty answer means the sheet was dismissed. If the search is already gone, the id alone
  // still makes a record.
  if (!id.isEmpty()) chosen = logic ? logic->venue(id) : Venue{.id = id};
  if (logic) logic->deleteLater();
  co_return chosen;
}

Venue VenueSearchLogic::venue(const QString& id) const {
  // The lookup goes through all published venues, not the filtered rows, so the query in force
  // does not matter. An id that has left the list gives a record with just that id.
  for (const Venue& venue : m_published) {
    if (venue.id == id) return venue;
  }
  return Venue{.id = id};
}

}  // namespace mrv
