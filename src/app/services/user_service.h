#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/services/background_tasks.h"
#include "app/services/session_steps.h"
#include "engine/alive.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform::auth {
class Auth;
}

namespace mrv {

namespace models {
struct Activity;
struct Notification;
}  // namespace models
class Error;
class InvitationService;
class SessionRestoreService;

// The failure of a member-service operation that a screen awaits: a short text that callers
// compare ("User not logged in", "already_friend", ...) and turn into their own message.
Error memberServiceError(const QString& text);
// "User not logged in".
Error notLoggedIn();

// A new member document was written by this device (a first sign-in, or registration).
struct MemberCreated {
  QString uid;
};
// Login has loaded and prepared the member: `document` is the member document as login read it
// (after creating it for a new member); its record is none when the document is gone.
struct MemberSignedIn {
  QString uid;
  models::PersonDocumentSnapshot document;
  // An interactive sign-in: this device takes over the member's one-device token.
  bool issueSessionToken = false;
};
enum class SignOutKind { Logout, RemoteLogout, Zombie, AccountDeleted };
// The session ends: the member is already dropped from `current`. Its steps run before the
// account service signs out.
struct MemberSigningOut {
  QString uid;
  SignOutKind kind;
};
// The account service has signed out (not told for an account deletion).
struct MemberSignedOut {
  QString uid;
  SignOutKind kind;
};

// The member session: signs the member in (loads, creates and prepares the member document and
// keeps it live), saves the member's changes and ends the session again. What else happens at
// sign-in and sign-out (push binding, public id, launch hints, later subsystems) are services of
// their own that add their steps to the session's moments. It never navigates: callers do.
class UserService : public QObject, public Service {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY currentChanged)
  Q_PROPERTY(QString currentUid READ currentUid NOTIFY currentChanged)
  Q_PROPERTY(QString username READ username NOTIFY currentChanged)
  Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY currentChanged)

 public:
  // Without `restore` there is no restore record to forget at sign-out.
  explicit UserService(std::shared_ptr<platform::auth::Auth> auth,
                       SessionRestoreService* restore = nullptr, QObject* parent = nullptr);

  const std::optional<models::Person>& current() const { return m_current; }
  void setCurrent(std::optional<models::Person> person);

  bool signedIn() const { return m_current.has_value(); }
  QString currentUid() const { return m_current ? m_current->uid : QString(); }
  QString username() const { return m_current ? m_current->username : QString(); }
  QString photoUrl() const { return m_current ? m_current->photoUrl() : QString(); }

  // The signed-in auth user's uid.
  std::optional<QString> uid() const;
  std::optional<models::PersonDocumentReference> reference() const;
  // The account service the member signs in with (the guards read the auth user through it).
  const std::shared_ptr<platform::auth::Auth>& auth() const { return m_auth; }

  struct LoginOptions {
    bool issueSessionToken = false;
    std::optional<QString> overrideUid;
  };
  QCoro::Task<> login(LoginOptions options);
  QCoro::Task<> login() { return login(LoginOptions{}); }
  QCoro::Task<> createUser(models::Person person);
  // Writes the fields in which `person` differs from `current` (the whole record when `current`
  // is another member or none), so a change made elsewhere that `current` has not seen yet is
  // kept. A caller that held its copy across a wait should name its changes instead.
  QCoro::Task<> updateUser(models::Person person);
  // Writes exactly the given fields of the signed-in member and applies them to `current`.
  QCoro::Task<> updateUser(models::Person::Changes changes);

  QCoro::Task<> logout();
  QCoro::Task<> forceRemoteLogout();
  QCoro::Task<> ensureSignedOutIfZombie();
  // The first step of an account deletion: cancels the member's scheduled activities and leaves
  // the others' activities that list the member (through `invitations`, as the member would).
  // Stops at the first failure, with the account untouched.
  QCoro::Task<> leaveActivities(InvitationService& invitations);
  // The last step of an account deletion, once the member is out of every activity and edge:
  // marks the member document deleted, runs the sign-out chain and deletes the account, which
  // needs a recent sign-in. Stops at the first failure.
  QCoro::Task<> deleteAccount();

  // ---- The social graph (user_service_social.cpp) ----
  // Each fails with one of the short texts of memberServiceError, or with the store's or the
  // backend's error. Friendships are made and ended by the backend's steps: a member alone only
  // follows, unfollows and asks.
  QCoro::Task<> followUser(models::Person target);
  QCoro::Task<> sendFriendLetter(models::Person target, QString letter);
  // With `token`, the one the target's QR code or share link carries, the backend makes the
  // friendship at once (Connected, or AlreadyFriends when it stood). Without one, or with one that
  // is not the target's, it becomes a friend request that the target answers (Requested).
  enum class ConnectOutcome { Connected, AlreadyFriends, Requested };
  QCoro::Task<ConnectOutcome> connectOrAsk(models::Person target, QString token);
  // connectOrAsk, true when a new friendship was made.
  QCoro::Task<bool> connectDirectly(models::Person target, QString token);
  QCoro::Task<> acceptFriendLetter(models::Notification letter);
  QCoro::Task<> rejectFriendLetter(models::Notification letter);
  QCoro::Task<> removeFriend(models::Person target);
  // The signed-in member's connect token for its QR code and share links, made the first time.
  QCoro::Task<QString> connectToken();

  // ---- Small updates of the member (user_service_updates.cpp) ----
  QCoro::Task<> updatePhotos(QStringList photos);
  QCoro::Task<> addViewedActivities(QStringList activityIds);
  QCoro::Task<> addBlacklistedActivity(models::Activity activity);
  // Toggles whether the member hears of `friendUid`'s new activities; completes when saved.
  QCoro::Task<> updatActivitiesNotificationSettings(QString friendUid);

  // The moments other services take part in, each awaited by the session.
  SessionSteps<MemberCreated>& createdSteps() { return m_created; }
  SessionSteps<MemberSignedIn>& signedInSteps() { return m_signedIn; }
  SessionSteps<MemberSigningOut>& signingOutSteps() { return m_signingOut; }
  SessionSteps<MemberSignedOut>& signedOutSteps() { return m_signedOut; }

  // Tasks started and not awaited (background clean-up); tests wait on them.
  QCoro::Task<> settled() { return m_background.settled(); }

 signals:
  void currentChanged();
  // The member record is loaded and its photos are in the current shape: at sign-in and after
  // each change of the member document.
  void memberPrepared(const models::Person& member);

 protected:
  void onClose() override;

 private:
  QCoro::Task<models::PersonDocumentSnapshot> readOrCreate(QString id);
  QCoro::Task<> reportClientVersion(models::PersonDocumentReference document);
  void onMemberSnapshot(const models::PersonDocumentSnapshot& snapshot);
  QCoro::Task<> refreshFrom(models::Person person);
  QCoro::Task<> migratePhotosToSchemesIfNeeded(models::Person person);

  QCoro::Task<> localTeardown(SignOutKind kind, QString uid);
  // The local teardown, `signOut` of the account service, then the signed-out steps; the sign-out
  // can outlive this service (at quit, between tests), which is then left alone.
  QCoro::Task<> signOutAs(SignOutKind kind, QString who, std::function<QCoro::Task<>()> signOut);

  std::shared_ptr<platform::auth::Auth> m_auth;
  SessionRestoreService* m_restore;
  std::optional<models::Person> m_current;
  Subscription m_memberSubscription;
  SessionSteps<MemberCreated> m_created;
  SessionSteps<MemberSignedIn> m_signedIn;
  SessionSteps<MemberSigningOut> m_signingOut;
  SessionSteps<MemberSignedOut> m_signedOut;
  BackgroundTasks m_background;
  AliveFlag m_alive;
};

}  // namespace mrv
