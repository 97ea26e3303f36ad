#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/background_tasks.h"
#include "engine/completer.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::store {
class DocumentSnapshot;
}
namespace mrv::models {
struct Person;
}

namespace mrv {

class UserService;
struct MemberCreated;
struct MemberSignedIn;
struct MemberSigningOut;

// What start-up and the first screens need to know of the member before the member document can
// be read, kept in memory and in the device's preferences: whether the profile was complete for
// the root screen, the avatar for push notifications, whether the member has the Explore tab
// installed, and whether the start-up login is still running. It follows the member session's
// sign-ins, changes and sign-outs.
class LaunchHintsService : public QObject, public Service {
  Q_OBJECT

 public:
  // Without a session nothing follows sign-ins; the start-up values are kept all the same.
  explicit LaunchHintsService(std::shared_ptr<platform::Preferences> prefs,
                              UserService* session = nullptr);
  ~LaunchHintsService() override;

  // A local picture file of a member's avatar URL for notification icons; empty when none could
  // be had.
  using AvatarIcons = std::function<QCoro::Task<QString>(QString url, QString uid)>;
  // Without one, the messaging service's icons are used when it is registered.
  void setAvatarIcons(AvatarIcons icons) { m_avatarIcons = std::move(icons); }
  // Until the avatar icons asked for are stored (tests wait on it).
  QCoro::Task<> settled() { return m_background.settled(); }

  // ---- Profile-ready hint ----
  bool profileReadyHint() const { return m_profileReadyHint; }
  // Reads the stored hint (done when the service is registered); false when there is none.
  bool restoreProfileReadyHint();

  // ---- Explore-tab seed ----
  static QString exploreNavPrefKey(const QString& uid);
  const std::optional<bool>& exploreNavSeed() const { return m_exploreNavSeed; }
  void publishExploreNavSeed(bool installed);
  // Publishes the member's value: the device's choice, else the member document's (kept on the
  // device), else the earlier seed, else installed.
  QCoro::Task<> prepareExploreNavSeed(QString uid);
  // A new member starts without the Explore tab. Fails when the choice cannot be stored.
  void rememberExploreNavChoice(const QString& uid);

  // ---- Start-up login ----
  void setPendingStartupLogin(Completer<> login) { m_pendingStartupLogin = std::move(login); }
  bool hasPendingStartupLogin() const { return m_pendingStartupLogin.has_value(); }
  // Waits for the start-up login when one was started; at once otherwise.
  QCoro::Task<> awaitPendingStartupLoginIfAny() const;
  // The same, of the registered service; at once when none is registered.
  static QCoro::Task<> awaitRegisteredStartupLogin();

 signals:
  void exploreNavSeedPublished(bool installed);

 protected:
  void onInit() override;

 private:
  void onMemberPrepared(const models::Person& member);
  void persistProfileReadyHint(const models::Person& member);
  void cacheCurrentUserAvatar(const models::Person& member);
  QCoro::Task<> cacheAvatarIcon(QString uid, QString url);
  QCoro::Task<> onCreated(const MemberCreated& event);
  QCoro::Task<> onSignedIn(const MemberSignedIn& event);
  QCoro::Task<> onSigningOut(const MemberSigningOut& event);
  // Publishes the device's saved choice; false when there is none.
  bool seedExploreNavFromDevice(const QString& uid);
  // Publishes (and saves) the member document's value, or the earlier seed without one; null for
  // a document that could not be read.
  void seedExploreNavFromDocument(const QString& uid,
                                  const platform::store::DocumentSnapshot* member);

  std::shared_ptr<platform::Preferences> m_prefs;
  bool m_profileReadyHint = false;
  std::optional<bool> m_exploreNavSeed;
  std::optional<Completer<>> m_pendingStartupLogin;
  AvatarIcons m_avatarIcons;
  BackgroundTasks m_background;
  Subscription m_createdStep;
  Subscription m_signedInStep;
  Subscription m_signingOutStep;
};

}  // namespace mrv
