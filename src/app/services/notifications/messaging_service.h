#pragma once

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/models/chat_setting.h"
#include "app/services/notifications/push_routing.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::store {
class DocumentStore;
}
namespace mrv::platform::messaging {
class PushMessaging;
struct RemoteMessage;
}  // namespace mrv::platform::messaging
namespace mrv::platform::notifications {
class LocalNotifications;
struct LocalNotification;
struct NotificationResponse;
}  // namespace mrv::platform::notifications
namespace mrv::models {
struct Room;
struct Notification;
}  // namespace mrv::models

namespace mrv {

class AvatarNotificationService;

// What the messaging service reaches outside itself. Empty functions skip their steps.
struct MessagingDependencies {
  std::shared_ptr<platform::messaging::PushMessaging> push;
  std::shared_ptr<platform::notifications::LocalNotifications> notifications;
  std::shared_ptr<platform::Preferences> preferences;
  // The member's connection.
  std::shared_ptr<platform::store::DocumentStore> store;
  std::function<std::optional<QString>()> uid;
  // Whether the root screen is on the route stack (else a tapped room waits for it).
  std::function<bool()> rootInStack;
  std::function<QCoro::Task<>(models::Room, std::optional<QString>)> openChatRoom;
  // Opens the inbox; the pending item id is in the preferences already.
  std::function<void()> openInbox;
  std::function<void(QString activityId)> openActivity;
  std::function<QCoro::Task<>(models::Notification)> acceptJoinRequest;
  std::function<QCoro::Task<>(models::Notification)> acceptFriendLetter;
  std::function<QCoro::Task<>(models::Notification)> rejectFriendLetter;
  std::function<void(QString roomId)> markRoomRead;
  // A push opened the app or a notification was answered: session restore keeps its room.
  std::function<void()> markExternalLaunch;
  // A local PNG for a picture URL and its owner; empty when none could be had.
  std::function<QCoro::Task<QString>(QString url, QString ownerId)> icon;
  // A drawn letter for a member (with the name's initial) or an activity; empty on failure.
  std::function<QString(QString id, bool isActivity, QString displayName)> letterIcon;
  // An activity tag's symbol drawn for the activity; empty on failure.
  std::function<QString(QString tag, QString activityId)> tagIcon;
  // The signed-in account's display name and photo URL, as a reply carries them.
  std::function<std::pair<QString, QString>()> senderProfile;

  static MessagingDependencies fromApp();
  // Sets the three icon functions from the app's icon files.
  void useIcons(std::shared_ptr<AvatarNotificationService> icons);
};

// Turns pushes into desktop notifications and the member's answers to them into navigation and
// writes. A push that waited while the app was closed is handled at the next start, as one that
// arrives while it runs. Every action re-reads what it acts on with the member's connection: a
// notification's payload is only a pointer, never proof.
class MessagingService : public Service {
 public:
  static constexpr qint64 kDeliveryWindowMs = 60'000;
  static constexpr qint64 kActivityDisplayWindowMs = 20'000;
  static constexpr qint64 kJoinRequestWindowMs = 600'000;
  static constexpr auto kDeliveryPrefix = "push_fcm_dedup_";
  static constexpr auto kDisplayPrefix = "push_display_dedup_";
  static constexpr auto kJoinShownPrefix = "join_req_shown_";
  static constexpr auto kPendingRoomKey = "pending_notification_roomId";
  static constexpr auto kPendingMessageKey = "pending_notification_messageId";
  static constexpr auto kPendingNotificationKey = "pending_notification_id";
  static constexpr int kReplyPreviewLength = 50;

  explicit MessagingService(MessagingDependencies dependencies);
  ~MessagingService() override;

  // Listens to the push streams and the notification answers; the push that started the app and
  // those that waited are handled then.
  QCoro::Task<> setupNotifications();

  QCoro::Task<> handleMessage(platform::messaging::RemoteMessage message);
  // A local PNG of a picture URL and its owner for a notification's icon; empty when none could
  // be had in time.
  QCoro::Task<QString> iconFor(QString url, QString ownerId, Millis limit = Millis{12000});
  QCoro::Task<> handleBackgroundMessage(platform::messaging::RemoteMessage message);
  QCoro::Task<> handleOpenedApp(platform::messaging::RemoteMessage message);
  QCoro::Task<> handleResponse(platform::notifications::NotificationResponse response);
  // Shows the notification of a push's data map; fails when it could not be shown.
  QCoro::Task<> showBusinessNotification(push::PushData data);

  // Outgoing documents for other members (fire and forget; failures are logged).
  // A notice about an activity names it, so that the inbox row opens the activity.
  QCoro::Task<> sendNotice(QString receiverUid, QString message,
                           std::optional<QString> activityId = std::nullopt);
  QCoro::Task<> sendActivityInvitation(QString receiverUid, QString activityId);
  QCoro::Task<> sendActivitySystem(QString activityId, QString message);
  QCoro::Task<> scheduleActivityReleaseNotices(QString activityId, QString publisherName,
                                               QString contentFingerprint,
                                               QStringList receiverUids);

 protected:
  void onInit() override;
  void onClose() override;

 private:
  bool recentlyHandled(const platform::messaging::RemoteMessage& message);
  QString memberUid() const;
  QCoro::Task<> showChat(push::PushData data);
  QCoro::Task<> showMinimalChat(push::PushData data);
  QCoro::Task<> showJoinRequest(push::PushData data, bool withActions);
  QCoro::Task<> showRequest(push::PushData data, push::RoutingKind kind);
  QCoro::Task<> showGeneric(push::PushData data);
  static QString friendRequestBody(const push::PushData& data, const QString& name);
  QCoro::Task<> showLocal(platform::notifications::LocalNotification notification);
  // The sender's picture, else a letter drawn with the sender's name.
  QCoro::Task<QString> senderIcon(QString url, QString senderId, QString name);
  // An applicant's picture, asked three times, else a letter drawn with the name.
  QCoro::Task<QString> applicantIcon(QString url, QString senderId, QString name);
  // A file that is read only once it is there with 1 byte to 3 MiB, looked at up to three times
  // (the picture may still be being written); else a letter for the sender.
  QCoro::Task<QString> readableOrLetter(QString path, QString senderId, QString name);
  // The activity's picture: its main picture, else its tag's symbol, else its letter.
  QCoro::Task<QString> activityIcon(QString activityId, QString iconUrl, Millis limit);
  // From the activity's document: its first picture URL (or main icon) and its tag.
  struct ActivityPicture {
    QString url;
    QString tag;
  };
  QCoro::Task<ActivityPicture> activityPicture(QString activityId, QString iconUrl);

  QCoro::Task<> tap(push::PushData data);
  QCoro::Task<> openRoomFromNotification(QString roomId, std::optional<QString> messageId);
  void openInboxFor(const push::PushData& data);
  // The room, when it exists and the member takes part in it.
  QCoro::Task<std::optional<models::Room>> memberRoom(QString roomId);
  // The inbox item, when it exists, is of `type` and the member receives it.
  QCoro::Task<std::optional<models::Notification>> receivedNotification(QString id, QString type);

  // The action of a notification, once its payload is read.
  QCoro::Task<> act(push::PushData data, QString action, QString input);
  QCoro::Task<> reply(QString roomId, QString text);
  QCoro::Task<> sendReply(QString roomId, QString uid, QString text);
  QCoro::Task<> markRead(QString roomId);
  QCoro::Task<> archive(QString roomId);
  struct SettingTexts {
    QString started;
    QString success;
    QString logFailure;
    QString failure;
  };
  // Writes the named keys of the member's own settings of a room the member is in.
  QCoro::Task<> writeOwnSetting(QString roomId, models::ChatSetting setting, QStringList keys,
                                SettingTexts texts);
  QCoro::Task<> writeSetting(QString roomId, QString uid, models::ChatSetting setting,
                             QStringList keys, QString successText);
  QCoro::Task<> answerJoinRequest(push::PushData data, bool accept);
  QCoro::Task<> acceptJoinRequest(QString notificationId, int shownId);
  QCoro::Task<> answerFriendRequest(push::PushData data, QString action);
  QCoro::Task<> answerLetter(push::PushData data, QString notificationId, int shownId, bool accept);

  QCoro::Task<> showStatus(int kind, QString message);
  QCoro::Task<> showError(QString message) { return showStatus(0, std::move(message)); }
  // Logs `logLine` and shows `shown` as the error status.
  QCoro::Task<> failWith(QString logLine, QString shown);
  // Runs `step`; a failure is logged after `logPrefix` and shown after `shownPrefix`, unless the
  // service went while the step ran.
  QCoro::Task<> guarded(QCoro::Task<> step, QString logPrefix, QString shownPrefix);
  QCoro::Task<> showSuccess(QString message) { return showStatus(1, std::move(message)); }

  MessagingDependencies m_deps;
  QSet<QString> m_joinInFlight;
  bool m_listening = false;
  Subscription m_foreground;
  Subscription m_opened;
  Subscription m_responses;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
