/*
 * Reacts to the session's sign-in and sign-out steps. The sign-in step checks the member document,
 * searches the store for a free id and arms a timer; when that fires, a background task claims the
 * id through the backend. The search reserves nothing, so the claim decides, and a claim lost to
 * another member leads to a new search. Sign-out and closing cancel the timer.
 */
#include "app/services/public_id_service.h"

#include <QRegularExpression>

#include "app/services/user_service.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

// A shorter id counts as missing: "ab" is replaced, "abc" is kept.
constexpr int kMinPublicIdLength = 3;
constexpr int kPublicIdBaseLength = 6;

}  // namespace

PublicIdService::PublicIdService(UserService& session,
                                 std::shared_ptr<platform::functions::CallableFunctions> functions)
    : m_session(session), m_functions(std::move(functions)) {
  m_signedInStep = session.signedInSteps().add(
      [this](const MemberSignedIn& event) { return assignIfNeeded(event); });
  m_signingOutStep = session.signingOutSteps().add(
      [this](const MemberSigningOut& event) { return cancelPending(event); });
}

void PublicIdService::onClose() {
  m_publicIdTimer.cancel();
}

std::shared_ptr<platform::functions::CallableFunctions> PublicIdService::functions() const {
  if (m_functions) return m_functions;
  return PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
}

// Stops a write whose timer has not fired yet. A claim already running goes on; claimFree looks at
// the session again before it retries.
QCoro::Task<> PublicIdService::cancelPending(const MemberSigningOut& event) {
  // An account deletion leaves a pending write alone; it finds no member document to write to.
  if (event.kind != SignOutKind::AccountDeleted) m_publicIdTimer.cancel();
  co_return;
}

// "J.Doe" becomes "jdoe" and then "jdoe00"; a name without Latin letters or digits becomes
// "000000". Longer names are not cut.
QString PublicIdService::publicIdBase(const QString& username) {
  static const QRegularExpression kOther(QStringLiteral("[^a-zA-Z0-9]"));
  QString base = QString(username).remove(kOther).toLower();
  if (base.size() < kPublicIdBaseLength) base = base.leftJustified(kPublicIdBaseLength, u'0');
  return base;
}

QCoro::Task<QString> PublicIdService::freePublicId(QString username) {
  const QString base = publicIdBase(username);
  QString candidate = base;
  for (int suffix = 1;; ++suffix) {
    auto query = models::personsRef().wherePublicId({.isEqualTo = candidate}).limit(1).get();
    const auto taken = co_await std::move(query);
    if (taken.isEmpty()) co_return candidate;
    // The number is added to the base, not to the last candidate: "anna00", "anna001", "anna002".
    // Each candidate costs one query.
    candidate = base + QString::number(suffix);
  }
}

QCoro::Task<> PublicIdService::claim(
    std::shared_ptr<platform::functions::CallableFunctions> functions, QString id) {
  if (!functions) {
    throw Error(QString::fromLatin1(errc::kUnavailable),
                QStringLiteral("no server-side steps to give a public id"));
  }
  auto call = functions->call(QStringLiteral("actionSetPublicId"),
                              QVariantMap{{QStringLiteral("public_id"), id}});
  co_await std::move(call);
}

QCoro::Task<> PublicIdService::assignIfNeeded(const MemberSignedIn& event) {
  // The event is read before the first co_await, so nothing depends on the reference after a
  // suspension.
  const std::optional<models::Person> loaded = event.document.data();
  const bool needsPublicId =
      !loaded || loaded->publicId.size() < kMinPublicIdLength || loaded->publicId == event.uid;
  if (!needsPublicId || !m_session.current() || !functions()) co_return;
  const QString username = m_session.current()->username;
  auto find = freePublicId(username);
  const QString candidate = co_await std::move(find);
  // The sign-in step ends once the timer is armed; it waits for neither the delay nor the claim.
  m_publicIdTimer = clock().singleShot(kPublicIdDelay, [this, username, candidate] {
    // A member who signed out meanwhile has no document to write it to.
    if (!m_session.reference()) return;
    m_background.track(claimFree(username, candidate), QStringLiteral("public id write failed:"));
  });
}

// A candidate found free may be taken by another member before the claim; the next free one is
// tried then.
QCoro::Task<> PublicIdService::claimFree(QString username, QString candidate) {
  for (int attempt = 1;; ++attempt) {
    try {
      auto claiming = claim(functions(), candidate);
      co_await std::move(claiming);
      co_return;
    } catch (const Error& error) {
      // Other errors end the task at once. With five attempts a fifth refusal is thrown on, after
      // four new searches.
      if (error.code() != QLatin1String(errc::kAlreadyExists) || attempt >= kClaimAttempts) throw;
    }
    // The retry stands after the handler because C++ allows no co_await inside a catch block. The
    // member may have signed out during the claim.
    if (!m_session.reference()) co_return;
    auto find = freePublicId(username);
    candidate = co_await std::move(find);
  }
}

}  // namespace mrv
