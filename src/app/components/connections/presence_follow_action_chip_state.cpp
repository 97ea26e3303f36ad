/*
 * Backs a follow chip for one venue. It keeps no following state of its own: following() asks
 * FollowedStoresService each time, and that service's change signal is passed on as changed so
 * views read again. toggle() runs the shared toggle in a coroutine, with m_busy barring a second
 * one meanwhile.
 */
#include "presence_follow_action_chip_state.h"

#include "app/components/venue_follow.h"
#include "app/services/followed_venues_service.h"
#include "engine/async.h"

namespace mrv {

PresenceFollowActionChipState::PresenceFollowActionChipState(QObject* parent) : QObject(parent) {
  FollowedStoresService& followed = FollowedStoresService::to();
  // Connected before the load starts, so a change that the load announces is not missed.
  m_listWatch = connect(&followed, &FollowedStoresService::followedIdsChanged, this,
                        &PresenceFollowActionChipState::changed);
  spawn(followed.load(), QStringLiteral("followed venues"));
}

PresenceFollowActionChipState::~PresenceFollowActionChipState() {
  *m_alive = false;
}

void PresenceFollowActionChipState::setPresenceId(const QString& id) {
  if (id == m_presenceId) return;
  m_presenceId = id;
  emit changed();
}

bool PresenceFollowActionChipState::following() const {
  return FollowedStoresService::to().isFollowing(m_presenceId);
}

void PresenceFollowActionChipState::toggle() {
  if (m_busy || m_presenceId.trimmed().isEmpty()) return;
  m_busy = true;
  emit changed();
  spawn(
      [](PresenceFollowActionChipState* self, std::shared_ptr<bool> alive,
         QString id) -> QCoro::Task<> {
        bool now = false;
        try {
          FollowedStoresService& followed = FollowedStoresService::to();
          // The member the followed list belongs to.
          now = co_await toggleCommercialPresenceFollow(followed, id, QPointer<QObject>(self),
                                                        [&followed] { return followed.uid(); });
        } catch (...) {
          // Without this reset a failed toggle would leave m_busy set and the chip would ignore
          // further presses. The error then goes on to spawn, and toggled is not emitted.
          if (*alive) {
            self->m_busy = false;
            emit self->changed();
          }
          throw;
        }
        // The chip may have gone during the wait, so self is touched only after this check.
        if (!*alive) co_return;
        self->m_busy = false;
        emit self->changed();
        emit self->toggled(now);
      }(this, m_alive, m_presenceId),
      QStringLiteral("venue follow chip"));
}

}  // namespace mrv
