/*
 * Runs a repeating timer from onInit until onClose; each beat starts a write of the server's time
 * and does not wait for it.
 */
#include "app/services/presence_service.h"

#include "app/services/user_service.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

PresenceService::PresenceService(UserService& session) : m_session(session) {}

void PresenceService::onInit() {
  m_heartbeat = clock().periodic(kHeartbeatInterval, [this] {
    // Asked anew at each beat, so the stamp follows a change of member.
    const auto target = m_session.reference();
    if (!m_session.signedIn() || !target) return;
    // Best effort: a missed beat is made up by the next one.
    [](models::PersonDocumentReference document) -> QCoro::Task<> {
      // The document is a parameter, not a capture: parameters are kept in the coroutine's frame,
      // while captures would vanish with the temporary lambda at the first wait.
      try {
        auto write = document.update(
            {.onlinedAtFieldValue = platform::store::FieldValue::serverTimestamp()});
        co_await std::move(write);
      } catch (const Error&) {
      }
    }(*target);
  });
}

void PresenceService::onClose() {
  m_heartbeat.cancel();
}

}  // namespace mrv
