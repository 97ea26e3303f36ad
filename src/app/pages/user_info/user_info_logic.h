#pragma once

#include <QtQml/qqmlregistration.h>
#include <QAbstractItemModel>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "platform/store/date_time.h"
#include "platform/store/value.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
class QuerySnapshot;
class Query;
}  // namespace platform::store
namespace platform::functions {
class CallableFunctions;
}
class LocationService;
class DirectChatService;
class InvitationListModel;
class UserService;

// The observable state of a member's profile page.
class UserInfoState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("held by UserInfoLogic")
  Q_PROPERTY(int carouselPage READ carouselPage WRITE setCarouselPage NOTIFY carouselPageChanged)
  // The invitation card shown expanded; empty when none is.
  Q_PROPERTY(QString selectedActivityId READ selectedActivityId WRITE setSelectedActivityId NOTIFY
                 selectedActivityIdChanged)
  Q_PROPERTY(bool actionBarVisible READ actionBarVisible NOTIFY actionBarVisibleChanged)
  // {latitude, longitude} of the device, or nothing while it is not known.
  Q_PROPERTY(QVariant viewerPosition READ viewerPosition NOTIFY viewerPositionChanged)
  Q_PROPERTY(double titleReveal READ titleReveal WRITE setTitleReveal NOTIFY titleRevealChanged)

 public:
  using QObject::QObject;

  int carouselPage() const { return m_carouselPage; }
  void setCarouselPage(int page);
  QString selectedActivityId() const { return m_selectedActivityId; }
  void setSelectedActivityId(const QString& id);
  bool actionBarVisible() const { return m_actionBarVisible; }
  void setActionBarVisible(bool visible);
  QVariant viewerPosition() const { return m_viewerPosition; }
  void setViewerPosition(const QVariant& position);
  double titleReveal() const { return m_titleReveal; }
  // Written only when the collapse moved by more than kTitleRevealStep, so a scroll does not
  // rebuild the toolbar title on every pixel.
  void setTitleReveal(double reveal);
  static constexpr double kTitleRevealStep = 0.006;

 signals:
  void carouselPageChanged();
  void selectedActivityIdChanged();
  void actionBarVisibleChanged();
  void viewerPositionChanged();
  void titleRevealChanged();

 private:
  int m_carouselPage = 0;
  QString m_selectedActivityId;
  bool m_actionBarVisible = true;
  QVariant m_viewerPosition;
  double m_titleReveal = 0.0;
};

// The controller of a member's profile page: the member read live (with the host fields of the
// public activity copy when the member document is missing), whether the last-online time may
// show, the friends viewer and member have in common, the viewer's edge to the member (connect
// button and action bar), the opened-for activity, and the invitations the viewer may see. Several
// profiles may stand on the route stack: each registers under its own tag (`tagFor`).
//
// What the viewer may see is the backend's: mutual friends and the groups that hold the viewer
// come from its steps, since a member's friend edges and groups are theirs alone to read.
//
// There is no guest friend sheet and no guest join bar here: the profile route carries the
// signed-in guard and the app never signs in anonymously, so a visitor without an account never
// reaches this page.
class UserInfoLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by UserInfoPage")
  Q_PROPERTY(QString uid READ uid CONSTANT)
  Q_PROPERTY(QString invitationId READ invitationId CONSTANT)
  Q_PROPERTY(bool fromWeb READ fromWeb CONSTANT)
  Q_PROPERTY(bool fromScanner READ fromScanner CONSTANT)
  Q_PROPERTY(UserInfoState* state READ state CONSTANT)
  Q_PROPERTY(bool signedIn READ signedIn CONSTANT)
  Q_PROPERTY(bool isSelf READ isSelf CONSTANT)
  // "loading", "ready", "missing" (userNotExists) or "error".
  Q_PROPERTY(QString status READ status NOTIFY memberChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY memberChanged)
  Q_PROPERTY(QString username READ username NOTIFY memberChanged)
  Q_PROPERTY(QStringList photos READ photos NOTIFY memberChanged)
  Q_PROPERTY(bool verified READ verified NOTIFY memberChanged)
  Q_PROPERTY(QString gender READ gender NOTIFY memberChanged)
  Q_PROPERTY(int age READ age NOTIFY memberChanged)
  Q_PROPERTY(QString constellation READ constellation NOTIFY memberChanged)
  Q_PROPERTY(QString mbti READ mbti NOTIFY memberChanged)
  Q_PROPERTY(QString location READ location NOTIFY memberChanged)
  // The about tab: [{titleKey, rows: [{icon, texts}]}], sections without rows left out.
  Q_PROPERTY(QVariantList aboutSections READ aboutSections NOTIFY memberChanged)
  Q_PROPERTY(bool lastOnlineVisible READ lastOnlineVisible NOTIFY lastOnlineChanged)
  // The relative last-online text, "neverOnline", or empty while it is hidden.
  Q_PROPERTY(QString lastOnlineText READ lastOnlineText NOTIFY lastOnlineChanged)
  Q_PROPERTY(QStringList mutualFriendUids READ mutualFriendUids NOTIFY mutualFriendsChanged)
  Q_PROPERTY(QStringList mutualFriendPhotos READ mutualFriendPhotos NOTIFY mutualFriendsChanged)
  Q_PROPERTY(bool mutualLoaded READ mutualLoaded NOTIFY mutualFriendsChanged)
  // The viewer's edge to the member: "unknown" (no answer yet, or a failure), "none", "follow"
  // (either way) or "friend".
  Q_PROPERTY(QString edge READ edge NOTIFY edgeChanged)
  Q_PROPERTY(bool connected READ connected NOTIFY edgeChanged)
  // The invitations tab: "scanHint", "loading", "error", "empty", "hidden" (a friends-only shared
  // activity) or "list".
  Q_PROPERTY(QString invitationsStatus READ invitationsStatus NOTIFY invitationsChanged)
  Q_PROPERTY(QString invitationsError READ invitationsError NOTIFY invitationsChanged)
  // Each: {id, activity (the record)}.
  Q_PROPERTY(QVariantList invitations READ invitations NOTIFY invitationsChanged)
  // The same rows as the cards show them: a list changed row by row, so a change to one
  // invitation (a share writing its link name) keeps every card and what is open on it.
  Q_PROPERTY(QAbstractItemModel* invitationCards READ invitationCards CONSTANT)
  // The card after which room is made for the action bar when it is expanded.
  Q_PROPERTY(QString actionBarSafeLastCardId READ actionBarSafeLastCardId NOTIFY invitationsChanged)
  Q_PROPERTY(int tabIndex READ tabIndex WRITE setTabIndex NOTIFY tabIndexChanged)

 public:
  // A tab switch after a scan waits this long after the edge answer.
  static constexpr std::chrono::milliseconds kScannerAboutDelay{250};
  // The join sheet after a login made to join waits this long after the first frame.
  static constexpr std::chrono::milliseconds kJoinSheetDelay{450};
  static constexpr std::chrono::seconds kMutualTimeout{20};
  // The most values one array-membership filter of the store takes.
  static constexpr int kMembershipFilterMax = 30;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered ones.
    LocationService* location = nullptr;
    DirectChatService* chats = nullptr;
    UserService* users = nullptr;

    static Dependencies fromApp();
  };

  UserInfoLogic(QString uid, std::optional<QString> invitationId, std::optional<bool> fromWeb,
                std::optional<bool> fromScanner, Dependencies dependencies,
                QObject* parent = nullptr);
  ~UserInfoLogic() override;

  // "UserInfoLogic|uid|invitationId|fromWeb|fromScanner", the flags as "true" or "false".
  static QString tagFor(const QString& uid, std::optional<bool> fromScanner,
                        std::optional<bool> fromWeb, const std::optional<QString>& invitationId);
  // "all" first, then at most 29 non-empty group ids that are not "all", in the given order.
  static QStringList groupIdsForActivityGroupsQuery(const QStringList& groupIds);

  QString uid() const { return m_uid; }
  QString invitationId() const { return m_invitationId.value_or(QString()); }
  bool fromWeb() const { return m_fromWeb.value_or(false); }
  bool fromScanner() const { return m_fromScanner; }
  UserInfoState* state() const { return m_state; }
  bool signedIn() const { return !m_viewer.isEmpty(); }
  bool isSelf() const { return !m_viewer.isEmpty() && m_viewer == m_uid; }
  QString status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  const std::optional<models::Person>& member() const { return m_member; }
  QString username() const;
  QStringList photos() const;
  bool verified() const { return m_member && m_member->isVerified; }
  QString gender() const;
  int age() const;
  QString constellation() const;
  QString mbti() const { return m_member ? m_member->mbti.trimmed() : QString(); }
  QString location() const;
  QVariantList aboutSections() const;
  bool lastOnlineVisible() const { return m_lastOnlineVisible; }
  QString lastOnlineText() const;
  QStringList mutualFriendUids() const { return m_mutualFriendUids; }
  QStringList mutualFriendPhotos() const { return m_mutualFriendPhotos; }
  bool mutualLoaded() const { return m_mutualLoaded; }
  QString edge() const { return m_edge; }
  bool connected() const { return m_edge == QLatin1String("friend"); }
  QString invitationsStatus() const { return m_invitationsStatus; }
  QString invitationsError() const { return m_invitationsError; }
  QVariantList invitations() const { return m_invitations; }
  QAbstractItemModel* invitationCards() const;
  QString actionBarSafeLastCardId() const { return m_actionBarSafeLastCardId; }
  int tabIndex() const { return m_tabIndex; }
  void setTabIndex(int index);
  const std::optional<models::Activity>& sharedActivity() const { return m_sharedActivity; }
  bool sharedActivityHidden() const { return m_sharedActivityHidden; }

  // The opened-for (or expanded) activity: shown when the viewer may see it; a deleted one or one
  // the viewer may not see clears the selection with a toast. Never fails outward.
  QCoro::Task<> getJoined(QString activityId);
  QCoro::Task<> checkLatestHideOnlineTime();
  QCoro::Task<> getMutualFriends();
  // Adds the listed activities to the viewer's viewed ones (a friend's list, once shown).
  void updateMe(const QStringList& activityIds);

  // Expands the card, or collapses it when it is the expanded one.
  Q_INVOKABLE void toggleSelected(const QString& activityId);
  // The page scrolled by `delta` (positive toward the end): the action bar hides while the member
  // scrolls back up and returns when they scroll on.
  Q_INVOKABLE void onUserScroll(double delta);
  // The connect button: a direct connect for a member reached through a share link in this run,
  // else the connect request sheet.
  Q_INVOKABLE void requestConnect();
  // Sends a connect request with `message` (the text of `canIConnect` when empty), then says so
  // and closes the connect request sheet. A failed send goes to the error sink and leaves the
  // sheet open.
  QCoro::Task<> sendConnectRequest(QString message);
  Q_INVOKABLE void requestSendConnectRequest(const QString& message);
  QCoro::Task<> connectFromProfileShare();
  QCoro::Task<> openChatRoom();
  Q_INVOKABLE void requestOpenChatRoom();
  // Asks first; removes the friendship or the follow edge only when confirmed.
  QCoro::Task<> removeFriend();
  Q_INVOKABLE void requestRemoveFriend();
  Q_INVOKABLE void openGroupList();
  // The report page for this member.
  Q_INVOKABLE void openReport();
  Q_INVOKABLE void share();
  Q_INVOKABLE void openMember(const QString& uid);
  // Whether every read the page started has answered once.
  bool idle() const { return m_pending == 0; }

 signals:
  void memberChanged();
  void lastOnlineChanged();
  void mutualFriendsChanged();
  void edgeChanged();
  void invitationsChanged();
  void tabIndexChanged();
  void guestShareActivityChanged();

 protected:
  void onInit() override;
  void onReady() override;
  void onClose() override;

 private:
  void onMemberDocument(bool exists, const platform::store::MapValue& data);
  QCoro::Task<> loadFallbackMember();
  void onEdges(const platform::store::QuerySnapshot& snapshot);
  void rebuildInvitations();
  void listen(const platform::store::Query& query, bool markViewed, bool deniedIsEmpty);
  QCoro::Task<> loadFriendInvitations(quint64 generation);
  QCoro::Task<> loadMutualInvitations(quint64 generation);
  QCoro::Task<QStringList> memberGroupsHolding(const char* key);
  QCoro::Task<> loadMutualFriendsImpl();
  QCoro::Task<> readViewerPosition();
  QCoro::Task<bool> canViewerSeeNonStrangerActivity(QString viewer);
  void setInvitations(QString status, QVariantList rows = {}, QString lastId = {},
                      QString error = {});
  void track(QCoro::Task<> work, QString what);
  DirectChatService* chats() const;
  UserService* users() const;
  platform::store::Query activitiesOfMember() const;

  QString m_uid;
  std::optional<QString> m_invitationId;
  std::optional<bool> m_fromWeb;
  bool m_fromScanner = false;
  Dependencies m_deps;
  QString m_viewer;
  UserInfoState* m_state;
  QString m_status = QStringLiteral("loading");
  QString m_errorText;
  std::optional<models::Person> m_member;
  std::optional<models::Activity> m_sharedActivity;
  bool m_sharedActivityHidden = false;
  bool m_lastOnlineVisible = false;
  platform::store::DateTime m_hideOnlineUntil;
  bool m_mutualLoading = false;
  bool m_mutualLoaded = false;
  QStringList m_mutualFriendUids;
  QStringList m_mutualFriendPhotos;
  QString m_edge = QStringLiteral("unknown");
  bool m_scannerAboutTabScheduled = false;
  // The overlay layer of the open connect request sheet, or -1.
  int m_connectSheet = -1;
  // A second tap on Send while the first request is on its way would send the letter twice.
  bool m_sendingConnect = false;
  QString m_invitationsStatus = QStringLiteral("loading");
  QString m_invitationsError;
  QVariantList m_invitations;
  InvitationListModel* m_cards = nullptr;
  QString m_actionBarSafeLastCardId;
  // Which build of the invitation queries a late answer belongs to.
  quint64 m_invitationsGeneration = 0;
  QString m_invitationsBranch;
  int m_tabIndex = 0;
  QStringList m_viewedToMark;
  bool m_marking = false;
  bool m_closed = false;
  int m_pending = 0;
  Subscription m_memberWatch;
  Subscription m_edgesWatch;
  Subscription m_invitationsWatch;
  Timer m_aboutSwitch;
  Timer m_joinSheetDelay;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
