#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "engine/alive.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class Preferences;
class PushClient;
namespace store {
class DocumentSnapshot;
}
namespace auth {
class Auth;
}
}  // namespace mrv::platform

namespace mrv {

class SessionSecurityService;

// The signed-in member: loads and prepares the member document at every sign-in, keeps it live,
// stamps presence, binds the device for pushes, keeps the local hints that start-up needs before
// the document arrives, and ends the session again. It never navigates: callers do.
class UserService : public QObject, public Service {
  Q_OBJECT
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY currentChanged)
  Q_PROPERTY(QString currentUid READ currentUid NOTIFY currentChanged)
  Q_PROPERTY(QString username READ username NOTIFY currentChanged)
  Q_PROPERTY(QString photoUrl READ photoUrl NOTIFY currentChanged)

 public:
  static constexpr Millis kHeartbeatInterval{30000};
  static constexpr Millis kPublicIdDelay{5000};
  static constexpr Millis kSignOutLimit{8000};
  static constexpr Millis kAuthSignOutLimit{3000};

  struct Dependencies {
    // Each empty one is looked up in the plug-in registry when needed.
    std::shared_ptr<platform::auth::Auth> auth;
    std::shared_ptr<platform::Preferences> prefs;
    std::shared_ptr<platform::PushClient> push;
    // The process-wide one when empty.
    SessionSecurityService* sessionSecurity = nullptr;
  };

  UserService();
  explicit UserService(Dependencies dependencies, QObject* parent = nullptr);
  ~UserService() override;

  // The registered instance; throws "not-found" when start-up has not registered one.
  static UserService& to();

  const std::optional<models::Person>& current() const { return m_current; }
  void setCurrent(std::optional<models::Person> person);

  bool signedIn() const { return m_current.has_value(); }
  QString currentUid() const { return m_current ? m_current->uid : QString(); }
  QString username() const { return m_current ? m_current->username : QString(); }
  QString photoUrl() const { return m_current ? m_current->photoUrl() : QString(); }

  // The signed-in auth user's uid.
  std::optional<QString> uid() const;
  std::optional<models::PersonDocumentReference> reference() const;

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
  QCoro::Task<> deleteAccount();

  // The public id a member with this username gets: letters and digits, lower case, padded with
  // "0" to six characters; then the first of base, base1, base2, ... that no member holds.
  static QString publicIdBase(const QString& username);
  static QCoro::Task<QString> freePublicId(QString username);

  // ---- Local hints, process-wide ----
  static bool profileReadyHint;
  static std::optional<bool> exploreNavSeed;
  static std::function<void(bool)> exploreNavSeedListener;
  static std::optional<Completer<>> pendingStartupLogin;
  static bool restoreProfileReadyHint(const platform::Preferences& prefs);
  static QString exploreNavPrefKey(const QString& uid);
  static QCoro::Task<> awaitPendingStartupLoginIfAny();
  QCoro::Task<> prepareExploreNavSeed(QString uid);
  void rememberExploreNavChoice(const QString& uid);

  // Tasks started and not awaited (public id write, background clean-up); tests wait on them.
  QCoro::Task<> settled();

  // The account service the member signs in with (the guards read the auth user through it).
  std::shared_ptr<platform::auth::Auth> auth() const;

 signals:
  void currentChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  std::shared_ptr<platform::Preferences> prefs() const;
  std::shared_ptr<platform::PushClient> push() const;
  SessionSecurityService& sessionSecurity() const;

  void onMemberSnapshot(const models::PersonDocumentSnapshot& snapshot);
  QCoro::Task<> refreshFrom(models::Person person);
  QCoro::Task<> migratePhotosToSchemesIfNeeded(models::Person person);
  void persistProfileReadyHint(const models::Person& person);
  void cacheCurrentUserAvatar(const models::Person& person);
  static void publishExploreNavSeed(bool value);
  // Publishes the device's saved choice; false when there is none.
  bool seedExploreNavFromDevice(const QString& uid);
  // Publishes (and saves) the member document's value, or the earlier seed without one; null for
  // a document that could not be read.
  void seedExploreNavFromDocument(const QString& uid,
                                  const platform::store::DocumentSnapshot* member);
  void clearProfileReadyHint();
  void clearPushSessionPrefs();
  void cancelUserListeners();
  QCoro::Task<> signOutAuth();
  QCoro::Task<> signOutAuthWithRetries();
  QCoro::Task<> localTeardown(bool clearPushPrefs);

  QCoro::Task<> syncPushToken();
  QCoro::Task<> savePushToken(QString token);
  void bindRoomTopics(const QString& uid);
  QCoro::Task<> remoteLogoutCleanup(QString uid);
  void track(QCoro::Task<> task, const QString& what);

  Dependencies m_deps;
  std::optional<models::Person> m_current;
  Timer m_heartbeat;
  Timer m_publicIdTimer;
  Subscription m_memberSubscription;
  Subscription m_roomsSubscription;
  Subscription m_tokenRefreshSubscription;
  int m_running = 0;
  QList<Completer<>> m_settledWaiters;
  AliveFlag m_alive;
};

}  // namespace mrv
