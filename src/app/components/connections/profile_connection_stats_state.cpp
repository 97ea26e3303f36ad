/*
 * Loads the counters of one profile in two independent reads and hands them to the view as they
 * arrive. A shared generation number ties each read to the reload that started it. Setting a new
 * uid reloads by itself.
 */
#include "profile_connection_stats_state.h"

#include <QPointer>

#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/followed_venues_service.h"
#include "app/services/profile_connections_service.h"
#include "engine/async.h"

namespace mrv {

ProfileConnectionStatsState::~ProfileConnectionStatsState() {
  // Makes the check of every read still running fail.
  ++*m_generation;
}

void ProfileConnectionStatsState::setUid(const QString& uid) {
  if (uid == m_uid) return;
  m_uid = uid;
  emit uidChanged();
  reload();
}

void ProfileConnectionStatsState::reload() {
  const quint64 generation = ++*m_generation;
  // Cleared before the check for an empty uid, so a blank uid leaves no counts of the former
  // profile.
  m_friends = m_followers = m_places = QVariant();
  emit countsChanged();
  const QString uid = m_uid.trimmed();
  if (uid.isEmpty()) return;
  // The token shares ownership of the number, which therefore outlives this object. If reload 3
  // starts while reload 2 waits, the answer to 2 finds 3 and is dropped.
  const auto current = [token = m_generation, generation] { return *token == generation; };
  spawn([](QPointer<ProfileConnectionStatsState> self, QString uid,
           std::function<bool()> current) -> QCoro::Task<> {
    try {
      const qint64 places = co_await FollowedStoresService::to().countFollowedForUid(uid);
      if (!self || !current()) co_return;
      self->m_places = places;
      emit self->countsChanged();
    } catch (const std::exception&) {
      // The counter stays a dash.
    }
  }(this, uid, current));
  // Separate from the places read, so neither delays the other; friends and followers come in one
  // answer and change together.
  spawn([](QPointer<ProfileConnectionStatsState> self, QString uid,
           std::function<bool()> current) -> QCoro::Task<> {
    const ConnectionCounts counts = co_await ProfileConnectionsService::loadCountsForDisplay(uid);
    if (!self || !current()) co_return;
    self->m_friends = counts.friends;
    self->m_followers = counts.followers;
    emit self->countsChanged();
  }(this, uid, current));
}

void ProfileConnectionStatsState::open(int tab) const {
  const QString uid = m_uid.trimmed();
  Navigator* navigator = registeredNavigator();
  // The bounds keep the cast below within the three tabs.
  if (uid.isEmpty() || !navigator || tab < 0 || tab > 2) return;
  navigator->push(ProfileConnectionsRoute(uid, static_cast<ProfileConnectionsTab>(tab)));
}

}  // namespace mrv
