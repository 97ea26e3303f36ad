#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>

#include "app/models/room.h"

#include "app/services/direct_chat_service.h"

namespace mrv {

// Opens a venue's group room ("pr_" + the venue id). A member who is not in it yet joins it first,
// so the room page never shows a room whose messages the member may not read; a join that fails
// opens nothing and says so. A venue that has no room yet, or whose room cannot be read, opens a
// placeholder room that is never written (there is nothing to join). A signed-out visitor is
// offered to join the room as a guest. Rooms read ahead (a venue page shows) are remembered for the
// run, so opening one is quick.
class PresenceChatService {
 public:
  using Dependencies = RoomOpenerDependencies;

  explicit PresenceChatService(Dependencies dependencies);
  ~PresenceChatService();
  PresenceChatService(const PresenceChatService&) = delete;
  PresenceChatService& operator=(const PresenceChatService&) = delete;

  // `creatorUid` (the venue's `created_by_uid`) owns the placeholder room.
  QCoro::Task<> openFromStoreProfile(QString venueId, QString creatorUid = {});
  // The room shown for a venue without one: "pr_" + the venue id, owned by the venue's creator
  // (else the member, else "presence"), with the member alone in it.
  static models::Room placeholderRoom(const QString& venueId, const QString& creatorUid,
                                      const std::optional<QString>& memberUid);
  // Reads the venue's room ahead, for a signed-in member; a failure is only logged. A venue already
  // known or being read ahead is not read again.
  QCoro::Task<> prefetch(QString venueId);
  // Leaves the venue's room through the server's step, then forgets the room; fails as the step
  // does.
  QCoro::Task<> leave(QString venueId);

 private:
  Dependencies m_deps;
  QHash<QString, models::Room> m_rooms;  // by venue id
  QSet<QString> m_prefetching;           // venue ids being read ahead
  // Reads answer on their own time: one that comes after the service is gone touches nothing.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
