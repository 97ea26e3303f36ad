// The messages the account service sends, to the backend's outbox: e-mail links with their action
// codes, SMS codes, and what redeeming a code does.
#include "backend/accounts.h"

#include "backend/account_values.h"

namespace mrv::backend {

using namespace account_values;
using platform::auth::PhoneCodeSent;
using platform::auth::User;

// Queues one message in auth_outbox and delivers nothing itself. sendActionLink() and
// sendPhoneCode() call it inside their transaction, so the message is committed together with the
// code it carries.
void Accounts::send(const QString& channel, const QString& recipient, const QString& language,
                    const QString& body, qint64 nowMillis) {
  m_file
      .prepare(
          "INSERT INTO auth_outbox(created_at, channel, recipient, language, body) VALUES(?1, ?2, "
          "?3, ?4, ?5)")
      .bind(1, nowMillis)
      .bind(2, channel)
      .bind(3, recipient)
      .bind(4, language)
      .bind(5, body)
      .run();
}

// Stores only the SHA-256 hash of the new code, so the returned text is the plain code's one way
// into a message. takeActionCode() hashes what it receives in the same way to find the row; the
// two have to change together.
QString Accounts::newActionCode(const QString& mode, const QString& uid, const QString& email,
                                qint64 nowMillis) {
  QString actionCode = randomHex(24);
  m_file
      .prepare(
          "INSERT INTO auth_action_codes(code_hash, mode, uid, email, created_at) VALUES(?1, ?2, "
          "?3, ?4, ?5)")
      .bind(1, sha256Hex(actionCode))
      .bind(2, mode)
      .bind(3, uid)
      .bind(4, email)
      .bind(5, nowMillis)
      .run();
  return actionCode;
}

// The text needs a %1, which the link replaces. Code and message share one transaction, so a link
// does not go out without its stored code, nor a code stay behind without its message.
void Accounts::sendActionLink(const QString& mode, const QString& uid, const QString& email,
                              const QString& language, const QString& text, qint64 nowMillis) {
  m_file.transaction([&] {
    const QString actionCode = newActionCode(mode, uid, email, nowMillis);
    send(QStringLiteral("email"), email, language, text.arg(actionLink(mode, actionCode, language)),
         nowMillis);
  });
}

// Looks the code up and deletes it before judging its age, so an expired link is spent as well:
// the first try reports kExpiredActionCode, a second one kInvalidActionCode.
Accounts::ActionCode Accounts::takeActionCode(const QString& actionCode, qint64 nowMillis) {
  // Spent in a commit of its own: a link works once, even when what it asks for then fails.
  std::optional<ActionCode> found;
  qint64 createdAt = 0;
  m_file.transaction([&] {
    auto q = m_file.prepare(
        "SELECT mode, uid, email, created_at FROM auth_action_codes WHERE code_hash = ?1");
    q.bind(1, sha256Hex(actionCode));
    // Returning here leaves found empty, which becomes the error after the transaction. The empty
    // test comes first, so an empty code does not even run the query.
    if (actionCode.isEmpty() || !q.step()) return;
    found = ActionCode{q.text(0), q.text(1), q.text(2)};
    createdAt = q.integer(3);
    m_file.prepare("DELETE FROM auth_action_codes WHERE code_hash = ?1")
        .bind(1, sha256Hex(actionCode))
        .run();
  });
  if (!found)
    throw fail(errc::kInvalidActionCode,
               QStringLiteral("the link is not valid or was used already"));
  // A code exactly as old as the lifetime still passes; one millisecond more and it is refused.
  if (nowMillis - createdAt > kActionCodeLifetimeMillis) {
    throw fail(errc::kExpiredActionCode, QStringLiteral("the link has expired"));
  }
  return *found;
}

// The address is read from the account, not given by the caller, and is stored with the code so
// that applyActionCode() can compare it with the one the account has by then.
void Accounts::sendEmailVerification(const QString& session, const QString& language,
                                     qint64 nowMicros) {
  const User u = user(requireSession(session).uid);
  // Accounts made by phone, or by a provider that gave no address, have none to verify.
  if (u.email.isEmpty())
    throw fail(errc::kInvalidEmail, QStringLiteral("the account has no e-mail address"));
  sendActionLink(QLatin1String(kModeVerifyEmail), u.uid, u.email, language,
                 QStringLiteral("Verify your e-mail address for Marovine: %1"), millis(nowMicros));
}

// Changes nothing on the account yet: the new address waits in the action code, and
// applyActionCode() writes it when the link is used.
void Accounts::verifyBeforeUpdateEmail(const QString& session, const QString& rawEmail,
                                       const QString& language, qint64 nowMicros) {
  const QString uid = requireRecentSession(session, nowMicros).uid;
  const QString email = normalEmail(rawEmail);
  checkEmail(email);
  // An early answer for the member. The address can still be taken before the link is used, so
  // applyActionCode() asks again. Passing the uid lets the account's own address through.
  requireEmailFree(email, uid);
  sendActionLink(QLatin1String(kModeChangeEmail), uid, email, language,
                 QStringLiteral("Confirm the new e-mail address of your Marovine account: %1"),
                 millis(nowMicros));
}

void Accounts::sendPasswordResetEmail(const QString& rawEmail, const QString& language,
                                      qint64 nowMicros) {
  const QString email = normalEmail(rawEmail);
  checkEmail(email);
  const auto account = accountBy(By::Email, email);
  if (!account)
    throw fail(errc::kUserNotFound, QStringLiteral("there is no account with this e-mail address"));
  sendActionLink(QLatin1String(kModeResetPassword), account->uid, email, language,
                 QStringLiteral("Reset the password of your Marovine account: %1"),
                 millis(nowMicros));
}

// Counts the requests for the number, logs this one, then stores a new code and queues its SMS,
// all in one transaction. The caller gets the verification id to redeem the code with, and a token
// with which to ask for a replacement.
PhoneCodeSent Accounts::sendPhoneCode(const QString& phone, const QString& resendToken,
                                      const QString& language, qint64 nowMicros) {
  checkPhone(phone);
  const qint64 now = millis(nowMicros);
  PhoneCodeSent sent;
  // Set inside the transaction and turned into an error only after it, so that the lambda returns
  // normally and the pruning of old requests is committed.
  bool limited = false;
  m_file.transaction([&] {
    // Drops what has left the one-hour window, for all numbers and not just this one. At now =
    // 5,000,000 the limit is 1,400,000, and a request made at exactly that time no longer counts.
    // The count below relies on this and has no time condition of its own.
    m_file.prepare("DELETE FROM auth_phone_requests WHERE requested_at <= ?1")
        .bind(1, now - kHourMillis)
        .run();
    auto count = m_file.prepare("SELECT COUNT(*) FROM auth_phone_requests WHERE phone = ?1");
    count.bind(1, phone);
    count.step();
    // A refused request is not logged, so asking again while blocked does not prolong the block.
    if (count.integer(0) >= kPhoneCodesPerHour) {
      limited = true;
      return;
    }
    m_file.prepare("INSERT INTO auth_phone_requests(phone, requested_at) VALUES(?1, ?2)")
        .bind(1, phone)
        .bind(2, now)
        .run();
    // The phone is part of the match, so a token removes codes of its own number only. A token
    // that matches nothing is no error: the new code is made all the same.
    if (!resendToken.isEmpty()) {
      // A resend replaces the earlier code: only the newest one signs in.
      m_file.prepare("DELETE FROM auth_phone_codes WHERE phone = ?1 AND resend_token = ?2")
          .bind(1, phone)
          .bind(2, sha256Hex(resendToken))
          .run();
    }
    // The SMS code and the resend token are stored as hashes, while the verification id is stored
    // as it is, being the key redeemPhoneCode() looks up.
    const QString smsCode = randomDigits(6);
    sent.verificationId = randomHex(24);
    sent.resendToken = randomHex(16);
    m_file
        .prepare(
            "INSERT INTO auth_phone_codes(verification_id, phone, code_hash, resend_token, "
            "created_at) "
            "VALUES(?1, ?2, ?3, ?4, ?5)")
        .bind(1, sent.verificationId)
        .bind(2, phone)
        .bind(3, sha256Hex(smsCode))
        .bind(4, sha256Hex(sent.resendToken))
        .bind(5, now)
        .run();
    send(QStringLiteral("sms"), phone, language,
         QStringLiteral("%1 is your Marovine verification code.").arg(smsCode), now);
  });
  if (limited) {
    throw fail(errc::kTooManyRequests,
               QStringLiteral("too many codes were asked for this number; try again later"));
  }
  return sent;
}

// Handles the links that verify or change an address. The code is spent before the transaction
// starts, so a refusal below means that a new link has to be requested.
void Accounts::applyActionCode(const QString& actionCode, qint64 nowMicros) {
  const ActionCode found = takeActionCode(actionCode, millis(nowMicros));
  const auto invalid = [] {
    return fail(errc::kInvalidActionCode, QStringLiteral("the link is not valid any more"));
  };
  m_file.transaction([&] {
    if (found.mode == QLatin1String(kModeVerifyEmail)) {
      // Only the address the link was sent to; a changed address needs its own link.
      m_file.prepare("UPDATE auth_accounts SET email_verified = 1 WHERE uid = ?1 AND email = ?2")
          .bind(1, found.uid)
          .bind(2, found.email)
          .run();
      // No row matched: the account is gone or has another address now. SQLite counts matched rows
      // even when the value stays the same, so an address that is verified already does not end up
      // here.
      if (m_file.changes() == 0) throw invalid();
    } else if (found.mode == QLatin1String(kModeChangeEmail)) {
      // Asked again because another account may have taken the address since the link was sent.
      requireEmailFree(found.email, found.uid);
      m_file.prepare("UPDATE auth_accounts SET email = ?2, email_verified = 1 WHERE uid = ?1")
          .bind(1, found.uid)
          .bind(2, found.email)
          .run();
      if (m_file.changes() == 0) throw invalid();
      // For the password provider the address is also the provider_uid, so both columns follow the
      // change. An account without a password provider has no such row, and that is fine.
      m_file
          .prepare(
              "UPDATE auth_providers SET provider_uid = ?2, email = ?2 WHERE uid = ?1 AND "
              "provider_id = 'password'")
          .bind(1, found.uid)
          .bind(2, found.email)
          .run();
    } else {
      // Password reset codes land here too; they belong to confirmPasswordReset().
      throw invalid();
    }
  });
}

// Judges the new password before taking the code, so a password that is too short does not cost
// the member the link.
void Accounts::confirmPasswordReset(const QString& actionCode, const QString& newPassword,
                                    qint64 nowMicros) {
  checkNewPassword(newPassword);
  const ActionCode found = takeActionCode(actionCode, millis(nowMicros));
  if (found.mode != QLatin1String(kModeResetPassword)) {
    throw fail(errc::kInvalidActionCode, QStringLiteral("the link is not a password reset link"));
  }
  // Hashing is slow by design, so it is done before the transaction takes the write lock.
  const QString hash = hashPassword(newPassword, m_options.hashCost);
  m_file.transaction([&] {
    m_file.prepare("UPDATE auth_accounts SET password_hash = ?2 WHERE uid = ?1")
        .bind(1, found.uid)
        .bind(2, hash)
        .run();
    // changes() speaks of the latest statement, so it has to be read before the deletions below.
    if (m_file.changes() == 0)
      throw fail(errc::kUserNotFound, QStringLiteral("the account no longer exists"));
    // Whoever knew the old password is signed out everywhere, and the owner may sign in at once.
    m_file.prepare("DELETE FROM auth_sessions WHERE uid = ?1").bind(1, found.uid).run();
    m_file.prepare("DELETE FROM auth_password_failures WHERE uid = ?1").bind(1, found.uid).run();
  });
}

// Reads the whole outbox, oldest message first, since the ids grow with each insert. Reading
// removes nothing. The columns fill OutboxMessage by position, so the query and the struct must
// keep the same order.
QList<OutboxMessage> Accounts::outbox() {
  QList<OutboxMessage> messages;
  auto q = m_file.prepare(
      "SELECT id, created_at, channel, recipient, language, body FROM auth_outbox ORDER BY id");
  while (q.step()) {
    messages.append(
        OutboxMessage{q.integer(0), q.integer(1), q.text(2), q.text(3), q.text(4), q.text(5)});
  }
  return messages;
}

}  // namespace mrv::backend
