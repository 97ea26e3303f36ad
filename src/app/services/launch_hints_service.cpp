/*
 * Keeps a few facts about the signed-in member in the device's preferences, so they can be read
 * without the member document. The session drives it: a prepared member refreshes the
 * profile-ready hint and the avatar entries, creation and sign-in settle the Explore seed, and
 * signing out clears entries according to its kind. The seed is looked for on the device first,
 * then in the member document, then in what this run already published. Avatar icons are fetched
 * in the background and stored only if they still belong to the current member and photo.
 */
#include "app/services/launch_hints_service.h"

#include <QDebug>
#include <QPointer>

#include "app/models/person.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/user_service.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Person;

namespace {

constexpr auto kProfileReadyKey = "profile_ready_for_root";
constexpr auto kCurrentUidKey = "current_user_uid";
constexpr auto kAvatarUrlKey = "current_user_avatar_url";
constexpr auto kAvatarPathKey = "current_user_avatar_path";
constexpr auto kPushTokenPrefKey = "fcm_token";

QString key(const char* name) {
  return QString::fromLatin1(name);
}

}  // namespace

LaunchHintsService::LaunchHintsService(std::shared_ptr<platform::Preferences> prefs,
                                       UserService* session)
    : m_prefs(std::move(prefs)) {
  // Without a session nothing is hooked up, and the hints change only through direct calls.
  if (!session) return;
  connect(session, &UserService::memberPrepared, this, &LaunchHintsService::onMemberPrepared);
  m_createdStep =
      session->createdSteps().add([this](const MemberCreated& event) { return onCreated(event); });
  m_signedInStep = session->signedInSteps().add(
      [this](const MemberSignedIn& event) { return onSignedIn(event); });
  m_signingOutStep = session->signingOutSteps().add(
      [this](const MemberSigningOut& event) { return onSigningOut(event); });
}

LaunchHintsService::~LaunchHintsService() = default;

void LaunchHintsService::onInit() {
  restoreProfileReadyHint();
}

// ---- Profile-ready hint and avatar ----

bool LaunchHintsService::restoreProfileReadyHint() {
  // A missing entry reads as false, so a device that has stored nothing starts as not ready.
  m_profileReadyHint = m_prefs->getBool(key(kProfileReadyKey)).value_or(false);
  return m_profileReadyHint;
}

void LaunchHintsService::onMemberPrepared(const Person& member) {
  cacheCurrentUserAvatar(member);
  persistProfileReadyHint(member);
}

void LaunchHintsService::persistProfileReadyHint(const Person& member) {
  m_profileReadyHint = member.hasCompletedRootProfile();
  // The field already holds the new value: if the write fails, this run goes by it while the next
  // start restores the old entry.
  if (!m_prefs->setBool(key(kProfileReadyKey), m_profileReadyHint))
    qWarning().noquote() << "⚠️ 写入 profile_ready_for_root 失败: preferences not written";
}

void LaunchHintsService::cacheCurrentUserAvatar(const Person& member) {
  // The uid here and the URL below must be stored before the icon fetch starts, because the fetch
  // compares both when it ends.
  m_prefs->setString(key(kCurrentUidKey), member.uid);
  QString url = member.photoUrl();
  if (url.isEmpty() && !member.photos.isEmpty()) url = member.photos.first();
  if (url.isEmpty()) {
    // With no picture the old icon path must go too. Removing the URL also makes a fetch still
    // under way fail its comparison.
    m_prefs->remove(key(kAvatarUrlKey));
    m_prefs->remove(key(kAvatarPathKey));
    return;
  }
  m_prefs->setString(key(kAvatarUrlKey), url);
  m_background.track(cacheAvatarIcon(member.uid, url), QStringLiteral("cacheCurrentUserAvatar"));
}

// The icon of the member's own avatar for notifications shown while the app cannot read the
// member. An icon that could not be had leaves the path stored before.
QCoro::Task<> LaunchHintsService::cacheAvatarIcon(QString uid, QString url) {
  // The service may be destroyed while the icon is awaited, so this is tested before any member is
  // touched again.
  const QPointer<LaunchHintsService> alive(this);
  QString path;
  try {
    // A set `m_avatarIcons` takes precedence over the registered messaging service; with neither,
    // the path stays empty and nothing is stored.
    if (m_avatarIcons) {
      auto icon = m_avatarIcons(url, uid);
      path = co_await std::move(icon);
    } else if (auto* messaging = ServiceRegistry::instance().tryFind<MessagingService>()) {
      auto icon = messaging->iconFor(url, uid);
      path = co_await std::move(icon);
    }
  } catch (...) {
    qWarning().noquote() << "❌ 缓存用户头像失败: " + describeException(std::current_exception());
    co_return;
  }
  if (!alive || path.isEmpty()) co_return;
  // Signed out, or another photo meanwhile: the file is no longer the member's avatar.
  if (m_prefs->getString(key(kCurrentUidKey)) != uid ||
      m_prefs->getString(key(kAvatarUrlKey)) != url) {
    co_return;
  }
  m_prefs->setString(key(kAvatarPathKey), path);
}

// AccountDeleted clears nothing here, Zombie only the profile-ready hint, other kinds the four
// keys below as well. The Explore choice stays in each case, for the member's next sign-in on this
// device.
QCoro::Task<> LaunchHintsService::onSigningOut(const MemberSigningOut& event) {
  if (event.kind == SignOutKind::AccountDeleted) co_return;
  m_profileReadyHint = false;
  m_prefs->remove(key(kProfileReadyKey));
  // A device that a member's own sign-in elsewhere, or their logout, ends keeps no push session.
  if (event.kind == SignOutKind::Zombie) co_return;
  // Without the uid and URL, an icon fetch that ends after the sign-out cannot store its path.
  for (const char* name : {kCurrentUidKey, kAvatarUrlKey, kAvatarPathKey, kPushTokenPrefKey})
    m_prefs->remove(key(name));
}

// ---- Explore-tab seed ----

QString LaunchHintsService::exploreNavPrefKey(const QString& uid) {
  // The uid is part of the key, so members sharing a device keep separate choices.
  return QStringLiteral("nav_explore_installed_") + uid;
}

void LaunchHintsService::publishExploreNavSeed(bool installed) {
  // Set before the signal, so a directly connected slot that reads the seed sees the new value.
  m_exploreNavSeed = installed;
  emit exploreNavSeedPublished(installed);
}

QCoro::Task<> LaunchHintsService::onCreated(const MemberCreated& event) {
  rememberExploreNavChoice(event.uid);
  co_return;
}

QCoro::Task<> LaunchHintsService::onSignedIn(const MemberSignedIn& event) {
  // Login has just read the document: the seed takes it from that read rather than a second one.
  if (!seedExploreNavFromDevice(event.uid))
    seedExploreNavFromDocument(event.uid, &event.document.raw());
  co_return;
}

// Takes the same order as sign-in but reads the document itself, and only when the device has no
// entry. A failed read is logged and handed on as null, so a seed is published even then.
QCoro::Task<> LaunchHintsService::prepareExploreNavSeed(QString uid) {
  if (seedExploreNavFromDevice(uid)) co_return;
  std::optional<platform::store::DocumentSnapshot> member;
  try {
    // Raw: the record's default hides whether the member document holds the field at all.
    auto read = models::personsRef().doc(uid).reference().get();
    member = co_await std::move(read);
  } catch (const Error&) {
    qWarning().noquote() << "prepareExploreNavSeed:" << describeException(std::current_exception());
  }
  seedExploreNavFromDocument(uid, member ? &*member : nullptr);
}

bool LaunchHintsService::seedExploreNavFromDevice(const QString& uid) {
  const QString prefKey = exploreNavPrefKey(uid);
  // Tells a stored false from no entry at all; only the latter sends the caller on to the
  // document.
  if (!m_prefs->containsKey(prefKey)) return false;
  publishExploreNavSeed(m_prefs->getBool(prefKey).value_or(true));
  return true;
}

void LaunchHintsService::seedExploreNavFromDocument(
    const QString& uid, const platform::store::DocumentSnapshot* member) {
  const QString field = QStringLiteral("nav_explore_installed");
  if (member && member->exists() && member->data().contains(field)) {
    // A field that is present but does not equal boolean true counts as not installed.
    const bool installed = member->data().value(field) == platform::store::Value(true);
    publishExploreNavSeed(installed);
    // From now on the device answers for this uid, and later sign-ins no longer look at the
    // document's field.
    m_prefs->setBool(exploreNavPrefKey(uid), installed);
    return;
  }
  // Nothing is known, so the seed of this run is repeated, or true if there is none. It is not
  // stored, which lets a later sign-in consult the document again.
  publishExploreNavSeed(m_exploreNavSeed.value_or(true));
}

void LaunchHintsService::rememberExploreNavChoice(const QString& uid) {
  // Published before the write, so the seed is false for this run even when the write fails and
  // the error reaches the creation step.
  publishExploreNavSeed(false);
  if (!m_prefs->setBool(exploreNavPrefKey(uid), false)) {
    throw Error(QString::fromLatin1(errc::kUnavailable), QStringLiteral("preferences not written"));
  }
}

// ---- Start-up login ----

QCoro::Task<> LaunchHintsService::awaitPendingStartupLoginIfAny() const {
  if (!m_pendingStartupLogin) co_return;
  // The local copy keeps this wait on the login pending at the call, even if the member is
  // replaced meanwhile.
  const Completer<> pending = *m_pendingStartupLogin;
  co_await pending;
}

QCoro::Task<> LaunchHintsService::awaitRegisteredStartupLogin() {
  const auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>();
  if (!hints) co_return;
  auto login = hints->awaitPendingStartupLoginIfAny();
  co_await std::move(login);
}

}  // namespace mrv
