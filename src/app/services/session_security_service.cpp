/*
 * Tells one device of a member from another by comparing tokens. A sign-in step writes a fresh
 * token to the member document, then to the secure store, and startMonitoring follows that
 * document. Tokens read there go to checkRemote, which runs the hook when one differs from
 * m_localToken. The local token, the watch and m_handling are shared by these paths, so clearLocal
 * resets them before it removes the stored keys. Monitoring needs a stored uid that matches, hence
 * registerLogin comes before it for a member new to this device.
 */
#include "app/services/session_security_service.h"

#include <QDebug>
#include <QRandomGenerator>

#include "app/models/person.h"
#include "app/services/user_service.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/keystore/secure_store.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Value;

namespace {

constexpr Millis kInitialCheckLimit{4000};

DocumentReference memberDocument(const QString& uid) {
  return models::personsRef().doc(uid).reference();
}

// A missing document, a missing field and a null field all give nullopt, which checkRemote takes
// as no verdict rather than as another device's login.
std::optional<QString> remoteTokenOf(const DocumentSnapshot& snapshot) {
  if (!snapshot.exists()) return std::nullopt;
  const Value* value = snapshot.get(QString::fromLatin1(SessionSecurityService::kActiveTokenField));
  if (!value || value->isNull()) return std::nullopt;
  return value->toString();
}

}  // namespace

SessionSecurityService::SessionSecurityService(std::shared_ptr<platform::auth::Auth> auth,
                                               std::shared_ptr<platform::SecureStore> keys,
                                               UserService* session)
    : m_auth(std::move(auth)), m_keys(std::move(keys)) {
  if (!session) return;
  m_signedInStep = session->signedInSteps().add(
      [this](const MemberSignedIn& event) { return onSignedIn(event); });
  m_signingOutStep = session->signingOutSteps().add(
      [this](const MemberSigningOut& event) { return onSigningOut(event); });
}

QCoro::Task<> SessionSecurityService::onSignedIn(const MemberSignedIn& event) {
  if (!event.issueSessionToken) co_return;
  auto registering = registerLogin(event.uid);
  co_await std::move(registering);
}

// AccountDeleted returns before anything is cleared; the other kinds of sign-out wait here until
// the watch and the stored keys are gone.
QCoro::Task<> SessionSecurityService::onSigningOut(const MemberSigningOut& event) {
  if (event.kind == SignOutKind::AccountDeleted) co_return;
  auto clearing = clearLocal();
  co_await std::move(clearing);
}

SessionSecurityService::~SessionSecurityService() = default;

std::shared_ptr<platform::SecureStore> SessionSecurityService::keys() const {
  if (m_keys) return m_keys;
  return PluginRegistry::instance().tryGet<platform::SecureStore>();
}

std::shared_ptr<platform::auth::Auth> SessionSecurityService::auth() const {
  if (m_auth) return m_auth;
  return PluginRegistry::instance().tryGet<platform::auth::Auth>();
}

// Tokens are compared only for equality and their parts are not read back here; the two draws tell
// apart tokens made in the same microsecond.
QString SessionSecurityService::newToken() {
  auto* random = QRandomGenerator::global();
  constexpr quint32 kBound = 1u << 30;
  return QStringLiteral("%1-%2-%3")
      .arg(clock().nowMicros())
      .arg(random->bounded(kBound))
      .arg(random->bounded(kBound));
}

QCoro::Task<> SessionSecurityService::registerLogin(QString uid) {
  const auto store = keys();
  if (!store) co_return;
  const QString token = newToken();
  // Set before the remote write: a watch still active from an earlier sign-in may report this
  // token at once, and checkRemote must recognise it as our own.
  m_localToken = token;
  try {
    // The merge leaves the other fields of the member document as they are. The secure store
    // follows only after this write succeeds.
    auto write = memberDocument(uid).set(MapValue{{QString::fromLatin1(kActiveTokenField), token}},
                                         SetOptions::merged());
    co_await std::move(write);
    auto keepUid = store->write(QString::fromLatin1(kTokenUidKey), uid);
    co_await std::move(keepUid);
    auto keepToken = store->write(QString::fromLatin1(kTokenKey), token);
    co_await std::move(keepToken);
  } catch (const Error&) {
    qWarning().noquote() << "SessionSecurity: token register failed:"
                         << describeException(std::current_exception());
    // A later registerLogin may have put its own token here during the awaits; only the token of
    // this failed attempt is dropped.
    if (m_localToken == token) m_localToken.reset();
    co_return;
  }
  co_await startMonitoring(uid);
}

QCoro::Task<> SessionSecurityService::startMonitoring(QString uid) {
  const auto store = keys();
  if (!store) co_return;
  m_watch.cancel();
  const std::optional<QString> storedUid = co_await store->read(QString::fromLatin1(kTokenUidKey));
  const std::optional<QString> storedToken = co_await store->read(QString::fromLatin1(kTokenKey));
  // A stored uid of "a" with a call for "b" ends here, with the old watch already cancelled and no
  // new one started. An absent uid compares unequal too.
  if (storedUid != uid || !storedToken || storedToken->isEmpty()) co_return;
  m_localToken = storedToken;

  const AliveFlag::Guard alive = m_alive.guard();
  const DocumentReference document = memberDocument(uid);
  try {
    auto read = withTimeout(document.get(), kInitialCheckLimit);
    const DocumentSnapshot snapshot = co_await std::move(read);
    // The service may have been destroyed during the read, so the guard is tested before members
    // are touched.
    if (!alive) co_return;
    checkRemote(uid, remoteTokenOf(snapshot));
  } catch (const Error&) {
    if (!alive) co_return;
    qWarning().noquote() << "SessionSecurity: initial token check failed:"
                         << describeException(std::current_exception());
  }
  // Reached also after a failed first read, so the listener can still deliver the token later. It
  // holds its own copy of the guard and of the uid.
  m_watch = document.snapshots(
      [this, alive, uid](const DocumentSnapshot& snapshot) {
        if (alive) checkRemote(uid, remoteTokenOf(snapshot));
      },
      [](const Error& error) {
        qWarning().noquote() << "SessionSecurity: token listener:" << error.message();
      });
}

QCoro::Task<> SessionSecurityService::stopMonitoring() {
  m_watch.cancel();
  m_localToken.reset();
  m_handling = false;
  co_return;
}

QCoro::Task<> SessionSecurityService::clearLocal() {
  co_await stopMonitoring();
  const auto store = keys();
  if (!store) co_return;
  // The uid goes first: without it startMonitoring refuses, even if removing the token then fails.
  auto dropUid = store->remove(QString::fromLatin1(kTokenUidKey));
  co_await std::move(dropUid);
  auto dropToken = store->remove(QString::fromLatin1(kTokenKey));
  co_await std::move(dropToken);
}

void SessionSecurityService::checkRemote(const QString& uid, const std::optional<QString>& remote) {
  // With a local token "17-3-9", a remote "17-3-9" is our own write and ends here, while "18-5-2"
  // goes on. While m_handling is set, further snapshots do not start a second hook.
  if (m_handling || !remote || remote->isEmpty() || !m_localToken || *remote == *m_localToken)
    return;
  const auto client = auth();
  // Guards against a snapshot that belongs to a member who is no longer the current user.
  if (!client || !client->currentUser() || client->currentUser()->uid != uid) return;
  m_handling = true;
  qInfo().noquote() << "SessionSecurity: remote login detected for" << uid;
  if (!onRemoteLoginDetected) {
    m_handling = false;
    return;
  }
  const AliveFlag::Guard alive = m_alive.guard();
  // The lambda captures nothing on purpose: its closure dies at the end of this statement, while
  // parameters are kept in the coroutine frame until the hook ends.
  [](SessionSecurityService* self, AliveFlag::Guard alive, QCoro::Task<> hook) -> QCoro::Task<> {
    try {
      co_await std::move(hook);
    } catch (const Error&) {
      qWarning().noquote() << "SessionSecurity: remote login handling failed:"
                           << describeException(std::current_exception());
    }
    if (alive) self->m_handling = false;
  }(this, alive, onRemoteLoginDetected(uid));
}

}  // namespace mrv
