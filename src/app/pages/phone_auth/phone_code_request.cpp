/*
 * Asks the account service to verify a phone number and turns each outcome into a dismissed
 * overlay, a notice, a callback or a sign-in. requestPhoneCode hands the service four callbacks,
 * three of which carry the loading handle. Failures come by two paths: a refusal reaches
 * verificationFailed and is worded from its error code, while a thrown exception is caught around
 * the request and worded from its text. On both paths the text for an unreachable server takes
 * precedence. A number confirmed without a typed code goes on to signInConfirmed, which takes over
 * the overlay.
 */
#include "app/pages/phone_auth/phone_code_request.h"

#include <QDebug>
#include <chrono>

#include "app/i18n/translator.h"
#include "app/pages/email_auth/email_auth_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

constexpr std::chrono::seconds kAutoRetrievalTimeout{60};

void showError(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

// Exceptions that are not an engine Error give no text, which leaves the wording to the caller's
// fallback.
std::optional<QString> offlineTextOf(const std::exception& error) {
  const auto* failure = dynamic_cast<const Error*>(&error);
  return failure ? unreachableServerText(*failure) : std::nullopt;
}

// The credential is taken by value because the callback that starts this coroutine holds a mere
// reference, which need not last past the first suspension. The overlay stays up until
// completeSignIn has finished, and both ways out dismiss it.
QCoro::Task<> signInConfirmed(platform::auth::AuthCredential credential, int loading) {
  OverlayService& overlay = OverlayService::instance();
  try {
    auto signIn = PluginRegistry::instance().get<platform::auth::Auth>()->signInWithCredential(
        std::move(credential));
    const bool isNewUser = (co_await std::move(signIn)).isNewUser;
    // Inside the try, so a failure in this step also ends in the error notice and not in an
    // overlay left on screen.
    co_await completeSignIn(isNewUser);
  } catch (const std::exception& error) {
    qWarning().noquote()
        << QStringLiteral("❌ 自动验证登录失败: %1").arg(QString::fromUtf8(error.what()));
    overlay.dismissLoading(loading);
    showError(offlineTextOf(error).value_or(mrv::tr(QStringLiteral("unknownError"))));
    co_return;
  }
  overlay.dismissLoading(loading);
}

}  // namespace

// An unreachable server is tested before the code, so it wins even when the error carries a code
// listed below. The known codes return a fixed text and are not reported.
QString phoneVerificationFailureText(const Error& error) {
  if (std::optional<QString> offline = unreachableServerText(error)) return *offline;
  const QString& code = error.code();
  if (code == QLatin1String(errc::kInvalidPhoneNumber))
    return mrv::tr(QStringLiteral("invalidPhoneNumber"));
  // A wrong code and an unusable verification id share one text.
  if (code == QLatin1String(errc::kInvalidVerificationCode) ||
      code == QLatin1String(errc::kInvalidVerificationId)) {
    return mrv::tr(QStringLiteral("wrongOTP"));
  }
  if (code == QLatin1String(errc::kUserDisabled)) return mrv::tr(QStringLiteral("accountDisabled"));
  if (code == QLatin1String(errc::kTooManyRequests)) {
    return mrv::tr(QStringLiteral("tooManyRequestsTryLater"));
  }
  if (code == QLatin1String("invalid-app-credential"))
    return mrv::tr(QStringLiteral("invalidAppCredential"));
  // Reached by codes that matched nothing above, which keeps expected refusals out of the crash
  // reports.
  recordNonFatalError(
      QStringLiteral("phone verification failed: [%1] %2").arg(code, error.message()), {});
  // The detail after the colon is the error's message, or its code when the message is empty: code
  // "internal-error" without a message ends in ": internal-error".
  return mrv::tr(QStringLiteral("unknownError")) + QStringLiteral(": ") +
         (error.message().isEmpty() ? code : error.message());
}

// Matches case-sensitive parts of the text, and the order counts: "network timeout" contains both
// words and gets the network text.
QString phoneRequestFailureText(const QString& errorText) {
  if (errorText.contains(QLatin1String("network")))
    return mrv::tr(QStringLiteral("networkFailedCheckConnection"));
  if (errorText.contains(QLatin1String("timeout")))
    return mrv::tr(QStringLiteral("requestTimedOutRetry"));
  return mrv::tr(QStringLiteral("sendCodeFailed"));
}

QCoro::Task<> requestPhoneCode(QString e164, QString resendToken, int loading,
                               std::function<void(const QString&, const QString&)> codeSent) {
  OverlayService& overlay = OverlayService::instance();
  platform::auth::PhoneVerificationCallbacks callbacks;
  // The callbacks capture copies, never locals by reference, so they remain usable if the service
  // calls them after this coroutine has ended.
  callbacks.codeSent = [loading, codeSent](const QString& id, const QString& token) {
    OverlayService::instance().dismissLoading(loading);
    qDebug().noquote() << QStringLiteral("📱 验证码已发送: %1").arg(id);
    codeSent(id, token);
  };
  callbacks.verificationFailed = [loading](const Error& error) {
    OverlayService::instance().dismissLoading(loading);
    qWarning().noquote()
        << QStringLiteral("❌ 验证失败: %1 - %2").arg(error.code(), error.message());
    showError(phoneVerificationFailureText(error));
  };
  // The overlay is not dismissed here: its handle goes to signInConfirmed, so the wait stays
  // visible during the sign-in.
  callbacks.verificationCompleted = [loading](const platform::auth::AuthCredential& credential) {
    qDebug().noquote() << QStringLiteral("✅ 自动验证完成");
    spawn(signInConfirmed(credential, loading), QStringLiteral("phone sign-in"));
  };
  // Just logs; overlay and page stay as they are.
  callbacks.codeAutoRetrievalTimeout = [](const QString& id) {
    qDebug().noquote() << QStringLiteral("⏰ 自动验证超时: %1").arg(id);
  };
  bool failed = false;
  QString failure;
  std::optional<QString> offline;
  try {
    auto request = PluginRegistry::instance().get<platform::auth::Auth>()->verifyPhoneNumber(
        e164, kAutoRetrievalTimeout, resendToken, std::move(callbacks));
    co_await std::move(request);
  } catch (const std::exception& error) {
    failed = true;
    failure = QString::fromUtf8(error.what());
    offline = offlineTextOf(error);
  }
  // The overlay is left alone when the request returns normally, because the callbacks dismiss it.
  // Below, no outcome is expected from them, so it is dismissed here.
  if (!failed) co_return;
  overlay.dismissLoading(loading);
  qWarning().noquote() << QStringLiteral("❌ 发送验证码异常: %1").arg(failure);
  recordNonFatalError(failure, {});
  showError(offline.value_or(phoneRequestFailureText(failure)));
}

}  // namespace mrv
