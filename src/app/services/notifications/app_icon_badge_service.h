#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::store {
class DocumentStore;
}
namespace mrv::models {
struct Room;
struct ChatSetting;
struct Message;
}  // namespace mrv::models

namespace mrv {

struct AppIconBadgeDependencies {
  std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
  std::shared_ptr<platform::Preferences> preferences;
  // Sign-in changes: called with the uid, or none when signed out; the handle stops listening.
  std::function<Subscription(std::function<void(std::optional<QString>)>)> watchSignIn;
  // The root screen's two dots.
  std::function<void(bool unreadChats, bool inboxPending)> publishFlags;
  // The launcher's count.
  std::function<void(int)> setLauncherCount;
  // The app coming back to the front (true) or going to the background (false).
  std::function<Subscription(std::function<void(bool active)>)> watchLifecycle;

  static AppIconBadgeDependencies fromApp();
};

// The number of things waiting for the member: rooms with unread messages (a room counts once,
// however many messages), and inbox items still waiting (unanswered requests, informational items
// not yet seen). It lights the root screen's chat and inbox dots, shows the count on the
// launcher, and stores it in the member's secrets document.
class AppIconBadgeService : public QObject, public Service {
  Q_OBJECT
 public:
  static constexpr Millis kPublishDelay{250};
  static constexpr int kInformationalLimit = 100;
  static constexpr auto kSeenKeyPrefix = "seen_inbox_informational_v2_";

  // How one room stands for the member, from its setting and its last message.
  enum class RoomState { NotCounted, Unread, Read };
  static RoomState roomState(const models::Room& room,
                             const std::optional<models::ChatSetting>& setting,
                             const std::optional<models::Message>& lastMessage, const QString& uid);

  explicit AppIconBadgeService(AppIconBadgeDependencies dependencies);
  ~AppIconBadgeService() override;

  QCoro::Task<> start(QString uid);
  QCoro::Task<> stop(bool clearBadge = true);
  QCoro::Task<> refresh(bool forceBadge = false);

  int totalUnread() const;
  const QSet<QString>& unreadDirectRoomIds() const { return m_unreadDirect; }
  const QSet<QString>& unreadGroupRoomIds() const { return m_unreadGroup; }
  const QSet<QString>& inboxPendingIds() const { return m_inboxPending; }

  void markRoomRead(const QString& roomId);
  void markRoomUnread(const QString& roomId, bool activityOrVenue);
  // The member has looked at the inbox: the informational items shown now stop counting, on this
  // device, for good.
  void markInboxSeen();
  // Back to the front: the rooms are read again; to the background: the count is stored again.
  void lifecycleChanged(bool active);
  // Publishes the inbox count now rather than after the coalescing pause.
  void publishInboxCountNow();

 signals:
  void totalChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  QCoro::Task<> evaluate(QList<models::Room> rooms, bool force);
  // One room for the member, from its setting and its last message, and whether the member
  // marked it unread.
  struct RoomVerdict {
    RoomState state = RoomState::NotCounted;
    bool marked = false;
  };
  static QCoro::Task<RoomVerdict> evaluateRoom(
      std::shared_ptr<platform::store::DocumentStore> store, models::Room room, QString uid);
  void bindInbox(const QString& uid);
  void schedulePublish();
  void sync(bool force);
  QCoro::Task<> persist(QString uid, int count);
  void saveSeen();

  AppIconBadgeDependencies m_deps;
  QSet<QString> m_unreadDirect;
  QSet<QString> m_unreadGroup;
  QSet<QString> m_inboxPending;
  // Rooms read on this device, each with the last message it had when read (empty when the
  // service had not seen the room yet): the mark covers that message only.
  QHash<QString, QString> m_optimisticRead;
  // The last message of each room as the newest applied evaluation saw it.
  QHash<QString, QString> m_lastMessageIds;
  QSet<QString> m_pendingConnect;
  QSet<QString> m_pendingJoin;
  QSet<QString> m_informational;
  QSet<QString> m_seenInformational;
  QString m_activeUid;
  quint64 m_generation = 0;
  std::optional<int> m_lastApplied;
  Timer m_publishTimer;
  Subscription m_signIn;
  Subscription m_lifecycle;
  Subscription m_rooms;
  Subscription m_connects;
  Subscription m_joins;
  Subscription m_informationalSub;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
