/*
 * Turns a typed SMS code into a signed-in account. The page supplies the phone, verification id
 * and resend token through setArguments, which has to come before the code is complete, since
 * setCode starts verify by itself on the last digit. verify and resend meet in the stored
 * verification id: a successful resend replaces it, so a later verify pairs its code with the new
 * one.
 */
#include "app/pages/verification_code/verification_code_logic.h"

#include <optional>

#include "app/components/phone/phone_countries.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/email_auth/email_auth_logic.h"
#include "app/pages/phone_auth/phone_code_request.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/auth_error_text.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"

namespace mrv {

VerificationCodeLogic::VerificationCodeLogic(QObject* parent) : QObject(parent) {}
VerificationCodeLogic::~VerificationCodeLogic() = default;

QString VerificationCodeLogic::errorText(const Error& error) {
  return authErrorText(error,
                       {{errc::kInvalidVerificationCode, "wrongOTP"},
                        {errc::kInvalidVerificationId, "wrongOTP"},
                        {errc::kUserDisabled, "accountDisabled"}},
                       "unknownError", AuthErrorFallback::FallbackText);
}

void VerificationCodeLogic::setArguments(const QString& phone, const QString& verificationId,
                                         const QVariant& forceResendingToken) {
  m_phone = phone;
  m_verificationId = verificationId;
  m_resendToken = forceResendingToken.isValid() ? forceResendingToken.toString() : QString();
  emit argumentsChanged();
}

void VerificationCodeLogic::setCode(const QString& code) {
  const QString digits = decimalDigits(code).left(kCodeLength);
  // Compared after the cut, so a seventh digit typed after 123456 yields the same six and starts
  // no second sign-in.
  if (digits == m_code) return;
  m_code = digits;
  emit codeChanged();
  if (m_code.size() == kCodeLength)
    spawn(verify(m_code), QStringLiteral("VerificationCodeLogic.verify"));
}

// The code is taken by value, so the coroutine keeps its own copy while m_code may change during
// the waits.
QCoro::Task<> VerificationCodeLogic::verify(QString code) {
  OverlayService& overlay = OverlayService::instance();
  LoadingScope loading;
  const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
  bool isNewUser = false;
  const auto signIn = [&]() -> QCoro::Task<> {
    auto request =
        auth->signInWithCredential(platform::auth::AuthCredential::phone(m_verificationId, code));
    isNewUser = (co_await std::move(request)).isNewUser;
  };
  // A refused sign-in comes back here as a value and ends the attempt with a toast, before any
  // member is created.
  auto attempt = refusalOf(signIn);
  if (const std::optional<Error> refused = co_await std::move(attempt)) {
    loading.dismiss();
    overlay.showToast(errorText(*refused), OverlayService::ToastKind::Error);
    co_return;
  }
  // The member is created before sign-in completes; if creation throws, completeSignIn is not
  // reached. currentUser is read only after the sign-in succeeded.
  if (isNewUser) {
    auto create = ServiceRegistry::instance().find<UserService>().createUser(
        models::Person{.uid = auth->currentUser()->uid});
    co_await std::move(create);
  }
  auto complete = completeSignIn(isNewUser);
  co_await std::move(complete);
}

void VerificationCodeLogic::resendPressed() {
  spawn(resend(), QStringLiteral("VerificationCodeLogic.resend"));
}

QCoro::Task<> VerificationCodeLogic::resend() {
  // Taken before the request: its callback can run after the controller is gone, and checks this
  // before touching the members.
  const auto alive = m_alive.guard();
  const int loading = OverlayService::instance().showLoading();
  auto request = requestPhoneCode(
      m_phone, m_resendToken, loading, [this, alive](const QString& id, const QString& token) {
        if (!alive) return;
        m_verificationId = id;
        m_resendToken = token;
        OverlayService::instance().showToast(QStringLiteral("Code has re-sent"));
      });
  co_await std::move(request);
}

}  // namespace mrv
