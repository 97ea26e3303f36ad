#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "app/services/direct_chat_service.h"

namespace mrv {

// Opens a venue's group room ("pr_" + the venue id). A member who is not in it yet joins it first,
// so the room page never shows a room whose messages the member may not read; a join that fails
// opens nothing and says so. A signed-out visitor is offered to join the room as a guest.
class PresenceChatService {
 public:
  using Dependencies = RoomOpenerDependencies;

  explicit PresenceChatService(Dependencies dependencies);

  QCoro::Task<> openFromStoreProfile(QString venueId);
  // Leaves the venue's room; fails as the store does.
  QCoro::Task<> leave(QString venueId);

 private:
  Dependencies m_deps;
};

}  // namespace mrv
