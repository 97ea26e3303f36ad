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
class QuerySnapshot;
}  // namespace mrv::platform::store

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
// makes it without asking again); an open waits for the warm-up lookup of its pair when one runs,
// and two opens of one pair at once share one creation. A lookup asks the device's cache first
// and refreshes from the server behind it.
class DirectChatService {
 public:
  using Dependencies = RoomOpenerDependencies;

  explicit DirectChatService(Dependencies dependencies);
  ~DirectChatService();

  // The two uids, trimmed, the smaller first, joined with "_".
  static QString pairKey(const QString& a, const QString& b);

  QCoro::Task<> openFromProfile(QString peerUid);
  // Starts looking the pair's room up without opening anything (a profile warms its chat button
  // up), unless the pair is known already or being looked up.
  void prefetchPeer(const QString& peerUid);
  // Whether anything is known of the pair: a room, or that a lookup found none.
  bool knows(const QString& peerUid) const;
  // The pair's room, made when there is none; fails as the store does.
  QCoro::Task<models::Room> ensureRoom(QString peerUid);
  void invalidatePeer(const QString& peerUid);

 private:
  QCoro::Task<std::optional<models::Room>> resolve(QString uid, QString peer);
  QCoro::Task<std::optional<models::Room>> resolveFromServer(QString uid, QString peer);
  std::optional<models::Room> directRoomIn(const platform::store::QuerySnapshot& found) const;

  template <class T>
  struct Pending {
    quint64 serial = 0;
    Completer<T> completer;
  };

  Dependencies m_deps;
  // A pair's room, or none when a lookup found no room.
  QHash<QString, std::optional<models::Room>> m_cache;
  QHash<QString, Pending<std::optional<models::Room>>> m_inflight;
  QHash<QString, Pending<models::Room>> m_creating;
  quint64 m_serial = 0;
  // Lookups run on in the background (a warm-up, a refresh): they find the service gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
