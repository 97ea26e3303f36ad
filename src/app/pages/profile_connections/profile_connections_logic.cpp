/*
 * Loads a member's friends, followers and followed venues, and filters all three by one search
 * text. load reads the connection ids first, then fetches the lists and the viewer's
 * relationships, and stores them together. The two person lists filter inside their models, while
 * the venues are filtered each time places is read, so a new search must also emit placesChanged.
 * Coroutines test a shared flag, cleared by the destructor, before using members after a
 * suspension.
 */
#include "profile_connections_logic.h"

#include <QDebug>

#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/followed_venues_service.h"
#include "app/services/profile_connections_service.h"
#include "engine/async.h"

namespace mrv {

// The tab is forced into 0 to 2: 7 becomes 2 and -1 becomes 0. m_tab copies m_initialTab, which
// relies on m_initialTab being declared first.
ProfileConnectionsLogic::ProfileConnectionsLogic(QString profileUid, int initialTab,
                                                 QObject* parent)
    : QObject(parent),
      m_profileUid(profileUid.trimmed()),
      m_initialTab(std::clamp(initialTab, 0, 2)),
      m_tab(m_initialTab),
      m_friends(std::make_unique<ConnectionPersonListModel>()),
      m_followers(std::make_unique<ConnectionPersonListModel>()) {
  reload();
}

ProfileConnectionsLogic::~ProfileConnectionsLogic() {
  *m_alive = false;
}

QString ProfileConnectionsLogic::searchHintKey() const {
  return m_tab == static_cast<int>(ProfileConnectionsTab::Places)
             ? QStringLiteral("storeSearchHint")
             : QStringLiteral("profileConnectionsSearchHint");
}

void ProfileConnectionsLogic::reload() {
  spawn(load(), QStringLiteral("connections page"));
}

QCoro::Task<> ProfileConnectionsLogic::load() {
  const auto alive = m_alive;
  m_loading = true;
  emit loadingChanged();
  // Copied because it is needed after the first suspension, before the flag is tested.
  const QString uid = m_profileUid;
  try {
    // Awaited alone, since the friend and follower reads need its ids.
    const auto edges = co_await ProfileConnectionsService::loadEdges(uid);
    // The four reads run side by side: each starts before the first is awaited.
    auto friends = ProfileConnectionsService::loadPersons(edges.friendUids);
    auto followers = ProfileConnectionsService::loadPersons(edges.followerUids);
    auto places = FollowedStoresService::to().loadFollowedPresencesForUid(uid);
    auto relationships = ProfileConnectionsService::loadViewerRelationships();
    QList<models::Person> friendList = co_await std::move(friends);
    QList<models::Person> followerList = co_await std::move(followers);
    QList<models::Venue> placeList = co_await std::move(places);
    ViewerRelationshipMap relations = co_await std::move(relationships);
    // One test after the last await covers all the assignments below. As nothing is stored
    // earlier, a failure in one read leaves all three lists as they were.
    if (!*alive) co_return;
    m_friends->setPersons(std::move(friendList));
    m_followers->setPersons(std::move(followerList));
    m_places = std::move(placeList);
    // Copied for the first model and moved into the second, so this order must stay.
    m_friends->setRelationships(relations);
    m_followers->setRelationships(std::move(relations));
    emit placesChanged();
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("ProfileConnectionsView._load: ") +
                              QString::fromUtf8(error.what());
  }
  // Also reached after a caught failure, when the test inside the try may have been skipped.
  if (!*alive) co_return;
  m_loading = false;
  emit loadingChanged();
}

void ProfileConnectionsLogic::setSearchText(const QString& text) {
  if (text == m_searchText) return;
  m_searchText = text;
  emit searchTextChanged();
  applyQuery();
}

// placesChanged is emitted though m_places is unchanged, because the rows that places returns
// depend on the search text.
void ProfileConnectionsLogic::applyQuery() {
  m_friends->setQuery(m_searchText);
  m_followers->setQuery(m_searchText);
  emit placesChanged();
}

// Indexes outside 0 to 2 and the current tab are ignored, so settling back on the same tab keeps
// its search.
void ProfileConnectionsLogic::settleTab(int tab) {
  if (tab < 0 || tab > 2 || tab == m_tab) return;
  m_tab = tab;
  emit tabChanged();
  // Goes through setSearchText so that the signal is emitted and both models and the venue rows
  // drop the filter.
  if (!m_searchText.isEmpty()) setSearchText({});
}

// The object and the flag are passed as parameters so that they live in the coroutine's frame;
// captures would end with the temporary lambda.
void ProfileConnectionsLogic::reloadRelationships() {
  spawn(
      [](ProfileConnectionsLogic* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        ViewerRelationshipMap relations =
            co_await ProfileConnectionsService::loadViewerRelationships();
        if (!*alive) co_return;
        self->m_friends->setRelationships(relations);
        self->m_followers->setRelationships(std::move(relations));
      }(this, m_alive),
      QStringLiteral("connections relationships"));
}

// The needle must already be in lower case: "berlin" finds the address "12 Berlin Road", "Berlin"
// does not. An empty needle matches every venue.
bool ProfileConnectionsLogic::placeMatches(const models::Venue& venue, const QString& needle) {
  return needle.isEmpty() || venue.displayName.toLower().contains(needle) ||
         venue.address.toLower().contains(needle) || venue.headquarters.toLower().contains(needle);
}

// Builds the rows anew on each read. A search for " Cafe " is compared as "cafe", and one of
// spaces alone shows all venues.
QVariantList ProfileConnectionsLogic::places() const {
  const QString needle = m_searchText.trimmed().toLower();
  QVariantList out;
  for (const models::Venue& venue : m_places) {
    if (!placeMatches(venue, needle)) continue;
    // The headquarters stand in for a blank address; with both blank the subtitle is empty.
    QString subtitle = venue.address.trimmed();
    if (subtitle.isEmpty()) subtitle = venue.headquarters.trimmed();
    // showsCount is true if either count is above zero, so 0 followers and 3 chatting still show a
    // follower count of 0.
    out.append(QVariantMap{
        {QStringLiteral("id"), venue.id},
        {QStringLiteral("displayName"), venue.displayName},
        {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("countryCode"), venue.resolvedCountryCode().trimmed()},
        {QStringLiteral("logoUrl"), venue.displayLogoUrl()},
        {QStringLiteral("showsCount"), venue.followerCount > 0 || venue.chattingCount > 0},
        {QStringLiteral("followerCount"), venue.followerCount}});
  }
  return out;
}

// Does nothing without a registered navigator or with an empty id.
void ProfileConnectionsLogic::openPlace(const QString& venueId) const {
  if (Navigator* navigator = registeredNavigator(); navigator && !venueId.isEmpty())
    navigator->push(CommercialPresenceProfileRoute(venueId));
}

}  // namespace mrv
