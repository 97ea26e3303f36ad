/*
 * Drives the page that waits for a member to confirm an address. Button presses and incoming links
 * start coroutines that run their account calls through underOverlay(), which shows a refusal
 * itself and answers false. An applied link goes on to checkVerified(), which reloads the user and
 * leaves for the root page once the address is verified. Work that needs the page after a wait
 * checks the alive guard first.
 */
#include "app/pages/email_verification/email_verification_logic.h"

#include <QUrl>
#include <QUrlQuery>
#include <optional>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/email_auth/account_step.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/auth_error_text.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/links/incoming_links.h"

namespace mrv {
namespace {

std::shared_ptr<platform::auth::Auth> authClient() {
  return PluginRegistry::instance().get<platform::auth::Auth>();
}

// Runs one account step under the loading overlay; a refusal of the account service is shown as
// an error notice and answers false, anything else goes on.
QCoro::Task<bool> underOverlay(std::function<QCoro::Task<>()> step) {
  LoadingScope loading;
  auto attempt = refusalOf(std::move(step));
  const std::optional<Error> refused = co_await std::move(attempt);
  // Ended before the notice, so the two are not shown together.
  loading.dismiss();
  if (refused) {
    OverlayService::instance().showToast(authErrorText(*refused, {}),
                                         OverlayService::ToastKind::Error);
  }
  co_return !refused;
}

}  // namespace

EmailVerificationLogic::EmailVerificationLogic(QObject* parent) : QObject(parent) {}
EmailVerificationLogic::~EmailVerificationLogic() = default;

void EmailVerificationLogic::onInit() {
  // email() reads the current user on each call, so a change of user only needs the signal.
  m_user = authClient()->userChanges([this](const auto&) { emit emailChanged(); });
  // Without a link plugin the page still works through its buttons.
  if (auto links = PluginRegistry::instance().tryGet<platform::IncomingLinks>()) {
    m_links = links->listen([this, alive = m_alive.guard()](const QString& link) {
      // Links of other kinds are dropped here, before a loading overlay appears for them.
      if (!alive || verifyEmailCode(link).isEmpty()) return;
      spawn(applyLink(link), QStringLiteral("EmailVerificationLogic.applyLink"));
    });
  }
}

void EmailVerificationLogic::onClose() {
  m_links.cancel();
  m_user.cancel();
  // checkVerified() and applyLink(), if still waiting on an account call, find their guard false
  // and go no further.
  m_alive.kill();
}

QString EmailVerificationLogic::email() const {
  const auto& user = authClient()->currentUser();
  return user ? user->email : QString();
}

QString EmailVerificationLogic::verifyEmailCode(const QString& link) {
  const QUrl url(link);
  if (url.scheme() != QLatin1String(kActionLinkScheme) ||
      url.host() != QLatin1String(kActionLinkHost) ||
      url.path() != QLatin1String(kActionLinkPath)) {
    return {};
  }
  const QUrlQuery query(url);
  if (query.queryItemValue(QStringLiteral("mode")) != QLatin1String("verifyEmail")) return {};
  // Decoded in full because the code goes to the account service as it stands: oobCode=a%2Bb gives
  // a+b.
  return query.queryItemValue(QStringLiteral("oobCode"), QUrl::FullyDecoded);
}

void EmailVerificationLogic::checkVerifiedPressed() {
  spawn(checkVerified(), QStringLiteral("EmailVerificationLogic.checkVerified"));
}

void EmailVerificationLogic::resendPressed() {
  spawn(resendVerification(), QStringLiteral("EmailVerificationLogic.resendVerification"));
}

void EmailVerificationLogic::changeEmailPressed() {
  ServiceRegistry::instance().find<MarovineRouter>().push(RegisterRoute());
}

QCoro::Task<> EmailVerificationLogic::checkVerified() {
  // Taken before the wait, since the page and its m_alive may be gone afterwards.
  const auto alive = m_alive.guard();
  bool verified = false;
  const auto reloadUser = [&]() -> QCoro::Task<> {
    auto reload = authClient()->reload();
    verified = (co_await std::move(reload)).emailVerified;
  };
  auto reloadUserUnderOverlay = underOverlay(reloadUser);
  const bool answered = co_await std::move(reloadUserUnderOverlay);
  if (!answered || !alive) co_return;
  if (verified) {
    ServiceRegistry::instance().find<MarovineRouter>().replaceAll({RootRoute()});
  } else {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("emailNotVerified")));
  }
}

QCoro::Task<> EmailVerificationLogic::resendVerification() {
  // Captures nothing of the page, so the request and the notice need no alive guard.
  const auto send = []() -> QCoro::Task<> {
    auto request = authClient()->sendEmailVerification();
    co_await std::move(request);
  };
  auto sendUnderOverlay = underOverlay(send);
  const bool sent = co_await std::move(sendUnderOverlay);
  if (sent)
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("resentVerificationEmail")));
}

QCoro::Task<> EmailVerificationLogic::applyLink(QString link) {
  const auto alive = m_alive.guard();
  const QString code = verifyEmailCode(link);
  const auto apply = [&]() -> QCoro::Task<> {
    auto request = authClient()->applyActionCode(code);
    co_await std::move(request);
  };
  auto applyUnderOverlay = underOverlay(apply);
  const bool applied = co_await std::move(applyUnderOverlay);
  // checkVerified() reads m_alive at its start, so it may be called only while the page lives.
  if (applied && alive) co_await checkVerified();
}

}  // namespace mrv
