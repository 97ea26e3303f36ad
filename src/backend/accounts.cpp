/*
 * Keeps the accounts, their sign-in providers and their sessions in SQLite tables, and decides who
 * may sign in or change what. A credential is first turned into a uid, by checkPassword(),
 * redeemPhoneCode() or verifyOutside(), and startSession() then hands out a session token for it.
 * Later calls bring that token, requireSession() maps it back to the uid, and most changes end by
 * reading the account afresh with user(). Times come in as microseconds and are stored as
 * milliseconds. The tables must exist before anything else is called.
 */
#include "backend/accounts.h"

#include "backend/account_values.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::auth::AuthCredential;
using platform::auth::IdToken;
using platform::auth::ProfileUpdate;
using platform::auth::Session;
using platform::auth::User;
using platform::auth::UserInfo;

using namespace account_values;

namespace {

// email and phone are UNIQUE but may be NULL, and SQLite lets many rows hold NULL; a missing
// address must therefore be stored as NULL, not as an empty text. An account has at most one row
// per provider, and a provider identity belongs to at most one account. No foreign keys tie the
// tables together, so the code itself removes dependent rows. IF NOT EXISTS makes a second run
// harmless, but it also means that a column added here does not reach a table that exists already.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS auth_accounts(
  uid TEXT PRIMARY KEY,
  email TEXT UNIQUE,
  email_verified INTEGER NOT NULL DEFAULT 0,
  password_hash TEXT,
  phone TEXT UNIQUE,
  display_name TEXT NOT NULL DEFAULT '',
  photo_url TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_sign_in_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_providers(
  uid TEXT NOT NULL,
  provider_id TEXT NOT NULL,
  provider_uid TEXT NOT NULL,
  email TEXT NOT NULL DEFAULT '',
  display_name TEXT NOT NULL DEFAULT '',
  photo_url TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(uid, provider_id),
  UNIQUE(provider_id, provider_uid));
CREATE TABLE IF NOT EXISTS auth_sessions(
  token_hash TEXT PRIMARY KEY,
  uid TEXT NOT NULL,
  signed_in_at INTEGER NOT NULL,
  id_token_hash TEXT,
  id_token_expires_at INTEGER);
CREATE INDEX IF NOT EXISTS auth_sessions_uid ON auth_sessions(uid);
CREATE INDEX IF NOT EXISTS auth_sessions_id_token ON auth_sessions(id_token_hash);
CREATE TABLE IF NOT EXISTS auth_phone_codes(
  verification_id TEXT PRIMARY KEY,
  phone TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  resend_token TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS auth_phone_requests(phone TEXT NOT NULL, requested_at INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS auth_phone_requests_phone ON auth_phone_requests(phone, requested_at);
CREATE TABLE IF NOT EXISTS auth_action_codes(
  code_hash TEXT PRIMARY KEY,
  mode TEXT NOT NULL,
  uid TEXT NOT NULL,
  email TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_password_failures(
  uid TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  last_failure_at INTEGER NOT NULL,
  locked_until INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS auth_one_time_passwords(
  uid TEXT PRIMARY KEY,
  password_hash TEXT NOT NULL,
  expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_outbox(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  created_at INTEGER NOT NULL,
  channel TEXT NOT NULL,
  recipient TEXT NOT NULL,
  language TEXT NOT NULL,
  body TEXT NOT NULL);
)sql";

// Shared by requireUnlocked(), which meets a lock already set, and checkPassword(), which has just
// set one, so that both report it alike.
Error accountLocked() {
  return fail(errc::kTooManyRequests,
              QStringLiteral("too many wrong passwords: sign-in to this account is blocked for a "
                             "while; reset the password or try again later"));
}

}  // namespace

// Opens a file of its own and creates the tables. m_file refers to the object m_ownFile holds, and
// members are initialised in the order the class declares them, so m_ownFile has to be declared
// first.
Accounts::Accounts(const QString& file, Options options)
    : m_ownFile(std::make_unique<SqliteFile>(file)),
      m_file(*m_ownFile),
      m_options(std::move(options)) {
  setUpSchema(m_file);
}

// Works on a database that belongs to the caller, which must outlive this object. It creates no
// tables: setUpSchema() has to have run on that database.
Accounts::Accounts(SqliteFile& db, Options options) : m_file(db), m_options(std::move(options)) {}

void Accounts::setUpSchema(SqliteFile& db) {
  db.exec(kSchema);
}

// ---- sessions ----

Accounts::SessionRow Accounts::requireSession(const QString& session) {
  // Only the hash of a token is stored, so the given token is hashed for the lookup. There is no
  // age limit here: a session lasts until its row is deleted, by signing out, a password change or
  // reset, or the deletion of the account.
  auto q = m_file.prepare("SELECT uid, signed_in_at FROM auth_sessions WHERE token_hash = ?1");
  q.bind(1, sha256Hex(session));
  if (session.isEmpty() || !q.step()) {
    throw fail(errc::kUserTokenExpired, QStringLiteral("the sign-in has ended; sign in again"));
  }
  return SessionRow{q.text(0), q.integer(1)};
}

// Guards the sensitive changes. The age counts from signed_in_at, which startSession() sets and
// reauthenticate() renews, so a member who is refused here can reauthenticate and go on with the
// same session.
Accounts::SessionRow Accounts::requireRecentSession(const QString& session, qint64 nowMicros) {
  SessionRow row = requireSession(session);
  if (millis(nowMicros) - row.signedInAtMillis > kRecentLoginMillis) {
    throw fail(errc::kRequiresRecentLogin,
               QStringLiteral("this change needs a recent sign-in; sign in again first"));
  }
  return row;
}

// The account row must exist already, as user() throws without it. Callers that create the account
// do so in the same transaction, so that account and first session appear together.
Session Accounts::startSession(const QString& uid, bool isNewUser, qint64 nowMillis) {
  const QString token = randomHex(32);
  m_file.prepare("INSERT INTO auth_sessions(token_hash, uid, signed_in_at) VALUES(?1, ?2, ?3)")
      .bind(1, sha256Hex(token))
      .bind(2, uid)
      .bind(3, nowMillis)
      .run();
  // Written before user() reads the account, so the returned session shows this sign-in and not
  // the one before.
  m_file.prepare("UPDATE auth_accounts SET last_sign_in_at = ?2 WHERE uid = ?1")
      .bind(1, uid)
      .bind(2, nowMillis)
      .run();
  return Session{token, user(uid), isNewUser};
}

// Turns only an ended session into an empty result. Other errors pass through, among them
// kUserNotFound for a session whose account is missing.
std::optional<User> Accounts::resume(const QString& session) {
  try {
    return user(requireSession(session).uid);
  } catch (const Error& e) {
    if (e.code() == QLatin1String(errc::kUserTokenExpired)) return std::nullopt;
    throw;
  }
}

// A token that is unknown or already signed out matches no row and is no error. The session's ID
// token is in the same row and ends with it.
void Accounts::signOut(const QString& session) {
  m_file.prepare("DELETE FROM auth_sessions WHERE token_hash = ?1")
      .bind(1, sha256Hex(session))
      .run();
}

// ---- accounts ----

std::optional<Accounts::Account> Accounts::accountBy(By key, const QString& value) {
  // Compares the value exactly as stored, so callers normalise an address first. NULL columns come
  // back as empty strings, which is why other methods test passwordHash with isEmpty().
  auto q = m_file.prepare(key == By::Email ? "SELECT uid, email, email_verified, password_hash, "
                                             "phone FROM auth_accounts WHERE email = ?1"
                                           : "SELECT uid, email, email_verified, password_hash, "
                                             "phone FROM auth_accounts WHERE phone = ?1");
  q.bind(1, value);
  if (!q.step()) return std::nullopt;
  return Account{q.text(0), q.isNull(1) ? QString() : q.text(1), q.integer(2) != 0,
                 q.isNull(3) ? QString() : q.text(3), q.isNull(4) ? QString() : q.text(4)};
}

bool Accounts::hasAccountWithEmail(const QString& email) {
  return accountBy(By::Email, normalEmail(email)).has_value();
}

bool Accounts::hasAccountWithPhone(const QString& phoneNumber) {
  return accountBy(By::Phone, phoneNumber.trimmed()).has_value();
}

// Expects a normalised address. The account with the given uid may hold it already; for a new
// account the uid is empty, which equals no stored one, so any holder counts as taken.
void Accounts::requireEmailFree(const QString& email, const QString& uid) {
  const auto holder = accountBy(By::Email, email);
  if (holder && holder->uid != uid) {
    throw fail(errc::kEmailAlreadyInUse,
               QStringLiteral("the e-mail address is already used by another account"));
  }
}

// Finds the account a provider identity signs in. The UNIQUE pair in auth_providers means there is
// at most one.
std::optional<QString> Accounts::uidOfProvider(const QString& providerId,
                                               const QString& providerUid) {
  auto q =
      m_file.prepare("SELECT uid FROM auth_providers WHERE provider_id = ?1 AND provider_uid = ?2");
  q.bind(1, providerId).bind(2, providerUid);
  if (!q.step()) return std::nullopt;
  return q.text(0);
}

// Builds the full picture of an account from its own row and its provider rows, and throws
// kUserNotFound if the account row is missing.
User Accounts::user(const QString& uid) {
  auto q = m_file.prepare(
      "SELECT email, email_verified, phone, display_name, photo_url, created_at, last_sign_in_at "
      "FROM auth_accounts WHERE uid = ?1");
  q.bind(1, uid);
  if (!q.step())
    throw fail(errc::kUserNotFound, QStringLiteral("there is no account for this sign-in"));
  User u;
  u.uid = uid;
  u.email = q.isNull(0) ? QString() : q.text(0);
  u.emailVerified = q.integer(1) != 0;
  u.phoneNumber = q.isNull(2) ? QString() : q.text(2);
  u.displayName = q.text(3);
  u.photoUrl = q.text(4);
  u.createdAtMillis = q.integer(5);
  u.lastSignInAtMillis = q.integer(6);
  // Sorted by rowid, so providers appear in the order they were added. A row that addProvider()
  // replaces gets a new rowid and moves to the end.
  auto p = m_file.prepare(
      "SELECT provider_id, provider_uid, email, display_name, photo_url FROM auth_providers WHERE "
      "uid = ?1 "
      "ORDER BY rowid");
  p.bind(1, uid);
  while (p.step()) {
    UserInfo info;
    info.providerId = p.text(0);
    info.uid = p.text(1);
    info.email = p.text(2);
    info.displayName = p.text(3);
    info.photoUrl = p.text(4);
    // The phone provider uses the number itself as provider_uid, so it is shown as the phone
    // number too.
    if (info.providerId == QLatin1String(platform::auth::kPhoneProvider))
      info.phoneNumber = info.uid;
    u.providerData.append(info);
  }
  return u;
}

// REPLACE removes whatever row stands in the way: the account's earlier row for this provider, but
// also another account's row with the same identity. Callers must therefore make sure beforehand
// that nobody else holds the identity.
void Accounts::addProvider(const QString& uid, const QString& providerId,
                           const QString& providerUid, const QString& email,
                           const QString& displayName, const QString& photoUrl) {
  m_file
      .prepare(
          "INSERT OR REPLACE INTO auth_providers(uid, provider_id, provider_uid, email, "
          "display_name, photo_url) "
          "VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
      .bind(1, uid)
      .bind(2, providerId)
      .bind(3, providerUid)
      .bind(4, email)
      .bind(5, displayName)
      .bind(6, photoUrl)
      .run();
}

Session Accounts::createUserWithEmail(const QString& rawEmail, const QString& password,
                                      qint64 nowMicros) {
  const QString email = normalEmail(rawEmail);
  checkEmail(email);
  checkNewPassword(password);
  // Spares the slow hashing when the address is plainly taken already.
  requireEmailFree(email, {});
  const QString hash = hashPassword(password, m_options.hashCost);  // outside the write lock: slow
  Session session;
  m_file.transaction([&] {
    // Asked a second time because another sign-up may have taken the address while the password
    // was being hashed.
    requireEmailFree(email, {});
    const QString uid = randomUid();
    const qint64 now = millis(nowMicros);
    m_file
        .prepare(
            "INSERT INTO auth_accounts(uid, email, password_hash, created_at, last_sign_in_at) "
            "VALUES(?1, ?2, ?3, ?4, ?4)")
        .bind(1, uid)
        .bind(2, email)
        .bind(3, hash)
        .bind(4, now)
        .run();
    // The password provider has the address as its provider_uid, so it must stay equal to the
    // account's e-mail.
    addProvider(uid, QLatin1String(platform::auth::kPasswordProvider), email, email, {}, {});
    session = startSession(uid, true, now);
  });
  return session;
}

// Below kFreePasswordFailures there is no wait. From there on the wait after the last failure
// doubles: 1 second at exactly that count, then 2, 4, 8 and so on up to kMaxPasswordDelayMillis.
// Zero means that an attempt may be made at once.
qint64 Accounts::PasswordFailures::nextAttemptAtMillis() const {
  if (count < kFreePasswordFailures) return 0;
  // Limited to 30 because a shift by the full width of the type is undefined; 1000 shifted by 30
  // is about 1.07 trillion and still fits in 64 bits.
  const int doublings = std::min(count - kFreePasswordFailures, 30);
  return lastAtMillis + std::min(qint64(1000) << doublings, kMaxPasswordDelayMillis);
}

// Throws while a lock is running, otherwise returns the failures that still count; an account
// without any gets zeros.
Accounts::PasswordFailures Accounts::requireUnlocked(const QString& uid, qint64 nowMillis) {
  auto q = m_file.prepare(
      "SELECT failures, last_failure_at, locked_until FROM auth_password_failures WHERE uid = ?1");
  q.bind(1, uid);
  if (!q.step()) return {};
  const PasswordFailures failures{int(q.integer(0)), q.integer(1), q.integer(2)};
  if (failures.lockedUntilMillis > nowMillis) throw accountLocked();
  // A lock time above zero that got past the line before has run out, so the count starts anew
  // instead of locking again at the next mistake. Old failures are forgotten in the same way. The
  // row itself stays until a later failure overwrites it or a reset deletes it.
  const bool forgotten = failures.lockedUntilMillis > 0 ||
                         nowMillis - failures.lastAtMillis > kPasswordFailureMemoryMillis;
  return forgotten ? PasswordFailures{} : failures;
}

// Tells how long to wait before checkPassword() will look at a password, without counting as an
// attempt. A locked account throws here as it does there.
qint64 Accounts::passwordAttemptDelayMillis(const QString& email, qint64 nowMicros) {
  const auto account = accountBy(By::Email, normalEmail(email));
  if (!account) return 0;  // the check itself says what is wrong
  const qint64 now = millis(nowMicros);
  // With no wait due, nextAttemptAtMillis() is 0 and the difference is far below zero; max turns
  // that into 0. A next attempt at 12,000 with now at 10,500 gives 1,500.
  return std::max<qint64>(0, requireUnlocked(account->uid, now).nextAttemptAtMillis() - now);
}

// Gives the uid of the account if the password is right, and otherwise records the failure and
// throws. Both signIn() and reauthenticate() use it, so wrong passwords from either add to the
// same count.
QString Accounts::checkPassword(const QString& rawEmail, const QString& password,
                                qint64 nowMicros) {
  const QString email = normalEmail(rawEmail);
  checkEmail(email);
  const auto account = accountBy(By::Email, email);
  if (!account)
    throw fail(errc::kUserNotFound, QStringLiteral("there is no account with this e-mail address"));
  const qint64 now = millis(nowMicros);
  const PasswordFailures failures = requireUnlocked(account->uid, now);
  // Refused before the password is looked at, so an attempt made too early neither succeeds nor
  // adds to the count.
  if (now < failures.nextAttemptAtMillis()) {
    throw fail(errc::kTooManyRequests,
               QStringLiteral("too many wrong passwords: wait a little before the next attempt"));
  }
  // Accounts made by phone or another provider have no password hash; for them only a one-time
  // password can match.
  const bool own =
      !account->passwordHash.isEmpty() && verifyPassword(password, account->passwordHash);
  // The one-time password is tried only if the member's own did not match, so signing in with the
  // own password does not spend it.
  if (own || redeemOneTimePassword(account->uid, password, now)) {
    if (failures.count > 0) {
      m_file.prepare("DELETE FROM auth_password_failures WHERE uid = ?1")
          .bind(1, account->uid)
          .run();
    }
    return account->uid;
  }
  // Committed on its own, so the failure counts although the caller then fails.
  const int count = failures.count + 1;
  // The failure that reaches the limit sets the lock and already reports it. After forgotten
  // failures the count starts from 0, so the next wrong password is stored as 1 with no lock.
  const bool locks = count >= kPasswordFailuresToLock;
  m_file
      .prepare(
          "INSERT OR REPLACE INTO auth_password_failures(uid, failures, last_failure_at, "
          "locked_until) VALUES(?1, ?2, ?3, ?4)")
      .bind(1, account->uid)
      .bind(2, qint64(count))
      .bind(3, now)
      .bind(4, locks ? now + kPasswordLockMillis : qint64(0))
      .run();
  if (locks) throw accountLocked();
  throw fail(errc::kWrongPassword, QStringLiteral("the password is wrong"));
}

// Gives the phone number a code was sent to, and spends the code. Inside the transaction the
// outcome is only noted in error; it is thrown afterwards, so that the deletion or the raised
// attempt count is committed first.
QString Accounts::redeemPhoneCode(const QString& verificationId, const QString& smsCode,
                                  qint64 nowMillis) {
  // Committed on its own, so a wrong attempt counts even though the caller then fails.
  const char* error = nullptr;
  QString phone;
  m_file.transaction([&] {
    auto q = m_file.prepare(
        "SELECT phone, code_hash, created_at, attempts FROM auth_phone_codes WHERE verification_id "
        "= ?1");
    q.bind(1, verificationId);
    // An id is unknown when it was never issued, was used, was replaced by a resend, or was
    // dropped after too many wrong tries.
    if (verificationId.isEmpty() || !q.step()) {
      error = errc::kInvalidVerificationId;
      return;
    }
    phone = q.text(0);
    const QString codeHash = q.text(1);
    const qint64 createdAt = q.integer(2);
    const qint64 attempts = q.integer(3);
    // Called on success, on expiry and on the last wrong try. The columns were copied out before,
    // as the row is gone after it.
    auto drop = [&] {
      m_file.prepare("DELETE FROM auth_phone_codes WHERE verification_id = ?1")
          .bind(1, verificationId)
          .run();
    };
    // Age is judged before the code, so even the right code is refused once it is too old, and a
    // wrong one then reports the expiry.
    if (nowMillis - createdAt > kPhoneCodeLifetimeMillis) {
      drop();
      error = errc::kSessionExpired;
    } else if (sha256Hex(smsCode) != codeHash) {
      // attempts holds the earlier wrong tries, so this one is added before comparing. If the
      // limit were 3, two wrong tries would be counted in the row and the third would delete it;
      // the right code would then fail as an unknown id.
      if (attempts + 1 >= kPhoneCodeAttempts) {
        drop();  // guessing stops here: a new code has to be requested
      } else {
        m_file
            .prepare(
                "UPDATE auth_phone_codes SET attempts = attempts + 1 WHERE verification_id = ?1")
            .bind(1, verificationId)
            .run();
      }
      error = errc::kInvalidVerificationCode;
    } else {
      drop();
    }
  });
  if (error == errc::kInvalidVerificationId) {
    throw fail(error,
               QStringLiteral("the verification id is unknown or was replaced by a newer code"));
  }
  if (error == errc::kSessionExpired)
    throw fail(error, QStringLiteral("the SMS code has expired; ask for a new one"));
  if (error) throw fail(error, QStringLiteral("the SMS code is wrong"));
  return phone;
}

// The co_return makes this a coroutine that finishes without doing anything. verifyOutside() calls
// verify() only and does not wait for this.
QCoro::Task<> IdentityVerifier::prepare(AuthCredential) const {
  co_return;
}

// Asks the verifier registered for the provider who the credential stands for. It writes nothing,
// so its callers run it before their transaction starts.
VerifiedIdentity Accounts::verifyOutside(const AuthCredential& credential, qint64 nowMicros) {
  const auto verifier = m_options.verifiers.value(credential.providerId);
  if (!verifier) {
    throw fail(errc::kOperationNotAllowed,
               QStringLiteral("sign-in with %1 is not available on this backend")
                   .arg(credential.providerId));
  }
  VerifiedIdentity identity = verifier->verify(credential, nowMicros);
  // An identity that carries a hashed nonce must be matched by the raw nonce of the credential.
  // This ties the token to the sign-in that asked for it, so a token obtained elsewhere does not
  // fit.
  if (!identity.hashedNonce.isEmpty()) {
    if (credential.rawNonce.isEmpty() || sha256Hex(credential.rawNonce) != identity.hashedNonce) {
      throw fail(errc::kMissingOrInvalidNonce,
                 QStringLiteral("the nonce does not match the identity token"));
    }
  }
  if (identity.providerUid.isEmpty())
    throw fail(errc::kInvalidCredential, QStringLiteral("the credential names nobody"));
  // Normalised like the stored addresses, since it is compared with auth_accounts and may be saved
  // there.
  identity.email = normalEmail(identity.email);
  return identity;
}

// Password sign-in needs an existing account, whereas a phone number or provider identity seen for
// the first time creates one. In each case the credential is checked before the transaction that
// starts the session, so counted failures and spent codes stay as they are if that part fails.
Session Accounts::signIn(const AuthCredential& credential, qint64 nowMicros) {
  const qint64 now = millis(nowMicros);
  const QString& provider = credential.providerId;
  if (provider == QLatin1String(platform::auth::kPasswordProvider)) {
    const QString uid = checkPassword(credential.email, credential.password, nowMicros);
    Session session;
    m_file.transaction([&] { session = startSession(uid, false, now); });
    return session;
  }
  if (provider == QLatin1String(platform::auth::kPhoneProvider)) {
    const QString phone = redeemPhoneCode(credential.verificationId, credential.smsCode, now);
    Session session;
    m_file.transaction([&] {
      // Looked up inside the transaction, so that the check and the creation of a new account
      // cannot be split by another sign-in with the same number.
      if (const auto account = accountBy(By::Phone, phone)) {
        session = startSession(account->uid, false, now);
        return;
      }
      const QString uid = randomUid();
      m_file
          .prepare(
              "INSERT INTO auth_accounts(uid, phone, created_at, last_sign_in_at) VALUES(?1, ?2, "
              "?3, ?3)")
          .bind(1, uid)
          .bind(2, phone)
          .bind(3, now)
          .run();
      addProvider(uid, QLatin1String(platform::auth::kPhoneProvider), phone, {}, {}, {});
      session = startSession(uid, true, now);
    });
    return session;
  }
  const VerifiedIdentity identity = verifyOutside(credential, nowMicros);
  Session session;
  m_file.transaction([&] {
    // The provider's own id decides, not the address: a member who changed the address at the
    // provider still reaches the same account.
    if (const auto known = uidOfProvider(provider, identity.providerUid)) {
      session = startSession(*known, false, now);
      return;
    }
    // The same address is not proof enough to join the two. The member signs in the way the
    // account knows and then adds this provider with link().
    if (!identity.email.isEmpty() && accountBy(By::Email, identity.email)) {
      throw fail(errc::kAccountExistsWithDifferentCredential,
                 QStringLiteral("an account with this e-mail address signs in another way"));
    }
    const QString uid = randomUid();
    auto insert = m_file.prepare(
        "INSERT INTO auth_accounts(uid, email, email_verified, display_name, photo_url, "
        "created_at, last_sign_in_at) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?6)");
    insert.bind(1, uid);
    // An empty text would count as a value for the UNIQUE column, so only one account without an
    // address could exist.
    if (identity.email.isEmpty()) {
      insert.bindNull(2);
    } else {
      insert.bind(2, identity.email);
    }
    insert.bind(3, qint64(identity.emailVerified ? 1 : 0))
        .bind(4, identity.displayName)
        .bind(5, identity.photoUrl)
        .bind(6, now)
        .run();
    addProvider(uid, provider, identity.providerUid, identity.email, identity.displayName,
                identity.photoUrl);
    session = startSession(uid, true, now);
  });
  return session;
}

// Gives an identity an address and a one-time password that signIn() accepts as a password
// credential. Nothing here proves the identity beyond its not being empty, so the caller must have
// verified it. An identity seen for the first time gets an account. Each account has one such
// password, and issuing another replaces it.
TemporarySignIn Accounts::issueTemporaryPassword(const QString& providerId,
                                                 const VerifiedIdentity& identity,
                                                 qint64 nowMicros) {
  if (identity.providerUid.isEmpty())
    throw fail(errc::kInvalidCredential, QStringLiteral("the identity names nobody"));
  const qint64 now = millis(nowMicros);
  TemporarySignIn result;
  result.password = randomHex(32);
  // Hashed before the transaction, as elsewhere, to keep the write lock short.
  const QString hash = hashPassword(result.password, m_options.hashCost);
  m_file.transaction([&] {
    if (const auto known = uidOfProvider(providerId, identity.providerUid)) {
      result.uid = *known;
      // May be empty, if the account came from a provider without an address; it is filled in
      // below.
      result.email = user(result.uid).email;
    } else {
      result.uid = randomUid();
      result.isNewUser = true;
      m_file
          .prepare(
              "INSERT INTO auth_accounts(uid, display_name, photo_url, created_at, "
              "last_sign_in_at) VALUES(?1, ?2, ?3, ?4, ?4)")
          .bind(1, result.uid)
          .bind(2, identity.displayName)
          .bind(3, identity.photoUrl)
          .bind(4, now)
          .run();
      // The provider row is stored without an address, as is the new account until the next step
      // gives it one.
      addProvider(result.uid, providerId, identity.providerUid, {}, identity.displayName,
                  identity.photoUrl);
    }
    // checkPassword() finds accounts by address, so one is made up where there is none. Provider
    // "github.com" and uid "Ab1" give "github-com-ab1@" and the domain. Lower case is needed
    // because normalEmail() lowers what the client sends back. An address the account already has
    // is kept.
    if (result.email.isEmpty()) {
      result.email = QStringLiteral("%1-%2@%3")
                         .arg(QString(providerId).replace(QLatin1Char('.'), QLatin1Char('-')),
                              result.uid, QLatin1String(kTemporaryEmailDomain))
                         .toLower();
      // The address is the service's own, not a mailbox: there is nothing to verify.
      m_file.prepare("UPDATE auth_accounts SET email = ?2, email_verified = 1 WHERE uid = ?1")
          .bind(1, result.uid)
          .bind(2, result.email)
          .run();
    }
    // Kept apart from the member's own password, which it must never replace: an account that
    // also has a password of its own keeps it.
    m_file
        .prepare(
            "INSERT OR REPLACE INTO auth_one_time_passwords(uid, password_hash, expires_at) "
            "VALUES(?1, ?2, ?3)")
        .bind(1, result.uid)
        .bind(2, hash)
        .bind(3, now + kOneTimePasswordLifetimeMillis)
        .run();
  });
  return result;
}

// Called by checkPassword() once the member's own password did not match. Without a stored
// one-time password it simply says no.
bool Accounts::redeemOneTimePassword(const QString& uid, const QString& password,
                                     qint64 nowMillis) {
  auto q = m_file.prepare(
      "SELECT password_hash, expires_at FROM auth_one_time_passwords WHERE uid = ?1");
  q.bind(1, uid);
  if (!q.step()) return false;
  // At the very millisecond of expiry the password is stale. The test comes first, so a stale one
  // is not put through the slow verification.
  const bool live = nowMillis < q.integer(1);
  const bool matches = live && verifyPassword(password, q.text(0));
  // Spent when used; dropped when stale. A wrong guess leaves it for the sign-in it was made for.
  if (matches || !live) {
    m_file.prepare("DELETE FROM auth_one_time_passwords WHERE uid = ?1").bind(1, uid).run();
  }
  return matches;
}

User Accounts::reload(const QString& session) {
  return user(requireSession(session).uid);
}

// Proves again who is behind a session that goes on, and renews its sign-in time. Unlike signIn(),
// it does not create an account for an unknown phone number or identity.
User Accounts::reauthenticate(const QString& session, const AuthCredential& credential,
                              qint64 nowMicros) {
  const SessionRow row = requireSession(session);
  const qint64 now = millis(nowMicros);
  QString uid;
  const QString& provider = credential.providerId;
  if (provider == QLatin1String(platform::auth::kPasswordProvider)) {
    uid = checkPassword(credential.email, credential.password, nowMicros);
  } else if (provider == QLatin1String(platform::auth::kPhoneProvider)) {
    const QString phone = redeemPhoneCode(credential.verificationId, credential.smsCode, now);
    const auto account = accountBy(By::Phone, phone);
    if (!account)
      throw fail(errc::kUserNotFound, QStringLiteral("there is no account with this phone number"));
    uid = account->uid;
  } else {
    const VerifiedIdentity identity = verifyOutside(credential, nowMicros);
    const auto known = uidOfProvider(provider, identity.providerUid);
    if (!known)
      throw fail(errc::kUserNotFound, QStringLiteral("there is no account for this credential"));
    uid = *known;
  }
  // The credential was valid, but for someone else. An SMS code or one-time password used for it
  // is spent by now.
  if (uid != row.uid) {
    throw fail(errc::kUserMismatch, QStringLiteral("the credential belongs to another account"));
  }
  // This is what lets requireRecentSession() accept the session again; the token itself stays the
  // same.
  m_file.prepare("UPDATE auth_sessions SET signed_in_at = ?2 WHERE token_hash = ?1")
      .bind(1, sha256Hex(session))
      .bind(2, now)
      .run();
  m_file.prepare("UPDATE auth_accounts SET last_sign_in_at = ?2 WHERE uid = ?1")
      .bind(1, uid)
      .bind(2, now)
      .run();
  return user(uid);
}

// Adds another way to sign in to the session's account. A provider that is already linked has to
// be unlinked first, and an identity that belongs to another account is refused.
User Accounts::link(const QString& session, const AuthCredential& credential, qint64 nowMicros) {
  const QString uid = requireSession(session).uid;
  const qint64 now = millis(nowMicros);
  const QString& provider = credential.providerId;
  const User current = user(uid);
  const bool password = provider == QLatin1String(platform::auth::kPasswordProvider);
  // The address and password are judged before "already linked": a client that must unlink its
  // old password first learns whether the new one would be taken while it still has the old one.
  if (password) {
    checkEmail(normalEmail(credential.email));
    checkNewPassword(credential.password);
    requireEmailFree(normalEmail(credential.email), uid);
  }
  // Comes before the SMS code is redeemed or the verifier asked, so a refusal here does not use up
  // the code.
  if (current.hasProvider(provider)) {
    throw fail(errc::kProviderAlreadyLinked,
               QStringLiteral("this account already signs in with %1").arg(provider));
  }
  if (password) {
    const QString email = normalEmail(credential.email);
    const QString hash = hashPassword(credential.password, m_options.hashCost);
    m_file.transaction([&] {
      // Repeated because the address may have been taken during the hashing. In the UPDATE below,
      // the CASE sees the old address although the same statement replaces it, since SQL reads the
      // row as it was before the change. IS also copes with an account whose address is NULL.
      requireEmailFree(email, uid);
      // A new address is unverified; the same address keeps its state.
      m_file
          .prepare(
              "UPDATE auth_accounts SET password_hash = ?2, "
              "email_verified = CASE WHEN email IS ?3 THEN email_verified ELSE 0 END, email = ?3 "
              "WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, hash)
          .bind(3, email)
          .run();
      addProvider(uid, provider, email, email, {}, {});
    });
    return user(uid);
  }
  if (provider == QLatin1String(platform::auth::kPhoneProvider)) {
    // The code is spent even if the number turns out to belong to another account.
    const QString phone = redeemPhoneCode(credential.verificationId, credential.smsCode, now);
    m_file.transaction([&] {
      // Must come before addProvider(), whose REPLACE would otherwise take the row away from the
      // other account.
      const auto holder = accountBy(By::Phone, phone);
      if (holder && holder->uid != uid) {
        throw fail(errc::kCredentialAlreadyInUse,
                   QStringLiteral("the phone number is already used by another account"));
      }
      m_file.prepare("UPDATE auth_accounts SET phone = ?2 WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, phone)
          .run();
      addProvider(uid, provider, phone, {}, {}, {});
    });
    return user(uid);
  }
  const VerifiedIdentity identity = verifyOutside(credential, nowMicros);
  m_file.transaction([&] {
    const auto holder = uidOfProvider(provider, identity.providerUid);
    if (holder && *holder != uid) {
      throw fail(errc::kCredentialAlreadyInUse,
                 QStringLiteral("this credential already signs in another account"));
    }
    // Only the provider row gets the address, name and picture; the account's own fields stay as
    // the member has them.
    addProvider(uid, provider, identity.providerUid, identity.email, identity.displayName,
                identity.photoUrl);
  });
  return user(uid);
}

// Removes a way to sign in together with the account fields that belong to it. Running sessions
// are not ended.
User Accounts::unlink(const QString& session, const QString& providerId) {
  const QString uid = requireSession(session).uid;
  m_file.transaction([&] {
    m_file.prepare("DELETE FROM auth_providers WHERE uid = ?1 AND provider_id = ?2")
        .bind(1, uid)
        .bind(2, providerId)
        .run();
    // Read straight after the DELETE, as the next statement would change the number. Zero means
    // that the provider was not linked.
    if (m_file.changes() == 0) {
      throw fail(errc::kNoSuchProvider,
                 QStringLiteral("this account does not sign in with %1").arg(providerId));
    }
    // The address is the login name of the password provider, so it goes along with the hash and
    // is free for another account. For other providers there is nothing in auth_accounts to clear.
    if (providerId == QLatin1String(platform::auth::kPasswordProvider)) {
      m_file
          .prepare(
              "UPDATE auth_accounts SET password_hash = NULL, email = NULL, email_verified = 0 "
              "WHERE uid = ?1")
          .bind(1, uid)
          .run();
    } else if (providerId == QLatin1String(platform::auth::kPhoneProvider)) {
      m_file.prepare("UPDATE auth_accounts SET phone = NULL WHERE uid = ?1").bind(1, uid).run();
    }
  });
  return user(uid);
}

// A field that is not set stays as it is, while one set to an empty text clears the value. The
// copies in auth_providers are left alone.
User Accounts::updateProfile(const QString& session, const ProfileUpdate& update) {
  const QString uid = requireSession(session).uid;
  m_file.transaction([&] {
    if (update.displayName) {
      m_file.prepare("UPDATE auth_accounts SET display_name = ?2 WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, *update.displayName)
          .run();
    }
    if (update.photoUrl) {
      m_file.prepare("UPDATE auth_accounts SET photo_url = ?2 WHERE uid = ?1")
          .bind(1, uid)
          .bind(2, *update.photoUrl)
          .run();
    }
  });
  return user(uid);
}

// Needs a recent sign-in, so a session left open for long is not enough to set a new password. The
// checks and the slow hashing come before the transaction.
User Accounts::updatePassword(const QString& session, const QString& newPassword,
                              qint64 nowMicros) {
  const QString uid = requireRecentSession(session, nowMicros).uid;
  checkNewPassword(newPassword);
  const QString hash = hashPassword(newPassword, m_options.hashCost);
  m_file.transaction([&] {
    m_file.prepare("UPDATE auth_accounts SET password_hash = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, hash)
        .run();
    // Other sign-ins of the account end with the old password; this one goes on.
    m_file.prepare("DELETE FROM auth_sessions WHERE uid = ?1 AND token_hash <> ?2")
        .bind(1, uid)
        .bind(2, sha256Hex(session))
        .run();
  });
  return user(uid);
}

// Sets or replaces the number, where link() refuses if a phone provider exists. The SMS code shows
// that the member holds the new number.
User Accounts::updatePhoneNumber(const QString& session, const AuthCredential& credential,
                                 qint64 nowMicros) {
  const QString uid = requireSession(session).uid;
  const QString phone =
      redeemPhoneCode(credential.verificationId, credential.smsCode, millis(nowMicros));
  m_file.transaction([&] {
    // The account's own number passes, so confirming it again is allowed.
    const auto holder = accountBy(By::Phone, phone);
    if (holder && holder->uid != uid) {
      throw fail(errc::kPhoneNumberAlreadyExists,
                 QStringLiteral("the phone number is already used by another account"));
    }
    m_file.prepare("UPDATE auth_accounts SET phone = ?2 WHERE uid = ?1")
        .bind(1, uid)
        .bind(2, phone)
        .run();
    // Replaces the account's earlier phone row, so the old number no longer stands as a provider
    // identity.
    addProvider(uid, QLatin1String(platform::auth::kPhoneProvider), phone, {}, {}, {});
  });
  return user(uid);
}

// Needs a recent sign-in, as it cannot be undone. One transaction covers the deletions, so no
// session or provider row is left pointing at an account that is gone. The session used for the
// call ends too, and action links still on their way stop working.
void Accounts::deleteUser(const QString& session, qint64 nowMicros) {
  const QString uid = requireRecentSession(session, nowMicros).uid;
  m_file.transaction([&] {
    for (const char* sql :
         {"DELETE FROM auth_providers WHERE uid = ?1", "DELETE FROM auth_sessions WHERE uid = ?1",
          "DELETE FROM auth_action_codes WHERE uid = ?1",
          "DELETE FROM auth_one_time_passwords WHERE uid = ?1",
          "DELETE FROM auth_accounts WHERE uid = ?1"}) {
      m_file.prepare(sql).bind(1, uid).run();
    }
  });
}

// Hands out a short-lived token that stands for the session in other calls. A session has room for
// one, so a new token overwrites the earlier one, which stops working at once.
IdToken Accounts::getIdToken(const QString& session, qint64 nowMicros) {
  requireSession(session);
  const QString token = randomHex(32);
  const qint64 expiresAt = millis(nowMicros) + kIdTokenLifetimeMillis;
  m_file
      .prepare(
          "UPDATE auth_sessions SET id_token_hash = ?2, id_token_expires_at = ?3 WHERE token_hash "
          "= ?1")
      .bind(1, sha256Hex(session))
      .bind(2, sha256Hex(token))
      .bind(3, expiresAt)
      .run();
  return IdToken{token, expiresAt};
}

// Finds the session that holds the token and gives its uid. Since the token is part of the session
// row, it also ends early when the session is deleted.
QString Accounts::verifyIdToken(const QString& idToken, qint64 nowMicros) {
  auto q =
      m_file.prepare("SELECT uid, id_token_expires_at FROM auth_sessions WHERE id_token_hash = ?1");
  q.bind(1, sha256Hex(idToken));
  // The order matters: the expiry can be read only after step() found a row. A token that expires
  // at 5,000 is refused at 5,000.
  if (idToken.isEmpty() || !q.step() || q.integer(1) <= millis(nowMicros)) {
    throw fail(errc::kInvalidUserToken, QStringLiteral("the ID token is not valid"));
  }
  return q.text(0);
}

// A caller without a token is anonymous and gets an empty uid, not an error, so whoever needs a
// signed-in member must test for that. A token that is given but not valid is an error, reported
// as kUnauthenticated.
QString Accounts::callerUid(const platform::Caller& caller, qint64 nowMicros) {
  if (caller.idToken.isEmpty()) return {};
  try {
    return verifyIdToken(caller.idToken, nowMicros);
  } catch (const Error& e) {
    if (e.code() != QLatin1String(errc::kInvalidUserToken)) throw;
    throw fail(errc::kUnauthenticated,
               QStringLiteral("the caller's ID token is not valid; sign in again"));
  }
}

}  // namespace mrv::backend
