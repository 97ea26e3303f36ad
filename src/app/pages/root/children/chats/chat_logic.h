#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/navigation/page_route.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

class QAbstractItemModel;

namespace mrv::platform::config {
class RemoteConfig;
}
namespace mrv::platform::store {
class DocumentStore;
class MapValue;
}  // namespace mrv::platform::store
namespace mrv::models {
struct Room;
struct Activity;
}  // namespace mrv::models

namespace mrv {

class ChatListModel;
class ScheduledNotifications;
class ChatMentions;
class FriendsTab;
class FriendsWithActivity;
class StoresTab;

// The chat tab's controller: the selected sub-tab, the member's chats, the inbox label's count
// and the actions of a room row (open, pin, mark read or unread, hide, cancel or leave the
// activity). The tab's page registers it for the tab's life.
class ChatLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ChatRegistration")
  Q_MOC_INCLUDE("app/pages/root/children/chats/chat_mentions.h")
  Q_MOC_INCLUDE("app/pages/root/children/chats/friends_tab.h")
  Q_MOC_INCLUDE("app/pages/root/children/chats/friends_with_activity.h")
  Q_MOC_INCLUDE("app/pages/root/children/chats/stores_tab.h")
  Q_PROPERTY(int subTab READ subTab WRITE setSubTab NOTIFY subTabChanged)
  Q_PROPERTY(bool inboxBadgeEnabled READ inboxBadgeEnabled NOTIFY inboxCountChanged)
  Q_PROPERTY(int inboxCount READ inboxCount NOTIFY inboxCountChanged)
  Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
  Q_PROPERTY(QAbstractItemModel* chats READ chats CONSTANT)
  // The action menu of the scan button: scan a member's card, search places.
  Q_PROPERTY(bool fabMenuOpen READ fabMenuOpen NOTIFY fabMenuOpenChanged)
  // A newer version is out: the chats list's banner, or, when it must be had, a sheet that stays.
  Q_PROPERTY(bool hasNewVersion READ hasNewVersion NOTIFY updateChanged)
  Q_PROPERTY(bool forcedUpdate READ forcedUpdate NOTIFY updateChanged)
  // The scan button slides away while a list scrolls down.
  Q_PROPERTY(bool scanFabVisible READ scanFabVisible NOTIFY scanFabVisibleChanged)
  // The inbox label's count shows: there is a count, and neither the inbox nor (on the chat tab)
  // the chats or friends page is in front.
  Q_PROPERTY(bool inboxBadgeShown READ inboxBadgeShown NOTIFY inboxCountChanged)
  Q_PROPERTY(mrv::ChatMentions* mentions READ mentions CONSTANT)
  Q_PROPERTY(mrv::FriendsTab* friends READ friends CONSTANT)
  Q_PROPERTY(mrv::StoresTab* stores READ stores CONSTANT)
  Q_PROPERTY(mrv::FriendsWithActivity* friendsWithActivity READ friendsWithActivity CONSTANT)

 public:
  enum SubTab { Chats = 0, Inbox = 1, Friends = 2, Stores = 3, Schedule = 4 };
  Q_ENUM(SubTab)
  static constexpr int kSubTabCount = 5;
  static constexpr auto kSearchStoreHeroTag = "messages-search-store-fab";
  // The forced update's sheet comes this long after the check.
  static constexpr Millis kForcedUpdatePause{2000};
  // Reminders come an hour before the start, for activities that start more than an hour on.
  static constexpr qint64 kReminderLeadMicros = 3'600'000'000;
  static constexpr int kReminderIdBase = 1'000'000;  // above the ids of chat notifications
  // How long the scan button stays away after a list scrolled down.
  static constexpr Millis kScanFabReturn{2000};

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
    std::optional<QString> uid;
    std::function<void(models::Room)> openRoom;
    std::function<void(QString roomId)> markRoomRead;
    std::function<void(QString roomId, bool activityOrVenue)> markRoomUnread;
    // The member looked at the inbox.
    std::function<void()> inboxSeen;
    std::function<void(bool unreadChats, bool unreadActivityChats)> raiseChatDots;
    std::function<QCoro::Task<>(models::Activity)> cancelActivity;
    std::function<QCoro::Task<>(models::Activity)> leaveActivity;
    std::function<void(QString)> showError;
    // The tab has started: friends verified since the last visit earn their reward points.
    std::function<void()> awardVerifiedFriends;
    // The published configuration, whose value under `latestVersionKey` is the latest version.
    std::shared_ptr<platform::config::RemoteConfig> remoteConfig;
    QString latestVersionKey;
    QString runningVersion;
    // Opens the app's listing in the store; fails when no handler took it.
    std::function<QCoro::Task<>()> openStoreListing;
    // The app's notifications still to come (the reminders), as registered now.
    std::function<ScheduledNotifications*()> reminders;
    // The root screen's tab in front, and its inbox dot.
    std::function<int()> rootTab;
    std::function<void(bool)> setInboxPending;
    // Shows a room at a message (a mention).
    std::function<QCoro::Task<>(models::Room, QString messageId)> openRoomAt;
    std::function<QCoro::Task<>(QString uid)> toggleActivityNotices;
    std::function<QCoro::Task<>(QString uid)> removeFriend;
    std::function<void(QString text)> toast;
    std::function<void(QString uid)> openProfile;
    std::function<void(QString venueId)> openVenue;
    std::function<QCoro::Task<QStringList>(QString venueId)> venueActivityIds;

    static Dependencies fromApp();
  };

  explicit ChatLogic(QObject* parent = nullptr);
  explicit ChatLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~ChatLogic() override;

  int subTab() const { return m_subTab; }
  void setSubTab(int subTab);
  bool inboxBadgeEnabled() const { return m_inboxBadgeEnabled; }
  int inboxCount() const { return m_inboxBadgeEnabled ? m_inboxCount : 0; }
  bool signedIn() const { return m_deps.uid.has_value(); }
  QAbstractItemModel* chats() const;
  ChatListModel& chatList() const { return *m_chats; }

  // The last message's time as the list shows it: the time of day today, the weekday within a
  // week, else the date; empty without a time.
  Q_INVOKABLE QString relativeTime(const QVariant& micros) const;
  Q_INVOKABLE void openRoom(const QString& roomId);
  Q_INVOKABLE void setPinned(const QString& roomId, bool pinned);
  Q_INVOKABLE void setMarkedUnread(const QString& roomId, bool marked);
  // The room leaves the member's list on this device at once; the stored hide follows.
  Q_INVOKABLE void hideRoom(const QString& roomId);
  // The host cancels the activity of the room, a participant leaves it. The row goes at once and
  // comes back with the error when the step fails.
  Q_INVOKABLE void cancelOrLeave(const QString& roomId);
  QCoro::Task<> cancelOrLeaveTask(QString roomId);

  bool fabMenuOpen() const { return m_fabMenuOpen; }
  bool scanFabVisible() const { return m_scanFabVisible; }
  bool inboxBadgeShown() const;
  ChatMentions* mentions() const { return m_mentions.get(); }
  FriendsTab* friends() const { return m_friends.get(); }
  StoresTab* stores() const { return m_stores.get(); }
  FriendsWithActivity* friendsWithActivity() const { return m_friendsWithActivity.get(); }
  // A page of the tab scrolled: down hides the scan button for a while, up brings it back, and
  // either closes the open menu.
  Q_INVOKABLE void onScanFabScrollDelta(bool vertical, qreal delta);
  // The tab's first frame is drawn: the root's inbox dot is cleared.
  Q_INVOKABLE void firstFrameShown();
  // The root screen changed its tab: the inbox dot follows what is in front.
  Q_INVOKABLE void rootTabChanged();
  // Flips the menu; answers whether it is open now.
  Q_INVOKABLE bool toggleFabMenu();
  Q_INVOKABLE void closeFabMenu();
  // The menu closes and the add-friend screen opens.
  Q_INVOKABLE void openScan();
  // The venue or member search opens over the menu, which closes once the member comes back.
  Q_INVOKABLE void openSearchPlaces();
  Q_INVOKABLE void openSearchPeople();

  // How a published version compares with the running one: none when it is not newer (or there
  // is none), false for an update offered, true for an update that must be had.
  static std::optional<bool> updateNeeded(const QString& published, const QString& running);
  bool hasNewVersion() const { return m_hasNewVersion; }
  bool forcedUpdate() const { return m_forcedUpdate; }
  QCoro::Task<> fetchLatestVersion();
  Q_INVOKABLE void downloadApp();
  // Every notification of the app goes; then a reminder for each scheduled activity of the
  // member's that starts more than an hour from now.
  QCoro::Task<> getMyActivities();

 signals:
  void subTabChanged();
  void inboxCountChanged();
  void fabMenuOpenChanged();
  void updateChanged();
  void scanFabVisibleChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  void openSearch(PageRoute route);
  void showForcedUpdateSheet();
  // The forced-update sheet goes with the tab that showed it: its button calls this tab.
  void closeForcedUpdateSheet();
  void startFriendsNear(int subTab);
  void stampInboxViewed();
  void updateInboxPending();
  void listenInboxCount(std::optional<qint64> viewedMicros);
  QCoro::Task<> writeSetting(QString roomId, platform::store::MapValue fields, bool merge);

  Dependencies m_deps;
  std::unique_ptr<ChatListModel> m_chats;
  int m_subTab = Chats;
  bool m_fabMenuOpen = false;
  bool m_hasNewVersion = false;
  bool m_forcedUpdate = false;
  bool m_scanFabVisible = true;
  Timer m_scanFabTimer;
  bool m_scanFabTimerPending = false;
  std::unique_ptr<ChatMentions> m_mentions;
  std::unique_ptr<FriendsTab> m_friends;
  bool m_friendsStarted = false;
  std::unique_ptr<StoresTab> m_stores;
  std::unique_ptr<FriendsWithActivity> m_friendsWithActivity;
  bool m_inboxBadgeEnabled = true;
  int m_inboxCount = 0;
  Timer m_inboxLabelTimer;
  Subscription m_secrets;
  Subscription m_inboxQuery;
  std::optional<qint64> m_viewedMicros;
  bool m_viewedKnown = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
