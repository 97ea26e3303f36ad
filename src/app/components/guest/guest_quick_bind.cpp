/*
 * Offers a guest who has just joined a quick sign-up by phone or email, and runs it in one dialog.
 * The dialog starts from the Success step; the phone path goes through PhoneInput and PhoneOtp,
 * the email path through EmailInput. Before either path contacts auth,
 * askAboutGuestExistingAccount() can warn that an account already exists. Both paths meet in
 * finish(), which closes the dialog and completes the sign-in, while failures come back through
 * showFailure(). The busy flag blocks the other controls while a step is running, and coroutines
 * check a QPointer because the dialog may be deleted while they wait.
 */
#include "guest_quick_bind.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include "app/components/phone/phone_countries.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/navigation/navigator.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/registration_hint_service.h"
#include "app/services/sign_in_completion.h"
#include "app/services/user_service.h"
#include "app/utils/auth_error_text.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

std::shared_ptr<platform::auth::Auth> authClient() {
  return PluginRegistry::instance().get<platform::auth::Auth>();
}

// Refused by the hosted service when the app's own attestation fails; the visitor can do nothing
// about it.
constexpr auto kInvalidAppCredential = "invalid-app-credential";

void notice(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

}  // namespace

// An empty body falls back to the general sign-up text. The starting country comes from the app's
// current locale and can be changed with the picker.
GuestQuickBindLogic::GuestQuickBindLogic(QString body, QObject* parent)
    : QObject(parent),
      m_body(body.isEmpty() ? mrv::tr(QStringLiteral("guestSignupPrefillBody")) : std::move(body)),
      m_country(phoneFieldStartCountry(Translator::instance().locale().get().name())) {}

int GuestQuickBindLogic::dialCode() const {
  return phoneCountry(m_country).dialCode;
}

// Rebuilds the full number from the current country and the digits as typed. With dial code 1 and
// "555 0100" m_phone becomes "+1555 0100"; the blank stays until sendPhoneCodeNow() strips it.
void GuestQuickBindLogic::setNationalNumber(const QString& number) {
  m_nationalNumber = number;
  m_phone = QLatin1Char('+') + QString::number(dialCode()) + number;
  emit changed();
}

void GuestQuickBindLogic::setCountry(const QString& code) {
  if (code.isEmpty() || m_busy) return;
  m_country = code;
  // Runs after m_country has changed so that the prefix of m_phone is rebuilt with the new dial
  // code; it also emits the change signal.
  setNationalNumber(m_nationalNumber);
}

// A blank field gives no error, so the visitor is not warned before typing anything. This only
// supplies the text to show; sendPhoneCodeNow() makes its own check.
QString GuestQuickBindLogic::phoneError() const {
  if (m_nationalNumber.trimmed().isEmpty() || isValidPhoneNumber(m_country, m_nationalNumber))
    return {};
  return mrv::tr(QStringLiteral("invalidPhoneNumber"));
}

void GuestQuickBindLogic::openCountryPicker() {
  if (m_busy) return;
  spawn(pickCountry(), QStringLiteral("guest quick bind country"));
}

QCoro::Task<> GuestQuickBindLogic::pickCountry() {
  const QPointer<GuestQuickBindLogic> alive(this);
  auto picking = pickPhoneCountry();
  const QString picked = co_await std::move(picking);
  // setCountry() ignores an empty code, and also any change while busy, which covers a submit
  // started while the picker was open.
  if (alive) setCountry(picked);
}

void GuestQuickBindLogic::setBusy(bool busy) {
  m_busy = busy;
  emit changed();
}

// Only leads from the Success step to one of the two input steps. PhoneOtp is refused because it
// makes sense only with a verification id, which the codeSent callback sets together with that
// step.
void GuestQuickBindLogic::goTo(int step) {
  if (m_busy || m_step != Success) return;
  if (step != PhoneInput && step != EmailInput) return;
  m_step = step;
  emit changed();
}

// Goes one step back: from the code to the number, otherwise to the start. Dropping the
// verification id makes verifyCodeNow() refuse codes until a new one has been sent.
void GuestQuickBindLogic::back() {
  if (m_busy) return;
  if (m_step == PhoneOtp) {
    m_verificationId.reset();
    m_step = PhoneInput;
  } else {
    m_step = Success;
  }
  emit changed();
}

void GuestQuickBindLogic::later() {
  if (m_busy) return;
  OverlayService::instance().close(m_layer);
}

void GuestQuickBindLogic::sendPhoneCode() {
  spawn(sendPhoneCodeNow(), QStringLiteral("guest quick bind phone"));
}

void GuestQuickBindLogic::verifyCode(const QString& code) {
  spawn(verifyCodeNow(code), QStringLiteral("guest quick bind code"));
}

void GuestQuickBindLogic::submitEmail(const QString& email, const QString& password,
                                      const QString& confirmation) {
  spawn(submitEmailNow(email, password, confirmation), QStringLiteral("guest quick bind email"));
}

// Reduces the number to digits and plus signs, asks about an existing account, then has the auth
// service send a code. "+1555 01-00" is sent as "+15550100". The length check comes after the
// stripping and counts the plus sign.
QCoro::Task<> GuestQuickBindLogic::sendPhoneCodeNow() {
  if (m_busy) co_return;
  static const QRegularExpression notDialable(QStringLiteral("[^0-9+]"));
  const QString phone = QString(m_phone).remove(notDialable);
  if (phone.size() < kMinPhoneCharacters) {
    OverlayService::instance().showToast(
        mrv::tr(QStringLiteral("guestSignupQuickBindInvalidPhone")));
    co_return;
  }
  const QPointer<GuestQuickBindLogic> alive(this);
  // Set before the first await to keep out a second request. It stays set after this coroutine
  // ends normally, until one of the callbacks below clears it.
  setBusy(true);
  auto looking =
      askAboutGuestExistingAccount({}, phone, "guestSignupExistingAccountBodyPhone", this);
  const GuestExistingAccount existing = co_await std::move(looking);
  if (!alive) co_return;
  // GoOn and None both continue from here, because signing in with a phone code serves existing
  // and new accounts alike.
  if (existing == GuestExistingAccount::Stop) {
    setBusy(false);
    co_return;
  }
  platform::auth::PhoneVerificationCallbacks callbacks;
  // The id and step are stored before setBusy(), whose signal then shows the code step and the
  // released controls in a single update.
  callbacks.codeSent = [alive](const QString& verificationId, const QString&) {
    if (!alive) return;
    alive->m_verificationId = verificationId;
    alive->m_step = PhoneOtp;
    alive->setBusy(false);
  };
  callbacks.verificationFailed = [alive](const Error& error) {
    if (!alive) return;
    // The step is still PhoneInput at this point, so showFailure() treats the error as one about
    // the number and not about the code.
    alive->setBusy(false);
    alive->showFailure(error, true);
  };
  try {
    auto sending = authClient()->verifyPhoneNumber(phone, std::chrono::seconds(60), {}, callbacks);
    co_await std::move(sending);
  } catch (const std::exception&) {
    if (alive) {
      setBusy(false);
      notice(mrv::tr(QStringLiteral("unknownError")));
    }
  }
}

QCoro::Task<> GuestQuickBindLogic::verifyCodeNow(QString code) {
  // Without a sent code, or with a code that is not exactly six characters, nothing happens and no
  // message is shown.
  if (m_busy || !m_verificationId || code.size() != 6) co_return;
  const QPointer<GuestQuickBindLogic> alive(this);
  setBusy(true);
  try {
    auto signingIn = authClient()->signInWithCredential(
        platform::auth::AuthCredential::phone(*m_verificationId, code));
    const auto result = co_await std::move(signingIn);
    // Only a first sign-in gets a user record, holding just the uid. It is created before
    // finish(), so the steps after sign-in start once the record has been written.
    if (result.isNewUser) {
      auto creating = ServiceRegistry::instance().find<UserService>().createUser(
          models::Person{.uid = result.user.uid});
      co_await std::move(creating);
    }
    auto finishing = finish(result.isNewUser);
    co_await std::move(finishing);
  } catch (...) {
    // The caught exception is handed to fail(), which sorts it by type; this keeps the message
    // logic in one place for both sign-up paths.
    if (alive) fail(std::current_exception(), true);
  }
}

QCoro::Task<> GuestQuickBindLogic::submitEmailNow(QString email, QString password,
                                                  QString confirmation) {
  if (m_busy) co_return;
  email = email.trimmed();
  // The first rule that fails decides the message. Passwords "abc" and "abd" report the mismatch
  // even if both are too short as well. Only the email is trimmed; blanks in a password count as
  // typed. The email's form is not checked here beyond being non-empty.
  const char* refusal = email.isEmpty()                                ? "invalidEmail"
                        : password.isEmpty() || confirmation.isEmpty() ? "passwordValidateRule"
                        : password != confirmation                     ? "passwordVerifyFailed"
                        : password.size() < kMinPasswordLength         ? "passwordValidateRule"
                                                                       : nullptr;
  if (refusal) {
    notice(mrv::tr(QString::fromLatin1(refusal)));
    co_return;
  }
  const QPointer<GuestQuickBindLogic> alive(this);
  setBusy(true);
  try {
    auto looking =
        askAboutGuestExistingAccount(email, {}, "guestSignupExistingAccountBodyEmail", this);
    const GuestExistingAccount existing = co_await std::move(looking);
    if (!alive) co_return;
    if (existing == GuestExistingAccount::Stop) {
      setBusy(false);
      co_return;
    }
    bool isNew = false;
    // A visitor who agreed to continue with an existing account is signed in directly. Otherwise
    // an account is created, and if the address turns out to be taken the same password is tried
    // as a sign-in. isNew becomes true only when the creation succeeded.
    if (existing == GuestExistingAccount::GoOn) {
      auto signingIn = authClient()->signInWithEmailAndPassword(email, password);
      co_await std::move(signingIn);
    } else {
      // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
      // the sign-in follows after it.
      bool taken = false;
      try {
        auto creating = authClient()->createUserWithEmailAndPassword(email, password);
        co_await std::move(creating);
        isNew = true;
      } catch (const Error& error) {
        // Errors other than a taken address go on to the outer handler and end in fail().
        if (error.code() != QLatin1String(errc::kEmailAlreadyInUse)) throw;
        taken = true;
      }
      if (taken) {
        auto signingIn = authClient()->signInWithEmailAndPassword(email, password);
        co_await std::move(signingIn);
      }
    }
    auto finishing = finish(isNew);
    co_await std::move(finishing);
  } catch (...) {
    if (alive) fail(std::current_exception(), false);
  }
}

// Busy is not cleared on success, so the dialog's controls stay blocked while the sign-in is being
// completed.
QCoro::Task<> GuestQuickBindLogic::finish(bool isNewUser) {
  const QPointer<GuestQuickBindLogic> alive(this);
  const int layer = m_layer;
  // The dialog goes before the stack is replaced; the sign-in's own steps then lead on.
  OverlayService::instance().close(layer);
  auto completing = completeSignIn(isNewUser);
  co_await std::move(completing);
}

// Releases the controls, then rethrows the stored exception so that the handlers can tell an
// Error, which has a code to translate, from other exceptions, which get the general message.
// `phone` tells showFailure() which path failed.
void GuestQuickBindLogic::fail(std::exception_ptr failure, bool phone) {
  setBusy(false);
  try {
    std::rethrow_exception(failure);
  } catch (const Error& error) {
    showFailure(error, phone);
  } catch (const std::exception&) {
    notice(mrv::tr(QStringLiteral("unknownError")));
  }
}

// Picks the text by path and step: the code step first, then the rest of the phone path, then
// email. In the code step a wrong code and an invalid verification id read the same to the
// visitor, and other errors fall back to the general text.
void GuestQuickBindLogic::showFailure(const Error& error, bool phone) {
  if (phone && m_step == PhoneOtp) {
    notice(authErrorText(
        error,
        {{errc::kInvalidVerificationCode, "wrongOTP"}, {errc::kInvalidVerificationId, "wrongOTP"}},
        "unknownError", AuthErrorFallback::FallbackText));
    return;
  }
  if (phone) {
    const QString& code = error.code();
    // These four codes are the ones mapped in the table further down. A code added to one place
    // must be added to the other, or it is either reported as unforeseen or left without its own
    // text.
    const bool known = code == QLatin1String(errc::kInvalidPhoneNumber) ||
                       code == QLatin1String(errc::kUserDisabled) ||
                       code == QLatin1String(errc::kTooManyRequests) ||
                       code == QLatin1String(kInvalidAppCredential);
    if (!known) {
      // A refusal nobody foresaw: the visitor sees its words, and the crash reporter keeps it.
      recordNonFatalError(
          QStringLiteral("guest quick bind phone: [%1] %2").arg(code, error.message()), {});
      // When the error has no message its code is shown instead, so the visitor has something to
      // quote.
      notice(mrv::tr(QStringLiteral("unknownError")) + QStringLiteral(": ") +
             (error.message().isEmpty() ? code : error.message()));
      return;
    }
    notice(authErrorText(error, {{errc::kInvalidPhoneNumber, "guestSignupQuickBindInvalidPhone"},
                                 {errc::kUserDisabled, "accountDisabled"},
                                 {errc::kTooManyRequests, "guestSignupQuickBindTooManyRequests"},
                                 {kInvalidAppCredential, "unknownError"}}));
    return;
  }
  // Kept apart from the table below because it needs the password rule as its fallback text.
  if (error.code() == QLatin1String(errc::kWeakPassword)) {
    notice(authErrorText(error, {}, "passwordValidateRule"));
    return;
  }
  notice(authErrorText(error, {{errc::kInvalidEmail, "invalidEmail"},
                               {errc::kUserDisabled, "accountDisabled"},
                               {errc::kUserNotFound, "userNotExists"},
                               {errc::kWrongPassword, "wrongPassword"},
                               {errc::kInvalidCredential, "wrongPassword"}}));
}

// Opens the dialog for a controller that has no parent; the coroutine started at the end deletes
// it once the dialog has closed. The dialog cannot be dismissed from outside, so it closes through
// the controller: later() or finish().
void showGuestJoinQuickBindPrompt(const QString& body) {
  auto* logic = new GuestQuickBindLogic(body);
  DialogRequest request;
  request.source = appModuleUrl(QStringLiteral("components/guest/GuestQuickBindDialog.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(logic)}};
  request.dismissible = false;
  auto shown = OverlayService::instance().showDialog(std::move(request));
  // Read straight after showing, while this dialog is the topmost one; later() and finish() close
  // the layer stored here.
  logic->setLayer(OverlayService::instance().topLayer(OverlayService::LayerKind::Dialog));
  spawn(
      [](QCoro::Task<QVariant> closing, QPointer<GuestQuickBindLogic> dialog) -> QCoro::Task<> {
        co_await std::move(closing);
        if (dialog) dialog->deleteLater();
      }(std::move(shown), logic),
      QStringLiteral("guest quick bind"));
}

// Resolves to true only for the "continue" answer. With neither a live context nor a navigator
// there is nowhere to show the question, and the result is false, which
// askAboutGuestExistingAccount() turns into Stop.
QCoro::Task<bool> showGuestExistingAccountHintDialog(QString body,
                                                     QPointer<QObject> dialogContext) {
  if (!dialogContext && !registeredNavigator()) co_return false;
  AlertRequest request{.title = mrv::tr(QStringLiteral("guestSignupExistingAccountTitle")),
                       .message = std::move(body),
                       .actions = {{QStringLiteral("cancel"),
                                    mrv::tr(QStringLiteral("guestSignupExistingAccountCancel"))},
                                   {QStringLiteral("continue"),
                                    mrv::tr(QStringLiteral("guestSignupExistingAccountContinue"))}},
                       .dismissible = false};
  auto asking = OverlayService::instance().showAlert(std::move(request));
  co_return co_await std::move(asking) == QLatin1String("continue");
}

// Gives None when there is nothing to ask, GoOn when the visitor accepts using the existing
// account, and Stop when they decline. The lookup is made only while a guest answer is saved for
// sign-up. Callers pass either an email or a phone number and leave the other empty.
QCoro::Task<GuestExistingAccount> askAboutGuestExistingAccount(QString email, QString phone,
                                                               const char* bodyKey,
                                                               QPointer<QObject> dialogContext,
                                                               std::function<void()> beforeDialog) {
  if (!GuestSignupPrefillService::hasActiveGuestSignupPrefill())
    co_return GuestExistingAccount::None;
  bool exists = false;
  try {
    auto lookup = RegistrationHintService::accountExists(email, phone);
    exists = co_await std::move(lookup);
  } catch (const std::exception& error) {
    qWarning().noquote() << QStringLiteral("registration hint (%1): %2")
                                .arg(email.trimmed().isEmpty() ? QStringLiteral("phone")
                                                               : QStringLiteral("email"),
                                     QString::fromUtf8(error.what()));
  }
  if (!exists) co_return GuestExistingAccount::None;
  // Runs only when the question is really about to be shown, giving the caller a chance to
  // prepare; it is optional.
  if (beforeDialog) beforeDialog();
  auto asking =
      showGuestExistingAccountHintDialog(mrv::tr(QString::fromLatin1(bodyKey)), dialogContext);
  const bool goOn = co_await std::move(asking);
  co_return goOn ? GuestExistingAccount::GoOn : GuestExistingAccount::Stop;
}

}  // namespace mrv
