/*
 * Carries account requests from the caller's thread to a worker thread and brings back their
 * results. Every public method ends in run, which queues a job that builds an Accounts over the
 * worker's database and calls one of its methods. Requests that depend on the time read the clock
 * on the calling side and hand the value to the job. Signing in and reauthenticating take steps
 * before that job, in a fixed order: wait out the delay for wrong passwords, let the provider's
 * verifier prepare, then read the time and check the credential.
 */
#include "backend/embedded_auth.h"

#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"
#include "engine/clock.h"

namespace mrv::backend {

using platform::auth::AuthCredential;
using platform::auth::IdToken;
using platform::auth::PhoneCodeSent;
using platform::auth::ProfileUpdate;
using platform::auth::Session;
using platform::auth::User;

// The options serve twice: prepareOutside looks up verifiers in them on the calling side, and run
// copies them into its jobs.
EmbeddedAuth::EmbeddedAuth(QString file, Accounts::Options options)
    : m_options(std::move(options)),
      m_worker(std::make_unique<SerialWorker>(std::move(file), &Accounts::setUpSchema)) {}

EmbeddedAuth::~EmbeddedAuth() = default;

template <class T>
QCoro::Task<T> EmbeddedAuth::run(std::function<T(Accounts&)> work) {
  // The job holds its own copy of the options and owns the work, because it runs on the worker
  // thread and must not reach back into this object.
  auto job = m_worker->run<T>([options = m_options, work = std::move(work)](SqliteFile& db) {
    // A new Accounts is made for each job, so nothing kept in that object carries over to the next
    // request. What must last belongs in the database.
    Accounts accounts(db, options);
    return work(accounts);
  });
  co_return co_await std::move(job);
}

QCoro::Task<Session> EmbeddedAuth::createUserWithEmail(QString email, QString password) {
  // Read before the job is queued, so time spent behind other jobs does not shift the moment the
  // request counts as made.
  const qint64 now = clock().nowMicros();
  // The lambda captures by value, so the worker gets copies of the strings and the caller's may go
  // away.
  return run<Session>([=](Accounts& a) { return a.createUserWithEmail(email, password, now); });
}

// Takes the credential by reference, which holds because signIn and reauthenticate keep it in
// their own coroutine frames while they await this.
QCoro::Task<> EmbeddedAuth::slowPasswordGuesses(const AuthCredential& credential) {
  if (credential.providerId != QLatin1String(platform::auth::kPasswordProvider)) co_return;
  const qint64 now = clock().nowMicros();
  // Capturing by value copies the credential itself although it is a reference here, so the worker
  // never reads the caller's object.
  auto asking =
      run<qint64>([=](Accounts& a) { return a.passwordAttemptDelayMillis(credential.email, now); });
  const qint64 delay = co_await std::move(asking);
  // An answer of 0 skips the sleep. An answer of 2000 suspends this request for 2000 ms on the
  // clock, while the worker stays free for other jobs.
  if (delay > 0) {
    auto waiting = clock().sleep(Millis(delay));
    co_await std::move(waiting);
  }
}

QCoro::Task<> EmbeddedAuth::prepareOutside(const AuthCredential& credential) {
  const auto verifier = m_options.verifiers.value(credential.providerId);
  if (!verifier) co_return;  // not an outside provider, or one that cannot sign in here
  // Runs outside the worker's queue, so a slow fetch of keys does not hold up other account
  // requests.
  auto preparing = verifier->prepare(credential);
  co_await std::move(preparing);
}

QCoro::Task<Session> EmbeddedAuth::signIn(AuthCredential credential) {
  auto slowing = slowPasswordGuesses(credential);
  co_await std::move(slowing);
  auto preparing = prepareOutside(credential);
  co_await std::move(preparing);
  // Read only after both waits, so the credential is checked against the present. A request made
  // at second 10 that slept for 2 seconds is judged at second 12, not 10.
  const qint64 now = clock().nowMicros();
  auto signing = run<Session>([=](Accounts& a) { return a.signIn(credential, now); });
  co_return co_await std::move(signing);
}

QCoro::Task<TemporarySignIn> EmbeddedAuth::issueTemporaryPassword(QString providerId,
                                                                  VerifiedIdentity identity) {
  const qint64 now = clock().nowMicros();
  return run<TemporarySignIn>(
      [=](Accounts& a) { return a.issueTemporaryPassword(providerId, identity, now); });
}

QCoro::Task<std::optional<User>> EmbeddedAuth::resume(QString session) {
  return run<std::optional<User>>([=](Accounts& a) { return a.resume(session); });
}

QCoro::Task<> EmbeddedAuth::signOut(QString session) {
  return run<void>([=](Accounts& a) { a.signOut(session); });
}

QCoro::Task<User> EmbeddedAuth::reload(QString session) {
  return run<User>([=](Accounts& a) { return a.reload(session); });
}

QCoro::Task<User> EmbeddedAuth::reauthenticate(QString session, AuthCredential credential) {
  auto slowing = slowPasswordGuesses(credential);
  co_await std::move(slowing);
  auto preparing = prepareOutside(credential);
  co_await std::move(preparing);
  // As in signIn, the time is taken after the waits. Reading it earlier would check the credential
  // against a moment already past.
  const qint64 now = clock().nowMicros();
  auto checking =
      run<User>([=](Accounts& a) { return a.reauthenticate(session, credential, now); });
  co_return co_await std::move(checking);
}

QCoro::Task<User> EmbeddedAuth::link(QString session, AuthCredential credential) {
  auto preparing = prepareOutside(credential);
  co_await std::move(preparing);
  // Preparing may take a while, so the time is read once it has ended.
  const qint64 now = clock().nowMicros();
  auto linking = run<User>([=](Accounts& a) { return a.link(session, credential, now); });
  co_return co_await std::move(linking);
}

QCoro::Task<User> EmbeddedAuth::unlink(QString session, QString providerId) {
  return run<User>([=](Accounts& a) { return a.unlink(session, providerId); });
}

QCoro::Task<User> EmbeddedAuth::updateProfile(QString session, ProfileUpdate update) {
  return run<User>([=](Accounts& a) { return a.updateProfile(session, update); });
}

QCoro::Task<User> EmbeddedAuth::updatePassword(QString session, QString newPassword) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.updatePassword(session, newPassword, now); });
}

QCoro::Task<User> EmbeddedAuth::updatePhoneNumber(QString session, AuthCredential phoneCredential) {
  const qint64 now = clock().nowMicros();
  return run<User>([=](Accounts& a) { return a.updatePhoneNumber(session, phoneCredential, now); });
}

QCoro::Task<> EmbeddedAuth::deleteUser(QString session) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.deleteUser(session, now); });
}

QCoro::Task<IdToken> EmbeddedAuth::getIdToken(QString session) {
  const qint64 now = clock().nowMicros();
  return run<IdToken>([=](Accounts& a) { return a.getIdToken(session, now); });
}

QCoro::Task<QString> EmbeddedAuth::verifyIdToken(QString idToken) {
  const qint64 now = clock().nowMicros();
  return run<QString>([=](Accounts& a) { return a.verifyIdToken(idToken, now); });
}

// FileStore does not come through here: it calls Accounts::callerUid itself, on its own worker's
// connection.
QCoro::Task<QString> EmbeddedAuth::callerUid(platform::Caller caller) {
  const qint64 now = clock().nowMicros();
  return run<QString>([=](Accounts& a) { return a.callerUid(caller, now); });
}

QCoro::Task<> EmbeddedAuth::sendEmailVerification(QString session, QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.sendEmailVerification(session, language, now); });
}

QCoro::Task<> EmbeddedAuth::verifyBeforeUpdateEmail(QString session, QString newEmail,
                                                    QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>(
      [=](Accounts& a) { a.verifyBeforeUpdateEmail(session, newEmail, language, now); });
}

QCoro::Task<> EmbeddedAuth::sendPasswordResetEmail(QString email, QString language) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.sendPasswordResetEmail(email, language, now); });
}

QCoro::Task<PhoneCodeSent> EmbeddedAuth::sendPhoneCode(QString phoneNumber, QString resendToken,
                                                       QString language) {
  const qint64 now = clock().nowMicros();
  return run<PhoneCodeSent>(
      [=](Accounts& a) { return a.sendPhoneCode(phoneNumber, resendToken, language, now); });
}

QCoro::Task<> EmbeddedAuth::applyActionCode(QString code) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.applyActionCode(code, now); });
}

QCoro::Task<> EmbeddedAuth::confirmPasswordReset(QString code, QString newPassword) {
  const qint64 now = clock().nowMicros();
  return run<void>([=](Accounts& a) { a.confirmPasswordReset(code, newPassword, now); });
}

}  // namespace mrv::backend
