/*
 * Fetches a binding token from the backend and holds it for the page to show and copy.
 * generateToken starts a coroutine that checks for a signed-in member, marks itself busy, makes
 * the call and stores either the token with its expiry or an error text. The page's properties
 * share one signal, changed(), emitted whenever a stage has altered them. Backend, sign-in and
 * toast are reached through Dependencies, so the logic itself looks up no plugin.
 */
#include "app/pages/butler_service/butler_service_logic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"

namespace mrv {

ButlerServiceLogic::Dependencies ButlerServiceLogic::Dependencies::fromApp() {
  auto& plugins = PluginRegistry::instance();
  auto auth = plugins.tryGet<platform::auth::Auth>();
  return {.functions = plugins.tryGet<platform::functions::CallableFunctions>(),
          .authUid = [auth]() -> std::optional<QString> {
            // Asked afresh on every call, so a sign-in after the page was built is noticed.
            if (auth && auth->currentUser()) return auth->currentUser()->uid;
            return std::nullopt;
          },
          .toast = [](QString text) { OverlayService::instance().showToast(text); }};
}

ButlerServiceLogic::ButlerServiceLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

ButlerServiceLogic::~ButlerServiceLogic() = default;

void ButlerServiceLogic::generateToken() {
  spawn(generateTokenTask(), QStringLiteral("ButlerServiceLogic.generateToken"));
}

QCoro::Task<> ButlerServiceLogic::generateTokenTask() {
  if (m_generating) co_return;
  if (!m_deps.authUid || !m_deps.authUid()) {
    m_error = QString::fromUtf8(kSignInFirst);
    emit changed();
    co_return;
  }
  // Set before the first suspension, so a second press during the call returns at the top.
  m_generating = true;
  m_error.clear();
  m_token.clear();
  emit changed();
  QPointer<ButlerServiceLogic> alive(this);
  // The local copy keeps the backend object alive through the wait, even if the page and its
  // m_deps go.
  const auto functions = m_deps.functions;
  QString failure;
  QVariantMap answer;
  try {
    if (!functions) {
      throw Error(QString::fromLatin1(errc::kUnavailable),
                  QStringLiteral("The backend's steps are not available"));
    }
    auto call = functions->call(QLatin1String(kStep));
    answer = (co_await std::move(call)).toMap();
  } catch (const Error& error) {
    // An empty failure means success further down, so an error without a message falls back to its
    // code.
    failure = error.message().isEmpty() ? error.code() : error.message();
  }
  // A closed page changes nothing; the token stays stored.
  if (!alive) co_return;
  m_generating = false;
  if (failure.isEmpty()) {
    m_token = answer.value(QStringLiteral("token")).toString();
    m_expiresAt =
        QDateTime::fromMSecsSinceEpoch(answer.value(QStringLiteral("expiresAt")).toLongLong());
  } else {
    m_error = failure;
  }
  emit changed();
}

void ButlerServiceLogic::copyToken() {
  if (m_token.isEmpty()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(m_token);
  if (m_deps.toast) m_deps.toast(mrv::tr(QStringLiteral("tendroServiceCopied")));
}

}  // namespace mrv
