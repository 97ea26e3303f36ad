/*
 * Changes the account's phone number in two steps. In step 1, nextPressed checks the password's
 * length, resetPhoneSendCode proves the password and requestPinCode asks for an SMS. The codeSent
 * callback stores the verification id and moves to step 2, where a full-length code runs
 * resetPhoneConfirm, which pairs that code with the stored id. The platform may instead hand over
 * a ready credential, which updateAutomatically applies. Both ways emit finished on success. The
 * coroutines and the callbacks that touch the form hold an alive guard, because the form can be
 * gone before they resume.
 */
#include "app/pages/account_security/phone_reset_form_logic.h"

#include <QDebug>
#include <chrono>
#include <optional>

#include "app/components/phone/phone_countries.h"
#include "app/i18n/translator.h"
#include "app/pages/account_security/account_form_support.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/phone_auth/phone_auth_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

constexpr std::chrono::seconds kAutoRetrievalTimeout{60};

void showErrorNotice(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

// The two-argument arg fills both places in one pass, so a percent sign inside the error's own
// code is not taken for a placeholder.
void record(const Error& error) {
  recordNonFatalError(
      QStringLiteral("phone number change: [%1] %2").arg(error.code(), error.message()), {});
}

}  // namespace

// The starting country comes from the app's locale, so dialCode has an answer before the picker is
// ever opened.
PhoneResetFormLogic::PhoneResetFormLogic(QObject* parent)
    : PasswordFormLogic(parent),
      m_country(PhoneAuthLogic::defaultCountry(Translator::instance().locale().get().name())) {}

void PhoneResetFormLogic::setNationalNumber(const QString& text) {
  if (text == m_nationalNumber) return;
  m_nationalNumber = text;
  emit inputChanged();
}

int PhoneResetFormLogic::dialCode() const {
  return phoneCountry(m_country).dialCode;
}

// With dialling code 81 and "9012345678" typed this gives "+819012345678". Separators the member
// typed are kept here; requestPinCode strips them through toE164.
QString PhoneResetFormLogic::fullNumber() const {
  if (m_nationalNumber.isEmpty()) return {};
  return QLatin1Char('+') + QString::number(dialCode()) + m_nationalNumber;
}

// Only the length is checked, not that the characters are digits. Setting the same text again
// returns early and starts no second attempt, so finishPressed is the way to retry an unchanged
// code.
void PhoneResetFormLogic::setCode(const QString& text) {
  if (text == m_code) return;
  m_code = text;
  emit codeChanged();
  if (m_code.size() == kCodeLength)
    spawn(resetPhoneConfirm(m_code), QStringLiteral("PhoneResetForm.resetPhoneConfirm"));
}

void PhoneResetFormLogic::setStep(int step) {
  if (step == m_step) return;
  m_step = step;
  emit stepChanged();
}

// Looks at the length alone; whether the password is the right one is settled later by
// provePassword.
QString PhoneResetFormLogic::passwordFieldError(const QString& value) {
  return value.size() < account_forms::kMinPasswordLength
             ? mrv::tr(QStringLiteral("invalidPassword"))
             : QString();
}

QString PhoneResetFormLogic::sendingErrorText(const Error& error) {
  if (std::optional<QString> listed =
          listedAuthErrorText(error, {{errc::kInvalidVerificationCode, "wrongOTP"},
                                      {errc::kInvalidVerificationId, "wrongOTP"},
                                      {errc::kUserDisabled, "accountDisabled"},
                                      {errc::kPhoneNumberAlreadyExists, "phoneInUse"},
                                      {errc::kSessionExpired, "smsCodeExpired"}}))
    return *listed;
  // Listed codes have returned by now, so only unexpected ones are recorded.
  record(error);
  return authErrorText(error, {});
}

// Any code outside this shorter list, kUserDisabled included, is recorded and shown as the general
// unknown error.
QString PhoneResetFormLogic::confirmingErrorText(const Error& error) {
  if (std::optional<QString> listed =
          listedAuthErrorText(error, {{errc::kInvalidVerificationCode, "invalidVerificationCode"},
                                      {errc::kInvalidVerificationId, "invalidVerificationId"},
                                      {errc::kPhoneNumberAlreadyExists, "phoneInUse"},
                                      {errc::kSessionExpired, "smsCodeExpired"}}))
    return *listed;
  record(error);
  return mrv::tr(QStringLiteral("unknownError"));
}

void PhoneResetFormLogic::openCountryPicker() {
  spawn(pickCountry(), QStringLiteral("PhoneResetForm.openCountryPicker"));
}

QCoro::Task<> PhoneResetFormLogic::pickCountry() {
  const auto alive = m_alive.guard();
  auto picking = pickPhoneCountry();
  const QString picked = co_await std::move(picking);
  // An empty result means no country was picked, and the present one stays.
  if (alive && !picked.isEmpty()) setCountry(picked);
}

void PhoneResetFormLogic::setCountry(const QString& code) {
  if (code == m_country) return;
  m_country = code;
  emit countryChanged();
  // fullNumber depends on the country too but notifies through inputChanged, so a new country has
  // to emit both signals.
  emit inputChanged();
}

bool PhoneResetFormLogic::nextPressed() {
  m_passwordError = passwordFieldError(password());
  // Emitted on a pass as well, so that an earlier message disappears.
  emit fieldErrorsChanged();
  if (!m_passwordError.isEmpty()) return false;
  spawn(resetPhoneSendCode(), QStringLiteral("PhoneResetForm.resetPhoneSendCode"));
  // True means the request was started; the password can still be refused afterwards.
  return true;
}

void PhoneResetFormLogic::resendPressed() {
  spawn(requestPinCode(), QStringLiteral("PhoneResetForm.requestPinCode"));
}

void PhoneResetFormLogic::finishPressed() {
  spawn(resetPhoneConfirm(m_code), QStringLiteral("PhoneResetForm.resetPhoneConfirm"));
}

QCoro::Task<> PhoneResetFormLogic::resetPhoneSendCode() {
  const auto alive = m_alive.guard();
  std::optional<Error> refused;
  {
    // The inner scope takes the loading indicator down before a refusal is shown or the SMS is
    // requested.
    LoadingScope loading(mrv::tr(QStringLiteral("checkingProgress")));
    auto proving = provePassword();
    refused = co_await std::move(proving);
  }
  if (refused) {
    OverlayService::instance().showToast(passwordRefusalText(*refused));
    co_return;
  }
  // requestPinCode is a member function, so it must not be called on a form that went away during
  // the proof.
  if (!alive) co_return;
  auto requesting = requestPinCode();
  co_await std::move(requesting);
}

QCoro::Task<> PhoneResetFormLogic::requestPinCode() {
  const auto alive = m_alive.guard();
  platform::auth::PhoneVerificationCallbacks callbacks;
  callbacks.codeSent = [this, alive](const QString& id, const QString& resendToken) {
    if (!alive) return;
    // A code typed earlier belongs to the previous verification id, so a resend empties the field
    // before the new id is stored.
    m_code.clear();
    emit codeChanged();
    m_verificationId = id;
    // Empty on the first request; a later request passes it back to verifyPhoneNumber.
    m_resendToken = resendToken;
    setStep(2);
  };
  callbacks.verificationFailed = [](const Error& error) {
    // This callback captures nothing of the form and so needs no guard. Errors that are not from
    // authentication go to reportError and get no text here.
    if (!isAuthError(error)) {
      reportError(std::make_exception_ptr(error));
      return;
    }
    showErrorNotice(sendingErrorText(error));
  };
  callbacks.verificationCompleted = [this, alive](const platform::auth::AuthCredential& proof) {
    if (!alive) return;
    spawn(updateAutomatically(proof), QStringLiteral("PhoneResetForm.verificationCompleted"));
  };
  // Nothing changes on a timeout: the id from codeSent is kept, and the code can still be typed by
  // hand.
  callbacks.codeAutoRetrievalTimeout = [](const QString&) {};
  // Digits only after the "+": what the member typed between them is no part of the number.
  auto verifying = account_forms::auth()->verifyPhoneNumber(
      toE164(fullNumber()), kAutoRetrievalTimeout, m_resendToken, std::move(callbacks));
  co_await std::move(verifying);
}

// The credential is taken by value because the coroutine outlives the callback whose reference it
// came from.
QCoro::Task<> PhoneResetFormLogic::updateAutomatically(platform::auth::AuthCredential credential) {
  const auto alive = m_alive.guard();
  std::optional<Error> refused;
  {
    LoadingScope loading(mrv::tr(QStringLiteral("updatingProgress")));
    auto attempt = refusalOf([&]() -> QCoro::Task<> {
      auto updating = account_forms::auth()->updatePhoneNumber(credential);
      co_await std::move(updating);
    });
    refused = co_await std::move(attempt);
  }
  if (refused) {
    showErrorNotice(confirmingErrorText(*refused));
    co_return;
  }
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("doneDot")));
  if (alive) emit finished();
}

QCoro::Task<> PhoneResetFormLogic::resetPhoneConfirm(QString code) {
  const auto alive = m_alive.guard();
  LoadingScope loading;
  // Without an id there is nothing to pair the code with, so the form goes back to step 1 to
  // request a new SMS.
  if (m_verificationId.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("unknownError")));
    setStep(1);
    co_return;
  }
  // A copy, because a resend can replace the member while the update is under way, and the form
  // itself may be gone.
  const QString verificationId = m_verificationId;
  auto attempt = refusalOf([&]() -> QCoro::Task<> {
    auto updating = account_forms::auth()->updatePhoneNumber(
        platform::auth::AuthCredential::phone(verificationId, code));
    co_await std::move(updating);
  });
  const std::optional<Error> refused = co_await std::move(attempt);
  // Dismissed by hand, since the scope would otherwise last until the coroutine ends and still
  // cover the messages below.
  loading.dismiss();
  if (refused) {
    // A refusal leaves the form on step 2 with its id, so another code can be tried.
    showErrorNotice(confirmingErrorText(*refused));
    co_return;
  }
  if (alive) emit finished();
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("updated")));
}

}  // namespace mrv
