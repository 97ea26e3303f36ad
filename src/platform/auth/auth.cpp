/*
 * Keeps one signed-in session for the app and passes account operations to the backend under that
 * session's token. A successful sign-in goes through adopt, which writes the token to the session
 * file, replaces the user in memory and tells the listeners; operations on the account go through
 * onSession, which signs out locally when the backend says the session has ended. Listeners hear
 * nothing until the kept session is settled. Several coroutines hold a weak copy of m_alive across
 * an await, to learn whether the object still exists before touching its members.
 */
#include "platform/auth/auth.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "engine/async.h"
#include "engine/error.h"

namespace mrv::platform::auth {
namespace {
// A kept ID token is renewed this long before it expires, so a callee never sees it lapse.
constexpr qint64 kIdTokenMarginMillis = 5 * 60 * 1000;

Error noCurrentUser() {
  return Error(errc::kNoCurrentUser, QStringLiteral("no user is signed in"));
}
}  // namespace

Auth::Auth(std::shared_ptr<AuthBackend> backend, QString sessionFile)
    : m_backend(std::move(backend)), m_sessionFile(std::move(sessionFile)) {
  // QCoro tasks run at once up to their first suspension, so with no kept token m_ready is already
  // true when the constructor returns.
  spawn(resumeKeptSession(), QStringLiteral("auth: resume session"));
}

Auth::~Auth() = default;

QCoro::Task<> Auth::ready() const {
  return m_readyDone.task();
}

// Tells three answers apart: a user (adopt the kept token), no user (the session has ended) and an
// Error (unknown, so the file stays).
QCoro::Task<> Auth::resumeKeptSession() {
  std::weak_ptr<int> alive = m_alive;
  QString token;
  QFile file(m_sessionFile);
  if (file.open(QIODevice::ReadOnly)) token = QString::fromLatin1(file.readAll()).trimmed();
  std::optional<User> user;
  bool ended = false;
  if (!token.isEmpty()) {
    try {
      auto task = m_backend->resume(token);
      user = co_await std::move(task);
      ended = !user;
    } catch (const Error& e) {
      // The backend could not be asked: start signed out, but keep the session for the next run.
      qWarning().noquote() << "auth: could not resume the kept session:" << e.message();
    }
  }
  if (alive.expired()) co_return;
  // A sign-in made meanwhile wins over the kept session.
  if (m_session.isEmpty()) {
    if (user) {
      m_session = token;
      m_user = std::move(user);
    } else if (ended) {
      QFile::remove(m_sessionFile);
    }
  }
  // Set before completing and notifying: notify returns early while this is false, and resumed
  // waiters may ask isReady. Listeners added earlier get their first call here, also for a sign-in
  // made during the resume.
  m_ready = true;
  m_readyDone.complete();
  notify();
}

Subscription Auth::authStateChanges(UserListener listener) {
  return addListener(std::move(listener), true);
}

Subscription Auth::userChanges(UserListener listener) {
  return addListener(std::move(listener), false);
}

Subscription Auth::addListener(UserListener listener, bool stateOnly) {
  const quint64 id = m_nextListener++;
  m_listeners.insert(id, Listener{std::move(listener), stateOnly, std::nullopt, false});
  // Once ready, the callback runs inside this call, before the caller holds its Subscription.
  if (m_ready) tell(id);
  // The weak pointer lets a Subscription outlive this object; cancelling then does nothing.
  return Subscription([this, id, alive = std::weak_ptr<int>(m_alive)] {
    if (!alive.expired()) m_listeners.remove(id);
  });
}

void Auth::tell(quint64 id) {
  auto it = m_listeners.find(id);
  if (it == m_listeners.end()) return;
  const std::optional<QString> uid = m_user ? std::optional<QString>(m_user->uid) : std::nullopt;
  // After uid "a" was told, a profile change leaves the uid at "a" and is skipped, while a
  // sign-out makes it empty and is told. The told flag is needed because lastUid starts empty,
  // which would otherwise look like an already reported signed-out state.
  if (it->stateOnly && it->told && it->lastUid == uid) return;
  it->told = true;
  it->lastUid = uid;
  const UserListener callback = it->callback;  // it may cancel itself
  // Copied, since the callback may sign in or out and so replace m_user while it still reads its
  // argument. The iterator is not used after this point either, as the callback can change the
  // hash.
  const std::optional<User> user = m_user;
  callback(user);
}

void Auth::notify() {
  if (!m_ready) return;
  // keys() returns a separate list, so callbacks may add or remove listeners during the loop; tell
  // ignores an id that is gone.
  for (const quint64 id : m_listeners.keys()) tell(id);
}

// QSaveFile replaces the old file only on commit, so a failed write leaves it as it was. Failure
// is only logged: the sign-in still holds for this run.
void Auth::keepSession(const QString& token) const {
  QDir().mkpath(QFileInfo(m_sessionFile).absolutePath());
  QSaveFile file(m_sessionFile);
  // The token signs this profile in: readable by its owner only.
  if (!file.open(QIODevice::WriteOnly) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(token.toLatin1()) < 0 || !file.commit()) {
    qWarning().noquote() << "auth: could not keep the session in" << m_sessionFile;
  }
}

SignInResult Auth::adopt(const Session& session) {
  // Read before setUser overwrites it. The kept ID token is dropped next because it belongs to
  // this earlier session.
  const QString previous = m_session;
  m_idToken.reset();
  keepSession(session.token);
  setUser(session.user, session.token);
  // An equal token must not be signed out, as that would end the session just adopted.
  if (!previous.isEmpty() && previous != session.token) {
    spawn(m_backend->signOut(previous), QStringLiteral("auth: end the earlier session"));
  }
  return SignInResult{session.user, session.isNewUser};
}

// Both members are in place before notify, so listeners see a matching session and user. Signing
// in again to an unchanged account swaps the token without a notification.
void Auth::setUser(std::optional<User> user, const QString& session) {
  m_session = session;
  const bool changed = user != m_user;
  m_user = std::move(user);
  if (changed) notify();
}

void Auth::clearLocal() {
  m_idToken.reset();
  QFile::remove(m_sessionFile);
  setUser(std::nullopt, QString());
}

QString Auth::requireSession() const {
  if (m_session.isEmpty()) throw noCurrentUser();
  return m_session;
}

// Reads the token once at the start; with nobody signed in, the failure arrives through the task.
// Local state is cleared only if that token is still current: if a call on session A fails after a
// sign-in to B, B stays. The error reaches the caller either way.
template <class T>
QCoro::Task<T> Auth::onSession(std::function<QCoro::Task<T>(QString)> operation) {
  const QString session = requireSession();
  std::weak_ptr<int> alive = m_alive;
  try {
    // Tasks are made before they are awaited throughout: g++ 12 destroys temporaries of a
    // co_await expression twice.
    auto task = operation(session);
    co_return co_await std::move(task);
  } catch (const Error& e) {
    // The session ended elsewhere (signed out, password reset, account deleted): so does ours.
    if (e.code() == QLatin1String(errc::kUserTokenExpired) && !alive.expired() &&
        m_session == session)
      clearLocal();
    throw;
  }
}

// Ignores an answer for another account, so a call that finishes after a sign-out or account
// switch cannot bring the old user back.
void Auth::refresh(const User& user) {
  if (m_user && m_user->uid == user.uid) setUser(user, m_session);
}

QCoro::Task<SignInResult> Auth::createUserWithEmailAndPassword(QString email, QString password) {
  auto task = m_backend->createUserWithEmail(std::move(email), std::move(password));
  const Session session = co_await std::move(task);
  co_return adopt(session);
}

QCoro::Task<SignInResult> Auth::signInWithEmailAndPassword(QString email, QString password) {
  return signInWithCredential(AuthCredential::emailPassword(email, password));
}

QCoro::Task<SignInResult> Auth::signInWithCredential(AuthCredential credential) {
  auto task = m_backend->signIn(std::move(credential));
  const Session session = co_await std::move(task);
  // Reached only when the backend accepted the credential; a failed attempt leaves the present
  // session untouched.
  co_return adopt(session);
}

QCoro::Task<> Auth::signOut() {
  // Copied first because clearLocal empties m_session, and the backend still needs the token.
  const QString session = m_session;
  clearLocal();
  if (session.isEmpty()) co_return;
  try {
    auto task = m_backend->signOut(session);
    co_await std::move(task);
  } catch (const Error& e) {
    // Locally signed out all the same; the backend drops a session nobody uses.
    qWarning().noquote() << "auth: sign-out on the backend failed:" << e.message();
  }
}

QCoro::Task<> Auth::sendPasswordResetEmail(QString email) {
  return m_backend->sendPasswordResetEmail(std::move(email), m_language);
}

QCoro::Task<> Auth::applyActionCode(QString code) {
  return m_backend->applyActionCode(std::move(code));
}

QCoro::Task<> Auth::confirmPasswordReset(QString code, QString newPassword) {
  return m_backend->confirmPasswordReset(std::move(code), std::move(newPassword));
}

QCoro::Task<> Auth::verifyPhoneNumber(QString phoneNumber, std::chrono::milliseconds timeout,
                                      QString resendToken, PhoneVerificationCallbacks callbacks) {
  std::weak_ptr<int> alive = m_alive;
  PhoneCodeSent sent;
  try {
    auto task =
        m_backend->sendPhoneCode(std::move(phoneNumber), std::move(resendToken), m_language);
    sent = co_await std::move(task);
  } catch (const Error& e) {
    if (callbacks.verificationFailed) callbacks.verificationFailed(e);
    co_return;
  }
  if (alive.expired()) co_return;
  // Drops timers that have fired; those of earlier requests still running are kept.
  std::erase_if(m_phoneTimers, [](const Timer& t) { return !t.isActive(); });
  if (callbacks.codeAutoRetrievalTimeout) {
    m_phoneTimers.push_back(
        clock().singleShot(timeout, [onTimeout = callbacks.codeAutoRetrievalTimeout,
                                     id = sent.verificationId] { onTimeout(id); }));
  }
  // Comes last, so no member is touched after the callback has run.
  if (callbacks.codeSent) callbacks.codeSent(sent.verificationId, sent.resendToken);
}

// Adds to onSession that the returned account becomes the current user, which also notifies
// userChanges listeners if it differs.
QCoro::Task<User> Auth::userTask(std::function<QCoro::Task<User>(QString)> operation) {
  std::weak_ptr<int> alive = m_alive;
  auto task = onSession<User>(std::move(operation));
  const User user = co_await std::move(task);
  if (!alive.expired()) refresh(user);
  co_return user;
}

QCoro::Task<User> Auth::reload() {
  // The lambda holds the backend itself, not this object, as do the account operations below.
  return userTask([backend = m_backend](QString s) { return backend->reload(std::move(s)); });
}

QCoro::Task<> Auth::sendEmailVerification() {
  return onSession<void>([backend = m_backend, language = m_language](QString s) {
    return backend->sendEmailVerification(std::move(s), language);
  });
}

QCoro::Task<> Auth::verifyBeforeUpdateEmail(QString newEmail) {
  return onSession<void>([backend = m_backend, language = m_language, newEmail](QString s) {
    return backend->verifyBeforeUpdateEmail(std::move(s), newEmail, language);
  });
}

QCoro::Task<> Auth::updatePassword(QString newPassword) {
  auto task = userTask([backend = m_backend, newPassword](QString s) {
    return backend->updatePassword(std::move(s), newPassword);
  });
  // userTask has already applied the returned account, so it is dropped here.
  co_await std::move(task);
}

QCoro::Task<> Auth::updatePhoneNumber(AuthCredential phoneCredential) {
  auto task = userTask([backend = m_backend, phoneCredential](QString s) {
    return backend->updatePhoneNumber(std::move(s), phoneCredential);
  });
  co_await std::move(task);
}

QCoro::Task<> Auth::updateProfile(ProfileUpdate update) {
  auto task = userTask([backend = m_backend, update](QString s) {
    return backend->updateProfile(std::move(s), update);
  });
  co_await std::move(task);
}

QCoro::Task<User> Auth::reauthenticateWithCredential(AuthCredential credential) {
  return userTask([backend = m_backend, credential](QString s) {
    return backend->reauthenticate(std::move(s), credential);
  });
}

QCoro::Task<User> Auth::linkWithCredential(AuthCredential credential) {
  return userTask([backend = m_backend, credential](QString s) {
    return backend->link(std::move(s), credential);
  });
}

QCoro::Task<User> Auth::unlink(QString providerId) {
  return userTask([backend = m_backend, providerId](QString s) {
    return backend->unlink(std::move(s), providerId);
  });
}

QCoro::Task<> Auth::deleteUser() {
  const QString session = m_session;
  std::weak_ptr<int> alive = m_alive;
  auto task = onSession<void>(
      [backend = m_backend](QString s) { return backend->deleteUser(std::move(s)); });
  co_await std::move(task);
  // onSession clears only after an expired-session error, so a successful deletion clears here,
  // unless another sign-in has replaced the session.
  if (!alive.expired() && m_session == session) clearLocal();
}

QCoro::Task<QString> Auth::getIdToken(bool forceRefresh) {
  const QString session = requireSession();
  // With the five-minute margin, a token expiring at 3,600,000 ms is reused while the clock is
  // below 3,300,000 and fetched anew from then on.
  if (!forceRefresh && m_idToken &&
      m_idToken->expiresAtMillis - kIdTokenMarginMillis > clock().nowMillis()) {
    co_return QString(m_idToken->token);  // a copy: the task library moves from what it is given
  }
  // Even a forced refresh joins a fetch already running for the same session. The completer is
  // copied because m_refreshing may be reset before this caller resumes.
  if (m_refreshing && m_refreshing->session == session) {
    Completer<QString> inFlight = m_refreshing->done;
    co_return co_await inFlight;
  }
  std::weak_ptr<int> alive = m_alive;
  Completer<QString> done;
  m_refreshing = Refresh{session, done};
  std::exception_ptr failed;
  IdToken token;
  try {
    auto task = onSession<IdToken>(
        [backend = m_backend](QString s) { return backend->getIdToken(std::move(s)); });
    token = co_await std::move(task);
  } catch (...) {
    // Held until the shared state is tidied, which both outcomes need.
    failed = std::current_exception();
  }
  // Done before the waiters are released, so one that asks again does not join a finished fetch.
  // Both session checks matter after an account switch: a newer fetch must stay registered, and
  // the old account's token must not be kept.
  if (!alive.expired()) {
    if (m_refreshing && m_refreshing->session == session) m_refreshing.reset();
    if (!failed && m_session == session) m_idToken = token;
  }
  if (failed) {
    // Waiters receive the same exception as this caller.
    done.fail(failed);
    std::rethrow_exception(failed);
  }
  done.complete(token.token);
  co_return token.token;
}

}  // namespace mrv::platform::auth
