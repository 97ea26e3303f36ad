#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QSet>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>

#include "app/models/activity.h"
#include "app/models/chat_setting.h"
#include "app/models/person.h"
#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/subscription.h"

class QAbstractItemModel;

namespace mrv {

class DetailRowsModel;
class InvitationService;

// The invitation detail page's controller. Each page makes its own (two pages of one activity do
// not share one): it is given the activity the page was opened with, which fixes the viewer's
// role, and follows the activity, its participants, web guests, open requests and room live
// while a member is signed in. A signed-out visitor sees the opening record only.
//
// Only the host gets the requests tab and its accept action (the backend's step accepts only the
// host anyway), and only the host's client deletes an orphaned request.
class InvitationInfoLogic : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariant activity READ activityValue WRITE setActivityValue NOTIFY openingChanged)
  Q_PROPERTY(bool isGuest READ isGuest NOTIFY openingChanged)
  Q_PROPERTY(bool isOwner READ isOwner NOTIFY openingChanged)
  Q_PROPERTY(bool isParticipant READ isParticipant NOTIFY openingChanged)
  Q_PROPERTY(bool showsRequests READ showsRequests NOTIFY openingChanged)
  Q_PROPERTY(QString activityId READ activityId NOTIFY liveChanged)
  Q_PROPERTY(QString name READ name NOTIFY liveChanged)
  Q_PROPERTY(QString mainIcon READ mainIcon NOTIFY liveChanged)
  Q_PROPERTY(QStringList secondaryIcons READ secondaryIcons NOTIFY liveChanged)
  // The activity's venues, whose logos lead its icons: trimmed, blanks dropped.
  Q_PROPERTY(QStringList venueIds READ venueIds NOTIFY liveChanged)
  Q_PROPERTY(QString coverUrl READ coverUrl NOTIFY liveChanged)
  Q_PROPERTY(QString startDateText READ startDateText NOTIFY liveChanged)
  Q_PROPERTY(QString startTimeText READ startTimeText NOTIFY liveChanged)
  Q_PROPERTY(QString durationText READ durationText NOTIFY liveChanged)
  Q_PROPERTY(QString nextUpcomingText READ nextUpcomingText NOTIFY liveChanged)
  Q_PROPERTY(QString descriptionText READ descriptionText NOTIFY liveChanged)
  Q_PROPERTY(QString maxParticipantsText READ maxParticipantsText NOTIFY liveChanged)
  // A stay listing's two rows read these.
  Q_PROPERTY(bool isStay READ isStay NOTIFY liveChanged)
  Q_PROPERTY(QVariantMap stayDetails READ stayDetails NOTIFY liveChanged)
  Q_PROPERTY(QVariant maxParticipants READ maxParticipants NOTIFY liveChanged)
  Q_PROPERTY(QString address READ address NOTIFY liveChanged)
  Q_PROPERTY(QString mapsUrl READ mapsUrl NOTIFY liveChanged)
  Q_PROPERTY(bool joinWindowClosed READ joinWindowClosed NOTIFY liveChanged)
  Q_PROPERTY(int footer READ footer NOTIFY footerChanged)
  Q_PROPERTY(QString leaveText READ leaveText NOTIFY liveChanged)
  Q_PROPERTY(QString inviteText READ inviteText NOTIFY liveChanged)
  Q_PROPERTY(int leaveMark READ leaveMark NOTIFY leaveMarkChanged)
  Q_PROPERTY(QString roomId READ roomId NOTIFY roomChanged)
  Q_PROPERTY(QString muteText READ muteText NOTIFY roomChanged)
  Q_PROPERTY(QStringList mediaUrls READ mediaUrls NOTIFY mediaChanged)
  Q_PROPERTY(bool tabsReady READ tabsReady NOTIFY rowsChanged)
  Q_PROPERTY(int participantsCount READ participantsCount NOTIFY rowsChanged)
  Q_PROPERTY(int requestsCount READ requestsCount NOTIFY rowsChanged)
  // Changes with the activity, its participants count or its web guests count: the participants
  // list cross-fades when it does.
  Q_PROPERTY(QString participantsKey READ participantsKey NOTIFY rowsChanged)
  Q_PROPERTY(QAbstractItemModel* participants READ participants CONSTANT)
  Q_PROPERTY(QAbstractItemModel* requests READ requests CONSTANT)
  Q_PROPERTY(QAbstractItemModel* friends READ friends CONSTANT)
  Q_PROPERTY(int friendsStatus READ friendsStatus NOTIFY friendsChanged)
  // The member's friends listed, rows shown or not yet (a row waits for the friend's document).
  Q_PROPERTY(int friendsCount READ friendsCount NOTIFY friendsChanged)
  Q_PROPERTY(QString localGuestName READ localGuestName NOTIFY localGuestChanged)
  Q_PROPERTY(QString localGuestPhotoUrl READ localGuestPhotoUrl NOTIFY localGuestChanged)

 public:
  // What the footer under the details offers, in the order it is chosen.
  enum Footer {
    // Host or participant: room, cancel/leave and invite, whatever the join window says.
    Taking,
    // Nobody else can do anything once the join window has closed.
    Finished,
    // A signed-out visitor: join as a guest, or the card of the guest's own answer.
    GuestApply,
    GuestJoined,
    // A signed-in member who takes no part.
    MemberApply,
    // A signed-in member whose request waits for the host's answer: nothing to ask again.
    Requested,
    // A member the host accepted while the page was open: the way into the room.
    Joined,
    // The host called it off: nobody but the host has anything left to do.
    Cancelled,
  };
  Q_ENUM(Footer)
  // The cancel/leave button's mark: its label, busy, or a one-second success or error mark.
  enum Mark { Idle, Busy, Succeeded, Failed };
  Q_ENUM(Mark)
  // The invite sheet's list of the member's friends.
  enum FriendsStatus { FriendsLoading, FriendsReady, FriendsFailed };
  Q_ENUM(FriendsStatus)

  static constexpr Millis kMarkTime{1000};
  // What a friend in no group is listed under.
  static constexpr auto kUngroupedName = "Ungrouped";
  // After a sign-in made to join this activity, its join request sheet opens this long after the
  // page's first frame.
  static constexpr Millis kJoinAfterSignInDelay{450};
  // The live "in" filter takes at most this many uids; more participants take more queries.
  static constexpr qsizetype kUidsPerQuery = 30;
  static constexpr auto kNoParticipants = "__mrvn_no_participants__";
  // The room's newest messages looked at for photos, and the photos shown.
  static constexpr qint64 kMediaMessages = 120;
  static constexpr qsizetype kMediaCells = 9;

  struct Dependencies {
    // The signed-in member's uid; none for a signed-out visitor. Default: the invitation
    // service's.
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered one.
    InvitationService* invitations = nullptr;
  };

  explicit InvitationInfoLogic(QObject* parent = nullptr);
  InvitationInfoLogic(Dependencies dependencies, models::Activity activity,
                      QObject* parent = nullptr);
  ~InvitationInfoLogic() override;

  void classBegin() override {}
  void componentComplete() override;
  // Starts following the activity (done by componentComplete for a page's controller).
  void start();

  // ---- Rules ----

  // The end (start plus duration) lies strictly before `now`, or the activity is finished.
  static bool joinWindowClosed(const models::Activity& activity,
                               const platform::store::DateTime& now);
  // Trimmed, blanks and repeats dropped, first occurrence kept.
  static QStringList safeParticipantUids(const QStringList& participants);
  // The members with the host first; the others keep their order.
  static QList<models::Person> hostFirst(QList<models::Person> members, const QString& hostUid);
  // `participant` is the role at opening; `joinedSince` a member listed since then; `requested`
  // a member whose own request is still unanswered.
  static Footer footerFor(bool owner, bool participant, bool guest, bool windowClosed,
                          const QString& localGuestName, bool cancelled = false,
                          bool joinedSince = false, bool requested = false);
  // The photos of a room's messages (newest first): image messages whose trimmed content starts
  // with "http", each once, at most kMediaCells.
  static QStringList mediaUrlsOf(const QList<platform::store::MapValue>& messages);
  // The map search of a point: its stored latitude and longitude in their shortest exact form.
  static QString mapsSearchUrl(double latitude, double longitude);

  // ---- State ----

  const models::Activity& opening() const { return m_opening; }
  const models::Activity& live() const { return m_live; }
  QVariant activityValue() const;
  void setActivityValue(const QVariant& value);
  bool isGuest() const { return !m_viewer.has_value(); }
  bool isOwner() const { return m_viewer && *m_viewer == m_opening.uid; }
  bool isParticipant() const { return m_viewer && m_opening.participants.contains(*m_viewer); }
  bool showsRequests() const { return isOwner() && m_opening.id.has_value(); }
  QString activityId() const { return m_live.id.value_or(QString()); }
  QString name() const { return m_live.name; }
  bool isStay() const;
  QVariantMap stayDetails() const;
  QVariant maxParticipants() const;
  QString mainIcon() const { return m_live.mainIcon(); }
  QStringList secondaryIcons() const { return m_live.secondaryIcons(); }
  QStringList venueIds() const;
  QString coverUrl() const { return m_live.advancedCoverUrl.value_or(QString()).trimmed(); }
  QString startDateText() const;
  QString startTimeText() const;
  QString durationText() const;
  QString nextUpcomingText() const;
  QString descriptionText() const;
  QString maxParticipantsText() const;
  QString address() const { return m_live.address.value_or(QString()); }
  QString mapsUrl() const;
  bool joinWindowClosed() const;
  int footer() const;
  QString leaveText() const;
  QString inviteText() const;
  int leaveMark() const { return m_leaveMark; }
  QString roomId() const { return m_roomId; }
  QString muteText() const;
  QStringList mediaUrls() const { return m_mediaUrls; }
  bool tabsReady() const { return m_membersReady; }
  int participantsCount() const;
  int requestsCount() const;
  QString participantsKey() const;
  QAbstractItemModel* participants() const;
  QAbstractItemModel* requests() const;
  QAbstractItemModel* friends() const;
  int friendsStatus() const { return m_friendsStatus; }
  int friendsCount() const { return static_cast<int>(m_friendUids.size()); }
  QString localGuestName() const { return m_localGuestName; }
  QString localGuestPhotoUrl() const { return m_localGuestPhotoUrl; }

  // ---- Actions ----

  // A signed-out visitor gets the guest join form; a member the join request sheet.
  Q_INVOKABLE void applyToJoin();
  Q_INVOKABLE void onWebGuestJoinSuccess(const QString& name, const QString& photoUrl);
  Q_INVOKABLE void cancelOrLeave();
  Q_INVOKABLE void removeParticipant(const QString& uid, const QString& username);
  Q_INVOKABLE void removeWebGuest(const QString& rsvpId, const QString& guestName);
  Q_INVOKABLE void acceptRequest(const QString& notificationId);
  Q_INVOKABLE void openRoom();
  Q_INVOKABLE void openVenue(const QString& presenceId);
  Q_INVOKABLE void toggleMute();
  // A description link: a sheet to open it (in the app when it is one of its share links) or
  // copy it. Only http, https and mailto targets are offered.
  Q_INVOKABLE void openLink(const QString& target);
  Q_INVOKABLE void openLinkTarget(const QString& target);
  Q_INVOKABLE void copyLink(const QString& target);
  Q_INVOKABLE void openMaps();
  // The invite sheet: every edge of the member's social graph, newest first, each friend marked
  // when it takes part already and tagged with the member's groups that hold it; inviting sends
  // the friend an activity invitation message, the friend's button busy meanwhile and marked
  // for a second after.
  Q_INVOKABLE void openInviteFriends();
  Q_INVOKABLE void inviteFriend(const QString& friendUid);
  // The media viewer over the room's photos, at the photo of `index`.
  Q_INVOKABLE void openMedia(int index);

  // The tasks the actions started (tests await them).
  QCoro::Task<> settled() { return m_background.settled(); }

 signals:
  void openingChanged();
  void liveChanged();
  void footerChanged();
  void leaveMarkChanged();
  void roomChanged();
  void rowsChanged();
  void localGuestChanged();
  void mediaChanged();
  void friendsChanged();

 private:
  struct Venue {
    QString displayName;
    QString legalName;
    // Why the venue's document could not be followed; its row shows the error card.
    QString error;
  };
  struct Request {
    QString id;
    QString senderUid;
    QString message;
  };
  // A member document a row follows.
  struct Followed {
    bool arrived = false;
    std::optional<models::Person> person;  // none before it arrived, or when it does not exist
    QString error;                         // the subscription's failure
    Subscription live;
  };

  InvitationService& service() const;
  void onLive(const models::Activity& activity);
  void followParticipants();
  void followVenues();
  void followGuests();
  void followRequests();
  void followRoom();
  void followOwnRequest();
  bool joinedSince() const;
  void rebuildParticipants();
  void rebuildRequests();
  void setLeaveMark(Mark mark);
  void followRequesters();
  void dropOrphanRequests();
  void setInviteMark(const QString& friendUid, Mark mark);
  QCoro::Task<> runInvite(QString friendUid);
  void followFriends(const QStringList& uids);
  QCoro::Task<> runCancelOrLeave();
  QCoro::Task<> runRemove(QString title, QString body, std::function<QCoro::Task<>()> call);
  QCoro::Task<> runAccept(QString notificationId);
  QCoro::Task<> runMuteSheet(QString settingsPath);
  QCoro::Task<> runLinkSheet(QString target);
  QCoro::Task<> runInviteSheet();
  void rebuildFriends();
  void openJoinRequestAfterSignIn();

  Dependencies m_dependencies;
  models::Activity m_opening;
  models::Activity m_live;
  std::optional<QString> m_viewer;
  bool m_started = false;
  bool m_roleRead = false;      // the first snapshot set the viewer's role
  bool m_activityGone = false;  // the activity's document was deleted
  BackgroundTasks m_background;
  DetailRowsModel* m_participantRows;
  DetailRowsModel* m_requestRows;
  DetailRowsModel* m_friendRows;

  Subscription m_activityLive;
  std::vector<Subscription> m_memberLive;
  std::map<QString, Subscription> m_venueLive;
  Subscription m_guestsLive;
  Subscription m_requestsLive;
  Subscription m_roomLive;
  Subscription m_ownRequestLive;
  bool m_requested = false;
  Subscription m_settingLive;
  Subscription m_mediaLive;
  Subscription m_friendsLive;
  int m_friendsStatus = FriendsLoading;
  QStringList m_friendUids;
  std::map<QString, Followed> m_friendPeople;
  // Per friend, the names of the member's groups that hold it; none until the query answered.
  std::map<QString, std::pair<std::optional<QStringList>, Subscription>> m_friendGroups;
  QHash<QString, int> m_inviteMarks;
  std::map<QString, Timer> m_inviteTimers;
  QStringList m_mediaUrls;
  QStringList m_followedUids;
  QStringList m_followedVenues;
  // Per query chunk, the members it found in its order.
  std::vector<std::optional<QList<models::Person>>> m_memberChunks;
  bool m_membersReady = false;
  QHash<QString, Venue> m_venues;
  QList<QVariantMap> m_guests;
  QList<Request> m_requests;
  std::map<QString, Followed> m_requesters;
  QSet<QString> m_droppedRequests;
  QPointer<QObject> m_exploreWatched;
  QString m_roomId;
  models::ChatSetting m_setting;
  int m_leaveMark = Idle;
  Timer m_markTimer;
  Timer m_joinAfterSignIn;
  QString m_localGuestName;
  QString m_localGuestPhotoUrl;
};

}  // namespace mrv
