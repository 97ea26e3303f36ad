#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "app/services/share_link_navigator.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

class QQmlEngine;
class QJSEngine;

namespace mrv::platform {
class Preferences;
class IncomingLinks;
}  // namespace mrv::platform
namespace mrv::platform::functions {
class CallableFunctions;
}
namespace mrv::models {
struct Room;
struct Person;
}  // namespace mrv::models

namespace mrv {

// What the root controller reaches outside itself. Services that are not there yet are empty
// functions, and the steps that need them are skipped.
struct RootLogicDependencies {
  std::shared_ptr<platform::Preferences> preferences;
  std::shared_ptr<platform::IncomingLinks> links;
  std::function<std::optional<QString>()> authUid;
  // The authentication user's e-mail address, empty when it has none.
  std::function<QString()> authEmail;
  // Calls back whenever the authentication user signs in or out.
  std::function<Subscription(std::function<void()>)> watchSignIn;
  // The member record once it is loaded.
  std::function<std::optional<models::Person>()> currentMember;
  // Replaces the member record held in memory (nothing is written).
  std::function<void(models::Person)> replaceCurrentMember;
  // The backend's server-side steps (reward points are the backend's to write).
  std::shared_ptr<platform::functions::CallableFunctions> functions;
  std::function<QCoro::Task<>()> signOut;
  std::function<QCoro::Task<>()> awaitStartupLogin;
  // Opens a chat room on a message (the notification navigator).
  std::function<QCoro::Task<>(models::Room, std::optional<QString>)> openChatRoom;
  // The payload of the notification that launched the app; nothing when none did.
  std::function<QCoro::Task<std::optional<QString>>()> launchNotificationPayload;
  std::function<void()> refreshBadge;
  ShareLinkOpening opening;

  static RootLogicDependencies fromApp();
};

// The signed-in shell's controller: the selected tab, the chat tab's badges, the optional dock
// widgets, and the follow-up work that waits until the shell is on screen. One instance lives in
// the service registry for the whole run.
class RootLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)
  Q_PROPERTY(int lastFixedTab READ lastFixedTab NOTIFY tabIndexChanged)
  Q_PROPERTY(bool hasUnreadActivityChats READ hasUnreadActivityChats WRITE setHasUnreadActivityChats
                 NOTIFY badgesChanged)
  Q_PROPERTY(bool hasUnreadChats READ hasUnreadChats WRITE setHasUnreadChats NOTIFY badgesChanged)
  Q_PROPERTY(
      bool hasPendingInbox READ hasPendingInbox WRITE setHasPendingInbox NOTIFY badgesChanged)
  // The chat tab's sub-tab that others ask it to show (the inbox, for a notification).
  Q_PROPERTY(int chatSubTab READ chatSubTab WRITE requestChatSubTab NOTIFY chatSubTabChanged)
  Q_PROPERTY(int rewardPoints READ rewardPoints NOTIFY rewardPointsChanged)
  Q_PROPERTY(bool exploreNavInstalled READ exploreNavInstalled NOTIFY dockChanged)
  Q_PROPERTY(bool staysNavInstalled READ staysNavInstalled NOTIFY dockChanged)
  Q_PROPERTY(bool fleaNavInstalled READ fleaNavInstalled NOTIFY dockChanged)
  Q_PROPERTY(bool dockEditMode READ dockEditMode WRITE setDockEditMode NOTIFY dockChanged)
  Q_PROPERTY(int selectedCatalogueCard READ selectedCatalogueCard WRITE setSelectedCatalogueCard
                 NOTIFY dockChanged)
  Q_PROPERTY(bool memberLoaded READ memberLoaded NOTIFY memberChanged)
  // An authentication user is signed in (its member record may still be loading).
  Q_PROPERTY(bool memberSignedIn READ memberSignedIn NOTIFY memberChanged)
  Q_PROPERTY(QString memberName READ memberName NOTIFY memberChanged)
  Q_PROPERTY(QString memberPublicId READ memberPublicId NOTIFY memberChanged)
  Q_PROPERTY(QString memberPhotoUrl READ memberPhotoUrl NOTIFY memberChanged)
  Q_PROPERTY(QString memberEmail READ memberEmail NOTIFY memberChanged)
  Q_PROPERTY(bool memberVerified READ memberVerified NOTIFY memberChanged)
  Q_PROPERTY(bool showsStaffEntry READ showsStaffEntry NOTIFY memberChanged)
  Q_PROPERTY(bool showsInvestorEntry READ showsInvestorEntry NOTIFY memberChanged)
  Q_PROPERTY(QString memberRole READ memberRole NOTIFY memberChanged)
  Q_PROPERTY(QString versionText READ versionText CONSTANT)

 public:
  static constexpr Millis kFollowUpDelay{1000};
  static constexpr Millis kWalletCheckDelay{1000};
  static constexpr Millis kNotificationChecksDelay{2000};
  static constexpr Millis kPendingNavigationPause{500};
  static constexpr Millis kLaunchNavigationPause{1000};
  static constexpr Millis kDuplicateLinkWindow{10000};
  static constexpr int kInitialTab = 2;
  static constexpr int kInboxSubTab = 1;
  static constexpr auto kPendingRoomKey = "pending_notification_roomId";
  static constexpr auto kPendingMessageKey = "pending_notification_messageId";
  static constexpr auto kVerifiedFriendPointsStep = "awardVerifiedFriendPoints";

  enum Tab { Explore = 0, Invitations = 1, Chat = 2, Profile = 3, Stays = 4, FleaMarket = 5 };
  Q_ENUM(Tab)
  enum CatalogueCard { NoCard = -1, SearchCard = 0, StaysCard = 1, FleaCard = 2 };
  Q_ENUM(CatalogueCard)

  static constexpr Millis kAfterInstallPause{420};

  explicit RootLogic(RootLogicDependencies dependencies, QObject* parent = nullptr);
  ~RootLogic() override;

  // The registered controller; one of the page's own is registered only when none is.
  static RootLogic* create(QQmlEngine* engine, QJSEngine* script);

  bool memberLoaded() const;
  bool memberSignedIn() const;
  QString memberName() const;
  QString memberPublicId() const;
  QString memberPhotoUrl() const;
  QString memberEmail() const;
  bool memberVerified() const;
  bool showsStaffEntry() const;
  bool showsInvestorEntry() const;
  // The translation key of the member's role ("roleAdmin", ...).
  // The member's internal role by its stored name ("admin"), for its role chip.
  QString memberRole() const;
  QString versionText() const;

  // The drawer's entries and the chat tab's way to it.
  Q_INVOKABLE void openDrawer() { emit drawerRequested(); }
  Q_INVOKABLE void openRoute(const QString& routeName);
  Q_INVOKABLE void copyPublicId();
  // The drawer's photo: a new cover through the profile editor's upload, without the editor.
  Q_INVOKABLE void replaceCoverPhoto();
  // The widget catalogue: one card at most selected; Add installs it and shows its tab.
  Q_INVOKABLE void openWidgetCatalogue();
  Q_INVOKABLE void toggleCatalogueCard(int card);
  Q_INVOKABLE void installSelectedWidget();
  // The confirmation of a widget's removal; edit mode ends however the dialog closes.
  Q_INVOKABLE void confirmRemoveWidget(int card);
  Q_INVOKABLE void logout();
  QCoro::Task<> logoutTask();

  int tabIndex() const { return m_tabIndex; }
  void setTabIndex(int index);
  // The dock's selection: the tab, and the page enter of the tab's controller when it has one.
  Q_INVOKABLE void selectTab(int index);
  int lastFixedTab() const { return m_lastFixedTab; }
  bool hasUnreadActivityChats() const { return m_hasUnreadActivityChats; }
  // Writers pass what they show now, so the dot also goes when nothing is unread any more.
  void setHasUnreadActivityChats(bool unread);
  bool hasUnreadChats() const { return m_hasUnreadChats; }
  void setHasUnreadChats(bool unread);
  bool hasPendingInbox() const { return m_hasPendingInbox; }
  void setHasPendingInbox(bool pending);
  int chatSubTab() const { return m_chatSubTab; }
  // The sub-tab asked for before the chat tab was there to show it; asked again, it is the chats.
  int takeRequestedChatSubTab() { return std::exchange(m_chatSubTab, 0); }
  void requestChatSubTab(int subTab);
  int rewardPoints() const { return m_rewardPoints; }
  bool exploreNavInstalled() const { return m_exploreNavInstalled; }
  bool staysNavInstalled() const { return m_staysNavInstalled; }
  bool fleaNavInstalled() const { return m_fleaNavInstalled; }
  bool dockEditMode() const { return m_dockEditMode; }
  void setDockEditMode(bool on);
  int selectedCatalogueCard() const { return m_selectedCard; }
  void setSelectedCatalogueCard(int card);

  // Widget tabs (Search, Stays, Flea market) come and go; the tab shown returns to the last fixed
  // one when its widget is removed.
  Q_INVOKABLE void setExploreNavInstalled(bool installed);
  Q_INVOKABLE void setStaysNavInstalled(bool installed);
  Q_INVOKABLE void setFleaNavInstalled(bool installed);
  QCoro::Task<> loadExploreNavSlot();
  // The member's reward points as stored at start.
  QCoro::Task<> getRewardPoints();
  // A point for each friend who became verified since the last award; the backend counts and
  // writes them. The points shown stay those read at start.
  QCoro::Task<> updateRewardPoints();
  // A wallet for the signed-in member who has none, once the start-up sign-in has settled.
  QCoro::Task<> checkWallet();
  // Asks an unverified member to verify the face on the cover photo.
  QCoro::Task<> checkFaceVerified();

  // Whether the member may open the room a notification names.
  static bool mayOpenRoom(const models::Room& room, const QString& uid);
  // "commercial:<venue>", "item_id:<item>", or empty for a link that opens nothing.
  static QString canonicalShareItemKey(const QUrl& link);
  static std::optional<QString> commercialPresenceIdFromShareUri(const QUrl& link);
  static std::optional<QString> shareItemIdFromUri(const QUrl& link);

  QCoro::Task<> handleIncomingShareItemUri(QUrl link);
  // Opens the page of an item id: a 20-character activity id, else a public ID, else a web
  // activity id or slug. Completes when the opened page closes.
  QCoro::Task<> openActivity(QString itemId);

  QCoro::Task<> checkPendingNotificationNavigation();
  QCoro::Task<> checkNotificationLaunch();
  // Only for tests: the launch check runs once per process.
  static void resetNotificationLaunchCheckForTest();

  // Service hooks: the start hook listens for links, the ready hook (after the first frame)
  // starts the three timed checks, the close hook drops both.
  void onInit() override;
  void onReady() override;
  void onClose() override;

 signals:
  void tabIndexChanged();
  void badgesChanged();
  void chatSubTabChanged();
  void rewardPointsChanged();
  void dockChanged();
  void memberChanged();
  void drawerRequested();

 private:
  QCoro::Task<> followUpAfterShellShows();
  QCoro::Task<> resumePendingWebActivityLoginJoin();
  bool markShareItemLinkIfNew(const QUrl& link);
  QCoro::Task<> persistWebGuestLinkFromDeepLinkIfPresent(QString itemId, QUrl link);
  void setWidgetFlag(bool& flag, bool installed);
  QCoro::Task<> storeNavInstalled(QString kind, bool installed);
  // The Explore choice on the member record in memory and in the member document.
  QCoro::Task<> writeExploreNavToAccount(QString uid, bool installed);
  void rememberExploreNavOnCurrent(bool installed);
  void applyExploreNavSeed(bool installed);
  QCoro::Task<std::optional<models::Room>> readAccessibleRoom(QString roomId, QString uid);
  QCoro::Task<> removeWidgetAfterConfirming(int card);
  QCoro::Task<> installWidget(int card);
  void setInstalled(int card, bool installed);
  bool isTabShowable(int tab) const;
  void dockChangedFallingBack();
  bool isInstalled(int card) const;

  RootLogicDependencies m_deps;
  int m_tabIndex = kInitialTab;
  int m_lastFixedTab = kInitialTab;
  bool m_hasUnreadActivityChats = false;
  bool m_hasUnreadChats = false;
  bool m_hasPendingInbox = false;
  int m_chatSubTab = 0;
  int m_rewardPoints = 0;
  bool m_exploreNavInstalled = true;
  bool m_staysNavInstalled = false;
  bool m_fleaNavInstalled = false;
  bool m_dockEditMode = false;
  int m_selectedCard = NoCard;
  bool m_loggingOut = false;
  QString m_lastLinkKey;
  qint64 m_lastLinkAtMs = 0;
  Subscription m_links;
  Subscription m_signIn;
  Timer m_followUp;
  Timer m_pendingNavigation;
  Timer m_launchCheck;
  Timer m_walletCheck;
};

}  // namespace mrv
