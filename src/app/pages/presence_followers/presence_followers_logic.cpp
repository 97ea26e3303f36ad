/*
 * Loads the followers of one venue into a list model and keeps the page's loading and search
 * state. The constructor starts load, which reads the venue record if the opener gave none, then
 * the follower ids, then the persons and the viewer's relationships. reloadRelationships repeats
 * just the last of these reads. The coroutines share a flag that the destructor clears, and test
 * it before they touch members after a suspension.
 */
#include "presence_followers_logic.h"

#include <QDebug>

#include "app/models/record/global_references.h"
#include "app/services/followed_venues_service.h"
#include "app/services/profile_connections_service.h"
#include "app/services/venue_cache.h"
#include "engine/async.h"
#include "platform/store/document_store.h"

namespace mrv {

PresenceFollowersLogic::PresenceFollowersLogic(QString presenceId,
                                               std::optional<models::Venue> venue, QObject* parent)
    : QObject(parent),
      m_presenceId(presenceId.trimmed()),
      m_venue(std::move(venue)),
      m_followers(std::make_unique<ConnectionPersonListModel>()) {
  // Comes after the list model exists, since a QCoro task runs at once up to its first suspension.
  reload();
}

PresenceFollowersLogic::~PresenceFollowersLogic() {
  *m_alive = false;
}

void PresenceFollowersLogic::reload() {
  spawn(load(), QStringLiteral("venue followers page"));
}

QCoro::Task<> PresenceFollowersLogic::load() {
  const auto alive = m_alive;
  m_loading = true;
  emit loadingChanged();
  // A local copy, because the id is used again after suspensions at which the object may have
  // gone.
  const QString id = m_presenceId;
  try {
    // A known venue is not read again on reload. A missing record leaves it unset, and the
    // followers are loaded all the same.
    if (!m_venue) {
      const auto snapshot = co_await models::globalDocumentStore()
                                ->collection(QString::fromLatin1(models::Venue::kCollectionPath))
                                .doc(id)
                                .get();
      if (!*alive) co_return;
      if (snapshot.exists()) {
        m_venue = models::Venue::fromMap(id, snapshot.data());
        VenueCache::put(*m_venue);
        emit venueChanged();
      }
    }
    const QStringList uids = co_await FollowedStoresService::to().loadFollowerUids(id);
    // Both reads start before either is awaited, so they overlap. The model changes after both
    // succeed; a failure keeps the earlier rows.
    auto persons = ProfileConnectionsService::loadPersons(uids);
    auto relationships = ProfileConnectionsService::loadViewerRelationships();
    QList<models::Person> followers = co_await std::move(persons);
    ViewerRelationshipMap relations = co_await std::move(relationships);
    if (!*alive) co_return;
    m_followers->setPersons(std::move(followers));
    m_followers->setRelationships(std::move(relations));
  } catch (const std::exception& error) {
    qDebug().noquote() << QStringLiteral("PresenceFollowersView._load: ") +
                              QString::fromUtf8(error.what());
  }
  // Tested again because a failed read jumps past the check above. Loading ends after a failure
  // too.
  if (!*alive) co_return;
  m_loading = false;
  emit loadingChanged();
}

void PresenceFollowersLogic::setSearchText(const QString& text) {
  if (text == m_searchText) return;
  m_searchText = text;
  emit searchTextChanged();
  m_followers->setQuery(text);
}

// The object and the flag are parameters, not captures: parameters are copied into the coroutine's
// frame, while captures would vanish with the temporary lambda at the first suspension.
void PresenceFollowersLogic::reloadRelationships() {
  spawn(
      [](PresenceFollowersLogic* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        ViewerRelationshipMap relations =
            co_await ProfileConnectionsService::loadViewerRelationships();
        if (*alive) self->m_followers->setRelationships(std::move(relations));
      }(this, m_alive),
      QStringLiteral("venue followers relationships"));
}

}  // namespace mrv
