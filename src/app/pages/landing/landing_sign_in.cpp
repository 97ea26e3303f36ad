/*
 * Runs the sign-in flows of the landing page and turns their failures into translated texts.
 * signInWith guards each provider with its busy flag and picks a flow: the account providers fetch
 * a credential in the browser, hand it to the auth service and then load the member, while
 * Telegram passes its browser data to its own login service before the same load. What these steps
 * throw is caught inside the flow and ends as a toast, a crash report, both, or quietly after a
 * cancelled trip. A successful flow finishes in enterRoot, which replaces the whole navigation
 * stack.
 */
#include "app/pages/landing/landing_sign_in.h"

#include "app/i18n/translator.h"
#include "app/utils/auth_error_text.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/auth/loopback_sign_in.h"

namespace mrv {
namespace {

QString t(const char* key) {
  return mrv::tr(QLatin1String(key));
}

// Apple's flow failed because the provider gave neither an identity token nor a code.
constexpr auto kAppleNoCredential = "apple-no-credential";
// How long the member has to answer Apple's sign-in.
constexpr Millis kAppleSignInTimeout{60 * 1000};

// The texts the three account providers share for the account service's codes.
std::optional<QString> sharedAuthText(const QString& code) {
  if (code == QLatin1String(errc::kUserDisabled)) return t("providerAccountDisabled");
  if (code == QLatin1String(errc::kUserNotFound)) return t("providerUserNotFound");
  if (code == QLatin1String(errc::kAccountExistsWithDifferentCredential))
    return t("providerEmailUsedElsewhere");
  // No shared code matched, so the caller goes on to its provider's own codes.
  return std::nullopt;
}

// Callers append this to a "failed with" text, so an empty message gives way to the code.
QString messageOrCode(const Error& error) {
  return error.message().isEmpty() ? error.code() : error.message();
}

}  // namespace

QString landingNotEnabledText(LandingProvider provider) {
  switch (provider) {
    case LandingProvider::Google:
      return t("googleSignInNotEnabled");
    case LandingProvider::Apple:
      return t("appleSignInNotEnabled");
    case LandingProvider::Facebook:
      return t("facebookSignInNotEnabled");
    // Telegram has no "not enabled" text of its own and uses its general failure text.
    case LandingProvider::Telegram:
      return t("telegramLoginFailed");
  }
  return {};
}

// The first match wins, from general to specific: an unreachable server, a provider that is
// switched off, then the provider's own branch. fromAuth says that the account service raised the
// error rather than the browser trip or the profile load, and the same code can read differently
// on each side. For Google, kNetworkRequestFailed that gets past the first check gives the network
// text with fromAuth, but the retry text followed by "[code] message" without it.
QString landingFailureText(LandingProvider provider, const Error& error, bool fromAuth) {
  if (std::optional<QString> offline = unreachableServerText(error)) return *offline;
  const QString code = error.code();
  const QString text = QStringLiteral("[%1] %2").arg(code, error.message());
  if (code == QLatin1String(errc::kOperationNotAllowed)) return landingNotEnabledText(provider);
  switch (provider) {
    case LandingProvider::Google:
      if (fromAuth) {
        if (auto shared = sharedAuthText(code)) return *shared;
        if (code == QLatin1String(errc::kInvalidCredential)) return t("googleCredentialInvalid");
        if (code == QLatin1String(errc::kNetworkRequestFailed))
          return t("networkFailedCheckSettings");
        if (code == QLatin1String(errc::kTooManyRequests)) return t("providerTooManyRequests");
        return t("googleSignInFailedWith") + messageOrCode(error);
      }
      if (code == QLatin1String(platform::auth::kTokenRequestFailed))
        return t("googleTokenFetchFailed");
      return t("signInFailedRetry") + QLatin1Char('\n') + t("errorLabel") + text;
    case LandingProvider::Apple:
      if (fromAuth) {
        if (auto shared = sharedAuthText(code)) return *shared;
        if (code == QLatin1String(errc::kInvalidCredential) ||
            code == QLatin1String(errc::kInvalidArgument) ||
            code == QLatin1String(errc::kMissingOrInvalidNonce)) {
          return t("appleCredentialInvalid");
        }
        return t("appleSignInFailed");
      }
      if (code == QLatin1String(kAppleNoCredential)) return t("appleNoValidCredential");
      if (code == QLatin1String(errc::kInvalidCredential) ||
          code == QLatin1String(errc::kMissingOrInvalidNonce) ||
          code == QLatin1String(errc::kInvalidArgument)) {
        return t("appleCredentialInvalid");
      }
      // Reached because the account flow lets Apple's cancellation through, while it ends Google's
      // and Facebook's without a text.
      if (code == QLatin1String(errc::kCancelled)) return t("appleSignInCancelled");
      // Searches code and message together and is case-sensitive. It comes before the deadline
      // test, so a timeout whose message mentions "network" reads as a network failure.
      if (text.contains(QLatin1String("network"))) return t("networkFailedCheckSettings");
      if (code == QLatin1String(errc::kDeadlineExceeded)) return t("signInTimedOut");
      return t("appleSignInFailed");
    case LandingProvider::Facebook:
      if (fromAuth) {
        if (auto shared = sharedAuthText(code)) return *shared;
        if (code == QLatin1String(errc::kInvalidCredential)) return t("facebookCredentialInvalid");
        return t("facebookSignInFailedWith") + messageOrCode(error);
      }
      // The provider's own refusal is shown as it worded it.
      if (code == QLatin1String(platform::auth::kProviderRefused))
        return error.message().isEmpty() ? t("facebookSignInFailed") : error.message();
      if (text.contains(QLatin1String("network"))) return t("networkErrorCheckConnection");
      if (text.contains(QLatin1String("configuration"))) return t("facebookConfigurationError");
      return t("facebookSignInFailed");
    case LandingProvider::Telegram:
      // fromAuth plays no part for Telegram. A message that names both "network" and
      // "verification" gives the network text.
      if (text.contains(QLatin1String("network"))) return t("telegramNetworkError");
      if (text.contains(QLatin1String("verification"))) return t("telegramVerificationFailed");
      return t("telegramLoginFailed");
  }
  return {};
}

}  // namespace mrv

// The flows of LandingLogic's provider buttons.

#include <QPointer>

#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/landing/landing_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/telegram_auth_service.h"
#include "app/services/user_service.h"
#include "app/utils/diagnostic_clipboard.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/identity_provider.h"
#include "platform/auth/loopback_sign_in.h"
#include "platform/auth/telegram_login.h"
#include "platform/crash/crash_reporter.h"

namespace mrv {
namespace {

using platform::auth::AuthCredential;
using platform::auth::IdentityProvider;

// Null means that the provider's plugin is not registered, which callers treat as not available.
// Telegram also yields null, because it signs in through TelegramLogin and not through an
// IdentityProvider.
std::shared_ptr<IdentityProvider> identityProvider(LandingProvider provider) {
  auto& plugins = PluginRegistry::instance();
  switch (provider) {
    case LandingProvider::Google:
      return plugins.tryGet<platform::auth::GoogleSignIn>();
    case LandingProvider::Apple:
      return plugins.tryGet<platform::auth::AppleSignIn>();
    case LandingProvider::Facebook:
      return plugins.tryGet<platform::auth::FacebookSignIn>();
    case LandingProvider::Telegram:
      break;
  }
  return nullptr;
}

// Does nothing without a registered crash reporter. The report is spawned, so the flow can show
// its toast without waiting for it.
void recordFailure(const std::exception_ptr& error) {
  if (const auto crash = PluginRegistry::instance().tryGet<platform::crash::CrashReporter>()) {
    spawn(crash->recordError(error, {}), QStringLiteral("LandingLogic.recordFailure"));
  }
}

// While the member is in the browser the app says so, with a way to give up: cancelling the
// dialog (or tapping beside it) ends the browser trip, which then fails with "cancelled".
QCoro::Task<> cancelWhenDismissed(QCoro::Task<QString> dialog, std::shared_ptr<bool> finished,
                                  std::function<void()> cancel) {
  // Resumes however the dialog was closed. inBrowser sets the shared flag before it closes the
  // dialog itself, so cancel runs only if the dialog went away while the trip was still under way.
  // The parameters are taken by value because this task can outlive its caller.
  co_await std::move(dialog);
  if (!*finished) cancel();
}

// Keeps an Error as it is, since the texts are chosen by its code; anything else is wrapped under
// kUnknown with its description as the message. The pointer must not be null, because rethrowing a
// null one is undefined.
Error asError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const Error& known) {
    return known;
  } catch (...) {
    return Error(errc::kUnknown, describeException(error));
  }
}

// The member is loaded: the flow's loading overlay goes (never another's) and the root route
// takes the whole stack.
void enterRoot(std::optional<LoadingScope>& loading) {
  loading.reset();
  if (Navigator* navigator = registeredNavigator()) navigator->replaceAll({RootRoute()});
}

// What each provider is asked for: the scopes of its sign-in, and Apple's form of answer, nonce
// and time limit.
IdentityProvider::Request providerRequest(LandingProvider provider, const QString& rawNonce) {
  IdentityProvider::Request request{.returnPageText = mrv::tr(QStringLiteral("signInReturnToApp"))};
  switch (provider) {
    case LandingProvider::Google:
      request.scopes = {QStringLiteral("email"), QStringLiteral("profile")};
      break;
    case LandingProvider::Apple:
      request.scopes = {QStringLiteral("name"), QStringLiteral("email")};
      // The provider sends the member's name only in a posted form.
      request.responseMode = QStringLiteral("form_post");
      // The request carries only the hash. The raw value goes to the account service later in the
      // credential, so that it can be matched with the hash in Apple's token; both must come from
      // the same rawNonce.
      request.hashedNonce = platform::auth::sha256HexOf(rawNonce);
      request.timeout = kAppleSignInTimeout;
      break;
    case LandingProvider::Facebook:
      request.scopes = {QStringLiteral("email"), QStringLiteral("public_profile")};
      break;
    case LandingProvider::Telegram:
      break;
  }
  return request;
}

void setCrashKey(const QString& key, const QVariant& value) {
  if (const auto crash = PluginRegistry::instance().tryGet<platform::crash::CrashReporter>())
    crash->setCustomKey(key, value);
}

// The toast of a credential that lacks what its provider must give, if it does. Apple's lack of
// both tokens is a failure of its own, reported like its other failures.
std::optional<QString> missingTokenText(LandingProvider provider,
                                        const AuthCredential& credential) {
  // There are three outcomes: nullopt lets the flow go on, a text ends it with a toast and no
  // crash report, and Apple's throw leads to the flow's catch block.
  switch (provider) {
    case LandingProvider::Google:
      // Google must give both tokens; when both are missing, the access token's text is the one
      // shown.
      if (credential.accessToken.isEmpty()) return mrv::tr(QStringLiteral("googleNoAccessToken"));
      if (credential.idToken.isEmpty()) return mrv::tr(QStringLiteral("googleNoIdToken"));
      break;
    case LandingProvider::Facebook:
      if (credential.accessToken.isEmpty()) return mrv::tr(QStringLiteral("facebookNoAccessToken"));
      break;
    case LandingProvider::Apple:
      // Either of the two is enough for Apple.
      if (credential.idToken.isEmpty() && credential.accessToken.isEmpty()) {
        setCrashKey(QStringLiteral("apple_signin_fail"), QStringLiteral("no_idtoken_no_code"));
        if (const auto crash =
                PluginRegistry::instance().tryGet<platform::crash::CrashReporter>()) {
          spawn(crash->recordError(
                    QStringLiteral("Error"),
                    QStringLiteral("Apple Sign-In: no identityToken and no authorizationCode"), {}),
                QStringLiteral("LandingLogic.recordFailure"));
        }
        // Thrown while fromAuth is still false, the only side on which landingFailureText knows
        // this code.
        throw Error(kAppleNoCredential, QStringLiteral("no identity token and no code came back"));
      }
      break;
    case LandingProvider::Telegram:
      break;
  }
  return std::nullopt;
}

// Apple's failures leave crash keys and a report on the clipboard that the member can send on.
QCoro::Task<> reportAppleFailure(Error failure, bool fromAuth) {
  QString code = failure.code();
  QStringList report;
  // An account service error leaves only crash keys here; any other failure is also recorded as a
  // report.
  if (fromAuth) {
    // Cuts the five characters of the prefix: "auth/user-disabled" becomes "user-disabled".
    if (code.startsWith(QLatin1String("auth/"))) code = code.mid(5);
    setCrashKey(QStringLiteral("apple_signin_firebase_code"), code);
    setCrashKey(QStringLiteral("apple_signin_firebase_message"), failure.message());
    // The clipboard gets the code as it arrived, prefix included, while the crash key above holds
    // the shortened one.
    report = {QStringLiteral("Apple登录失败(Firebase)"), QStringLiteral("code: ") + failure.code(),
              QStringLiteral("message: ") + failure.message()};
  } else {
    const QString type = QStringLiteral("Error(%1)").arg(code);
    const QString text = QStringLiteral("[%1] %2").arg(code, failure.message());
    setCrashKey(QStringLiteral("apple_signin_exception_type"), type);
    // Long texts are cut: of 800 characters, the crash key keeps the first 200 and the clipboard
    // report the first 500.
    setCrashKey(QStringLiteral("apple_signin_exception_msg"), text.left(200));
    recordFailure(std::make_exception_ptr(failure));
    report = {QStringLiteral("Apple登录失败(异常)"), QStringLiteral("type: ") + type,
              QStringLiteral("message: ") + text.left(500)};
  }
  Error shown = failure;
  // landingFailureText compares whole codes, so it is given the shortened one.
  if (fromAuth && failure.code() != code) shown = Error(code, failure.message());
  const QString text = landingFailureText(LandingProvider::Apple, shown, fromAuth);
  // Awaited before the toast, which tells the member about the clipboard and so must not appear
  // ahead of the write.
  auto copying = writeDiagnosticToClipboardReliable(report.join(QLatin1Char('\n')));
  co_await std::move(copying);
  OverlayService::instance().showToast(
      text + QLatin1Char('\n') + mrv::tr(QStringLiteral("errorCopiedToClipboard")),
      OverlayService::ToastKind::Error);
}

// Runs the trip while an alert with a cancel button is open, and passes on the trip's result or
// exception. Each can end the other: closing the alert early calls cancel, and the end of the trip
// closes the alert.
template <class T>
QCoro::Task<T> inBrowser(std::function<QCoro::Task<T>()> trip, std::function<void()> cancel) {
  OverlayService& overlay = OverlayService::instance();
  auto dialog = overlay.showAlert(
      {.title = mrv::tr(QStringLiteral("continueInBrowserTitle")),
       .message = mrv::tr(QStringLiteral("continueInBrowserBody")),
       .actions = {{.id = QStringLiteral("cancel"), .text = mrv::tr(QStringLiteral("cancel"))}}});
  // Read directly after showAlert, while the new alert is still on top; read later, it could name
  // another alert and close the wrong one.
  const int dialogId = overlay.topLayer(OverlayService::LayerKind::Alert);
  // Shared because cancelWhenDismissed can still be waiting when this coroutine's frame is gone.
  const auto finished = std::make_shared<bool>(false);
  spawn(cancelWhenDismissed(std::move(dialog), finished, std::move(cancel)),
        QStringLiteral("LandingLogic.inBrowser"));
  // The destructor runs on a result and on an exception alike. It must set the flag before
  // closing: the other way round, the closing dialog could wake cancelWhenDismissed with the flag
  // still false and cancel a trip that is already over.
  struct Close {
    std::shared_ptr<bool> finished;
    int id;
    ~Close() {
      *finished = true;
      OverlayService::instance().close(id);
    }
  } close{finished, dialogId};
  // trip is a parameter and so lives in this coroutine's frame; the request its lambda captured
  // stays alive until the sign-in has ended.
  auto going = trip();
  co_return co_await std::move(going);
}

}  // namespace

// Makes the same tests as the flows do at their start, so a button shown as unavailable is one
// that answers with the not-enabled text. Telegram needs its settings as well as its plugin.
bool LandingLogic::isAvailable(LandingProvider provider) {
  if (provider == LandingProvider::Telegram) {
    const auto login = PluginRegistry::instance().tryGet<platform::auth::TelegramLogin>();
    return login && login->isSet();
  }
  return identityProvider(provider) != nullptr;
}

// Returns a reference so that setBusy can compare and write through one lookup. Telegram leaves
// the switch and takes the final return.
bool& LandingLogic::busyFlag(LandingProvider provider) {
  switch (provider) {
    case LandingProvider::Google:
      return m_googleBusy;
    case LandingProvider::Apple:
      return m_appleBusy;
    case LandingProvider::Facebook:
      return m_facebookBusy;
    case LandingProvider::Telegram:
      break;
  }
  return m_telegramBusy;
}

void LandingLogic::setBusy(LandingProvider provider, bool busy) {
  bool& flag = busyFlag(provider);
  // The signal serves all four busy properties, so it is sent only on a real change.
  if (flag == busy) return;
  flag = busy;
  emit busyChanged();
}

// The button does not wait for the flow, so it is spawned; signInWith turns away a repeated tap.
void LandingLogic::signInWithGoogle() {
  spawn(signInWith(LandingProvider::Google), QStringLiteral("LandingLogic.signInWithGoogle"));
}
void LandingLogic::signInWithApple() {
  spawn(signInWith(LandingProvider::Apple), QStringLiteral("LandingLogic.signInWithApple"));
}
void LandingLogic::signInWithFacebook() {
  spawn(signInWith(LandingProvider::Facebook), QStringLiteral("LandingLogic.signInWithFacebook"));
}
void LandingLogic::signInWithTelegram() {
  spawn(signInWith(LandingProvider::Telegram), QStringLiteral("LandingLogic.signInWithTelegram"));
}

QCoro::Task<> LandingLogic::signInWith(LandingProvider provider) {
  // Tested and set with no co_await in between, so a second tap cannot slip through. The flags are
  // separate: a running Google flow blocks another Google one but not Apple's.
  if (busyFlag(provider)) co_return;
  setBusy(provider, true);
  // The controller may be destroyed while the member is in the browser. The pointer then reads
  // null and the flag is left alone; the flows themselves touch no data member, so they can finish
  // without it.
  QPointer<LandingLogic> self(this);
  auto flow = provider == LandingProvider::Telegram ? signInWithTelegramFlow()
                                                    : signInWithAccountProvider(provider);
  co_await std::move(flow);
  if (self) self->setBusy(provider, false);
}

QCoro::Task<> LandingLogic::signInWithAccountProvider(LandingProvider provider) {
  OverlayService& overlay = OverlayService::instance();
  const auto client = identityProvider(provider);
  if (!client) {
    overlay.showToast(landingNotEnabledText(provider), OverlayService::ToastKind::Error);
    co_return;
  }
  const bool apple = provider == LandingProvider::Apple;
  // Apple's credential is bound to a nonce of this flow; it lives as long as the flow.
  const QString rawNonce = apple ? platform::auth::randomUrlSafeText(32) : QString();
  // Filled in the catch block and handled after it, because co_await is not allowed inside a
  // handler.
  std::optional<Error> failure;
  // Tells the handling below which step threw. It is true only from the lookup of the auth service
  // until that service has answered, so a failed profile load counts like a failed browser trip.
  bool fromAuth = false;
  std::optional<LoadingScope> loading;
  try {
    // Both lambdas hold the shared pointer, which keeps the provider alive for the whole trip.
    auto trip = inBrowser<AuthCredential>(
        [client, request = providerRequest(provider, rawNonce)] { return client->signIn(request); },
        [client] { client->cancel(); });
    AuthCredential credential = co_await std::move(trip);
    if (const auto missing = missingTokenText(provider, credential)) {
      overlay.showToast(*missing, OverlayService::ToastKind::Error);
      co_return;
    }
    // The raw value whose hash went out with the request.
    if (apple) credential.rawNonce = rawNonce;
    if (!apple) loading.emplace();
    fromAuth = true;
    const auto auth = PluginRegistry::instance().get<platform::auth::Auth>();
    auto signing = auth->signInWithCredential(credential);
    const platform::auth::SignInResult signedIn = co_await std::move(signing);
    fromAuth = false;
    // emplace destroys the earlier scope before it builds the new one, so the first overlay ends
    // as this text takes over.
    loading.emplace(mrv::tr(QStringLiteral("loadingYourProfile")));
    try {
      // Only Apple hands over the uid of the result just received; for the others overrideUid
      // stays empty.
      auto login = ServiceRegistry::instance().find<UserService>().login(
          {.issueSessionToken = true,
           .overrideUid = apple ? std::optional<QString>(signedIn.user.uid) : std::nullopt});
      co_await std::move(login);
    } catch (...) {
      // Apple: the account is signed in; the root route's guards take it from here.
      if (!apple) throw;
      // Only Apple gets here, and it goes on to enterRoot after the toast. A rethrown error lands
      // in the outer catch instead and never reaches the root route.
      recordFailure(std::current_exception());
      loading.reset();
      overlay.showToast(mrv::tr(QStringLiteral("signedInProfileLoadFailed")),
                        OverlayService::ToastKind::Error);
    }
    enterRoot(loading);
    co_return;
  } catch (...) {
    failure = asError(std::current_exception());
  }
  // Ends the overlay that the failed step may have left up before a toast is shown.
  loading.reset();
  const QString code = failure->code();
  // Cancelling the browser trip ends Google's and Facebook's flows quietly.
  if (code == QLatin1String(errc::kCancelled) && !fromAuth && !apple) co_return;
  if (apple) {
    auto reporting = reportAppleFailure(*failure, fromAuth);
    co_await std::move(reporting);
    co_return;
  }
  // Google's failed token fetch and Facebook's own refusal are answers, not faults to record.
  const bool answered = (provider == LandingProvider::Google &&
                         code == QLatin1String(platform::auth::kTokenRequestFailed)) ||
                        (provider == LandingProvider::Facebook &&
                         code == QLatin1String(platform::auth::kProviderRefused));
  // An account service error is shown but not recorded. A disabled Google account arrives with
  // fromAuth true and gives only a toast; a failed Google profile load arrives with it false and
  // is recorded too.
  if (!fromAuth && !answered) recordFailure(std::make_exception_ptr(*failure));
  overlay.showToast(landingFailureText(provider, *failure, fromAuth),
                    OverlayService::ToastKind::Error);
}

QCoro::Task<> LandingLogic::signInWithTelegramFlow() {
  OverlayService& overlay = OverlayService::instance();
  const auto login = PluginRegistry::instance().tryGet<platform::auth::TelegramLogin>();
  if (!login || !login->isSet()) {
    overlay.showToast(landingNotEnabledText(LandingProvider::Telegram),
                      OverlayService::ToastKind::Error);
    co_return;
  }
  std::optional<LoadingScope> loading;
  std::optional<Error> failure;
  try {
    const QString returnText = mrv::tr(QStringLiteral("signInReturnToApp"));
    auto trip = inBrowser<std::optional<QVariantMap>>(
        [login, returnText] { return login->signIn(returnText); }, [login] { login->cancel(); });
    const std::optional<QVariantMap> data = co_await std::move(trip);
    if (!data) co_return;  // dismissed: no overlay, no toast
    loading.emplace(mrv::tr(QStringLiteral("loggingIn")));
    auto checking = TelegramAuthService::to().loginWithTelegram(*data);
    const TelegramLoginResult result = co_await std::move(checking);
    // Ended before the result is looked at, so a failure toast does not appear under a loading
    // overlay.
    loading.reset();
    // A refused login comes back as a result and not as an exception: it is shown in the service's
    // words, or the general text if it gave none, and is not recorded.
    if (!result.success) {
      overlay.showToast(result.error.value_or(mrv::tr(QStringLiteral("loginFailed"))),
                        OverlayService::ToastKind::Error);
      co_return;
    }
    loading.emplace(mrv::tr(QStringLiteral("loadingYourProfile")));
    // A failure of this load throws and is handled below like one of the browser trip.
    auto member =
        ServiceRegistry::instance().find<UserService>().login({.issueSessionToken = true});
    co_await std::move(member);
    enterRoot(loading);
    co_return;
  } catch (...) {
    failure = asError(std::current_exception());
  }
  loading.reset();
  // Whatever was thrown is recorded here, with no exceptions by code as the account providers
  // have.
  recordFailure(std::make_exception_ptr(*failure));
  overlay.showToast(landingFailureText(LandingProvider::Telegram, *failure, false),
                    OverlayService::ToastKind::Error);
}

}  // namespace mrv
