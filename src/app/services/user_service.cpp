/*
 * Runs the member session from sign-in to sign-out around two sources: the auth client, which says
 * who is signed in, and m_current, the loaded member record. Login reads or creates the document,
 * prepares its photos, subscribes to its changes and then runs the signed-in steps. Later
 * snapshots replace m_current and start a background refresh. The sign-outs share signOutAs, which
 * clears the local session before the auth client signs out. Code that resumes after a wait checks
 * m_alive where the service may be gone by then.
 */
#include "app/services/user_service.h"

#include <QDebug>

#include "app/models/activity.h"
#include "app/services/apple_account.h"
#include "app/services/auth_sign_out.h"
#include "app/services/invitation_service.h"
#include "app/services/member_photos.h"
#include "app/services/session_restore_service.h"
#include "app/utils/app_version.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Person;
using models::PersonDocumentReference;
using models::PersonDocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;

// The code is the same for each of these failures, so only the text tells them apart.
Error memberServiceError(const QString& text) {
  return Error(QString::fromLatin1(errc::kFailedPrecondition), text);
}

Error notLoggedIn() {
  return memberServiceError(QStringLiteral("User not logged in"));
}

UserService::UserService(std::shared_ptr<platform::auth::Auth> auth, SessionRestoreService* restore,
                         QObject* parent)
    : QObject(parent), m_auth(std::move(auth)), m_restore(restore) {}

// The signal goes out on each call, even when the record is equal. The QML properties all notify
// through it, so a direct write to m_current would leave them stale.
void UserService::setCurrent(std::optional<Person> person) {
  m_current = std::move(person);
  emit currentChanged();
}

std::optional<QString> UserService::uid() const {
  if (!m_auth || !m_auth->currentUser()) return std::nullopt;
  return m_auth->currentUser()->uid;
}

// Follows the auth user, not m_current, so it can be none while a member is still loaded, and the
// other way round.
std::optional<PersonDocumentReference> UserService::reference() const {
  const auto signedIn = uid();
  if (!signedIn) return std::nullopt;
  return models::personsRef().doc(*signedIn);
}

void UserService::onClose() {
  m_memberSubscription.cancel();
}

// ---- Sign-in ----

QCoro::Task<> UserService::login(LoginOptions options) {
  // An override wins over the auth user's uid. An empty result throws before any state has
  // changed.
  const QString id = options.overrideUid ? *options.overrideUid : uid().value_or(QString());
  if (id.isEmpty()) throw notLoggedIn();

  // Copied before setCurrent(std::nullopt) below drops the record; restoreRememberedPhotos needs
  // them to compare with the document once it is read.
  const QStringList rememberedPhotos = m_current ? m_current->photos : QStringList();
  const QList<QStringList> rememberedSchemes =
      m_current ? m_current->photoSchemes : QList<QStringList>();
  setCurrent(std::nullopt);
  setCrashReportUserIdentifier(id);

  auto read = readOrCreate(id);
  const PersonDocumentSnapshot snapshot = co_await std::move(read);
  setCurrent(snapshot.data());
  // A snapshot without a record still yields a session: a bare Person holding just the uid. The
  // photo restore is skipped for it.
  if (!m_current) {
    qWarning().noquote() << "❌ Failed to load user data, using default";
    setCurrent(Person{.uid = id});
  } else {
    qInfo().noquote() << "Loaded member" << m_current->username << "with"
                      << m_current->photos.size() << "photos";
    if (const auto target = reference()) {
      auto restore =
          restoreRememberedPhotos(*target, *m_current, rememberedPhotos, rememberedSchemes);
      if (auto restored = co_await std::move(restore)) setCurrent(std::move(restored));
    }
  }

  // Ends the listener of an earlier login, so that a second login does not leave two of them
  // feeding onMemberSnapshot.
  m_memberSubscription.cancel();
  if (const auto target = reference()) {
    m_memberSubscription =
        target->snapshots([this](const PersonDocumentSnapshot& next) { onMemberSnapshot(next); });
  }
  if (m_current) {
    // Must finish before memberPrepared, whose listeners are promised photos in the current shape.
    co_await migratePhotosToSchemesIfNeeded(*m_current);
    emit memberPrepared(*m_current);
    const QString apple = appleProviderUid(m_auth.get());
    // Writes only when the stored id differs from the auth user's, and m_current takes the new id
    // only after the link reports success.
    if (const auto target = reference(); target && m_current->appleProviderUid != apple) {
      auto link = linkAppleProviderUid(*target, apple);
      if (co_await std::move(link)) setCurrent(m_current->copyWith({.appleProviderUid = apple}));
    }
  }
  // The version report and the other services' parts of the sign-in (the one-device token, the
  // public id, the push binding, the launch hints, the growth attribution) each write a document
  // or a preference of their own: they run side by side, the report's own failure only logged.
  auto report = reportClientVersion(models::personsRef().doc(id));
  auto steps = m_signedIn.runTogether(MemberSignedIn{id, snapshot, options.issueSessionToken});
  // QCoro tasks start when they are called, so both are already under way here; the order of the
  // two waits does not make one follow the other.
  co_await std::move(report);
  co_await std::move(steps);
}

// The member document, created when there is none: from the member's earlier account with the
// same Apple id when there is one, else empty.
QCoro::Task<PersonDocumentSnapshot> UserService::readOrCreate(QString id) {
  const PersonDocumentReference document = models::personsRef().doc(id);
  auto firstRead = document.get();
  PersonDocumentSnapshot snapshot = co_await std::move(firstRead);
  if (snapshot.exists()) co_return snapshot;
  const QString apple = appleProviderUid(m_auth.get());
  // Without an Apple id there is no earlier account to look for. After an adoption the document is
  // read again, since the first snapshot still says that it does not exist.
  if (!apple.isEmpty()) {
    auto adopt = adoptEarlierAppleAccount(document, apple);
    if (co_await std::move(adopt)) {
      auto reread = document.get();
      snapshot = co_await std::move(reread);
    }
  }
  // An adopted document returns here, so it does not count as created and the created steps do not
  // run for it.
  if (snapshot.exists()) co_return snapshot;
  qInfo().noquote() << "⚠️  User document does not exist, creating...";
  Person fresh{.uid = id};
  fresh.navExploreInstalled = false;
  auto write = document.reference().set(fresh.toJson());
  co_await std::move(write);
  // The steps run after the write, so they find the document, and before the last read, so the
  // returned snapshot includes what they changed in it.
  auto steps = m_created.run(MemberCreated{id});
  co_await std::move(steps);
  auto reread = document.get();
  co_return co_await std::move(reread);
}

QCoro::Task<> UserService::reportClientVersion(PersonDocumentReference document) {
  try {
    const MapValue meta{{QStringLiteral("app_version"), appVersion()},
                        {QStringLiteral("app_build_number"), appBuildNumber()},
                        {QStringLiteral("app_version_reported_at"), FieldValue::serverTimestamp()},
                        {QStringLiteral("platform"), clientPlatform()}};
    // Merged, so the rest of the member document stays as it is.
    auto write = document.reference().set(meta, SetOptions::merged());
    co_await std::move(write);
  } catch (const Error&) {
    qWarning().noquote() << "⚠️ 写入客户端元数据（版本/平台）失败:"
                         << describeException(std::current_exception());
  }
}

void UserService::onMemberSnapshot(const PersonDocumentSnapshot& snapshot) {
  // A snapshot without a record keeps the current member; it does not sign anyone out.
  if (!snapshot.data()) return;
  setCurrent(*snapshot.data());
  // The snapshot callback cannot wait, so the refresh runs as a tracked task that settled() can
  // await.
  m_background.track(refreshFrom(*snapshot.data()), QStringLiteral("member document refresh:"));
}

QCoro::Task<> UserService::refreshFrom(Person person) {
  // The guard lives in the coroutine's frame and can be read after the service is destroyed;
  // members may be touched after a wait only once it has been checked.
  const AliveFlag::Guard alive = m_alive.guard();
  const QString photo = person.photoUrl();
  // The auth profile is written only when its photo differs, so a snapshot that leaves the photo
  // alone causes no write.
  if (!photo.isEmpty() && m_auth && m_auth->currentUser() &&
      m_auth->currentUser()->photoUrl != photo) {
    auto write = m_auth->updateProfile({.photoUrl = photo});
    co_await std::move(write);
    if (!alive) co_return;
  }
  co_await migratePhotosToSchemesIfNeeded(person);
  // A sign-out during the waits clears m_current, and then there is no member to announce.
  if (!alive || !m_current) co_return;
  emit memberPrepared(*m_current);
}

QCoro::Task<> UserService::migratePhotosToSchemesIfNeeded(Person person) {
  const auto target = reference();
  if (!target) co_return;
  const AliveFlag::Guard alive = m_alive.guard();
  auto migrate = migratePhotosToSchemes(*target, std::move(person));
  const auto fresh = co_await std::move(migrate);
  // No result means there is nothing to take over and m_current stays; otherwise the returned
  // record replaces it.
  if (fresh && alive) setCurrent(fresh->data());
}

// ---- Member document ----

QCoro::Task<> UserService::createUser(Person person) {
  person.navExploreInstalled = false;
  // Merged, so fields already in the document that the JSON does not name survive.
  auto write =
      models::personsRef().doc(person.uid).reference().set(person.toJson(), SetOptions::merged());
  co_await std::move(write);
  // Copied first, because the next line moves the person away.
  const QString id = person.uid;
  setCurrent(std::move(person));
  auto steps = m_created.run(MemberCreated{id});
  co_await std::move(steps);
}

// ---- Sign-out ----

QCoro::Task<> UserService::localTeardown(SignOutKind kind, QString uid) {
  // The member is dropped and the listener cancelled before the first wait; otherwise a late
  // snapshot could set m_current again in the middle of the sign-out. The steps therefore get the
  // uid in their message, not from m_current.
  setCurrent(std::nullopt);
  m_memberSubscription.cancel();
  auto steps = m_signingOut.run(MemberSigningOut{uid, kind});
  co_await std::move(steps);
  if (m_restore) {
    auto forget = m_restore->clear();
    co_await std::move(forget);
  }
  // The app-icon badge service needs no call here: it watches the signed-in member and stops by
  // itself when the member goes.
}

// Takes a function and not a task: a QCoro task starts as soon as it is made, so a ready-made one
// would sign out before the teardown had run. A failure in either part throws past the signed-out
// steps.
QCoro::Task<> UserService::signOutAs(SignOutKind kind, QString who,
                                     std::function<QCoro::Task<>()> signOut) {
  const AliveFlag::Guard alive = m_alive.guard();
  auto teardown = localTeardown(kind, who);
  co_await std::move(teardown);
  if (!alive) co_return;
  auto remote = signOut();
  co_await std::move(remote);
  if (!alive) co_return;
  auto steps = m_signedOut.run(MemberSignedOut{who, kind});
  co_await std::move(steps);
}

QCoro::Task<> UserService::logout() {
  const AliveFlag::Guard alive = m_alive.guard();
  try {
    const QString who = m_current ? m_current->uid : uid().value_or(QString());
    qInfo().noquote() << "🔄 Starting logout process...";
    // The lambda holds its own reference to the auth client, so the sign-out can finish even when
    // this service is destroyed meanwhile.
    auto run =
        signOutAs(SignOutKind::Logout, who, [auth = m_auth] { return signOutBounded(auth); });
    co_await std::move(run);
    if (!alive) co_return;
    qInfo().noquote() << "✅ Logout successful (authUser=" + uid().value_or(QStringLiteral("null")) +
                             ")";
    co_return;
  } catch (const Error&) {
    qWarning().noquote() << "❌ Logout failed:" << describeException(std::current_exception());
  }
  // Reached only after a failure, which may have come from a teardown step before the auth client
  // was asked. So the member is cleared again and the sign-out tried once more, this time with
  // failures absorbed.
  if (!alive) co_return;
  setCurrent(std::nullopt);
  auto signOut = signOutAbsorbingFailures(m_auth, false);
  co_await std::move(signOut);
}

QCoro::Task<> UserService::forceRemoteLogout() {
  // Prefers the auth user's uid, where logout prefers the loaded member's; the two can differ
  // after a login with an override.
  const QString who = uid().value_or(m_current ? m_current->uid : QString());
  qInfo().noquote() << "🔒 Remote login invalidation:" << who;
  auto run = signOutAs(SignOutKind::RemoteLogout, who,
                       [auth = m_auth] { return signOutAbsorbingFailures(auth, true); });
  co_await std::move(run);
}

QCoro::Task<> UserService::ensureSignedOutIfZombie() {
  const auto signedIn = uid();
  // Makes no test of its own whether the session is stale: an auth user or a loaded member is
  // enough to be signed out. Callers must have decided that first.
  if (!signedIn && !m_current) co_return;
  const QString who = signedIn.value_or(m_current ? m_current->uid : QString());
  qInfo().noquote() << "🧹 ensureSignedOutIfZombie drop=" + who;
  auto run =
      signOutAs(SignOutKind::Zombie, who, [auth = m_auth] { return signOutWithRetries(auth); });
  co_await std::move(run);
}

QCoro::Task<> UserService::leaveActivities(InvitationService& invitations) {
  if (!m_current) throw notLoggedIn();
  // Copied because m_current can change or vanish during the waits below.
  const QString id = m_current->uid;
  // Only scheduled activities are cancelled; hosted ones in another state stay as they are.
  auto readingHosted = models::activitiesRef()
                           .whereUid({.isEqualTo = id})
                           .whereState({.isEqualTo = models::ActivityState::scheduled})
                           .get();
  const auto hosted = co_await std::move(readingHosted);
  // One at a time, so the first failure throws and the remaining activities are not touched.
  for (const auto& activity : hosted.docs()) {
    auto cancel = invitations.cancelActivity(activity.data());
    co_await std::move(cancel);
  }
  auto readingJoined = models::activitiesRef().whereParticipants({.arrayContains = id}).get();
  const auto joined = co_await std::move(readingJoined);
  for (const auto& activity : joined.docs()) {
    // A host cannot leave its own activity: what it hosted was cancelled above, or was never
    // open to others.
    if (activity.data().uid == id) continue;
    auto leave = invitations.leaveActivity(activity.data());
    co_await std::move(leave);
  }
}

QCoro::Task<> UserService::deleteAccount() {
  if (!m_current) throw notLoggedIn();
  const QString id = m_current->uid;
  // Comes first: if this write fails, it throws while the member is still loaded and no step has
  // run.
  auto mark =
      models::personsRef().doc(id).update({.deletedAtFieldValue = FieldValue::serverTimestamp()});
  co_await std::move(mark);
  setCurrent(std::nullopt);
  auto steps = m_signingOut.run(MemberSigningOut{id, SignOutKind::AccountDeleted});
  co_await std::move(steps);
  // Checked after the steps, since the auth user may be gone by then; without one the deletion
  // ends here normally.
  if (const auto& client = m_auth; client && client->currentUser()) {
    auto remove = client->deleteUser();
    co_await std::move(remove);
  }
}

}  // namespace mrv
