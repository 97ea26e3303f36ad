#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/room.h"
#include "engine/completer.h"

namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

// What the room openers reach outside themselves.
struct RoomOpenerDependencies {
  std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
  std::function<std::optional<QString>()> uid;
  std::function<void(models::Room)> openRoom;
  std::function<void(QString)> showError;
  // Calls a server-side step with its payload (the venue room steps).
  std::function<QCoro::Task<>(QString step, QVariantMap payload)> callStep;
  // A signed-out visitor who opens a venue's room is offered to join it as a guest.
  std::function<void(QString venueId)> offerVenueGuestJoin;

  static RoomOpenerDependencies fromApp();
};

// Finds or makes the direct room of the signed-in member and another member, and opens it. The
// room of a pair is remembered for the run (and a lookup that found none too, so the next open
// makes it without asking again); two opens of one pair at once share one lookup and one creation.
class DirectChatService {
 public:
  using Dependencies = RoomOpenerDependencies;

  explicit DirectChatService(Dependencies dependencies);

  // The two uids, trimmed, the smaller first, joined with "_".
  static QString pairKey(const QString& a, const QString& b);

  QCoro::Task<> openFromProfile(QString peerUid);
  // The pair's room, made when there is none; fails as the store does.
  QCoro::Task<models::Room> ensureRoom(QString peerUid);
  void invalidatePeer(const QString& peerUid);

 private:
  QCoro::Task<std::optional<models::Room>> resolve(QString uid, QString peer);

  Dependencies m_deps;
  // A pair's room, or none when a lookup found no room.
  QHash<QString, std::optional<models::Room>> m_cache;
  QHash<QString, Completer<models::Room>> m_creating;
};

}  // namespace mrv
