/*
 * Makes a random token for the signed-in caller, stores it with its expiry and returns both. The
 * token is also the document's id, so it can be looked up directly.
 */
#include "backend/steps/bot_binding_steps.h"

#include <QUuid>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "platform/store/date_time.h"

namespace mrv::backend {

using platform::store::DateTime;
using platform::store::FieldValue;
using platform::store::Timestamp;

void registerBotBindingSteps(FunctionHost& host) {
  host.registerStep(
      QStringLiteral("createBotBindingToken"),
      [](CallContext context, QVariant) -> QCoro::Task<QVariant> {
        const QString caller = callerOf(context, QStringLiteral("sign in to link the bot"));
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // In microseconds: 900 seconds add 900,000,000 to the present time.
        const qint64 expiresAtMicros =
            DateTime::now().microsSinceEpoch() + kBotBindingTokenSeconds * 1'000'000;
        auto writing =
            context.store.collection(QStringLiteral("butler_binding_tokens"))
                .doc(token)
                .set({{QStringLiteral("uid"), caller},
                      {QStringLiteral("createdAt"), FieldValue::serverTimestamp()},
                      {QStringLiteral("expiresAt"), Timestamp::fromMicros(expiresAtMicros)},
                      {QStringLiteral("used"), false}});
        // Awaited before the answer, so a failed write throws and no unstored token is handed out.
        co_await std::move(writing);
        // The division gives milliseconds and drops the rest, so the answered expiry can be a
        // fraction of a millisecond before the stored one.
        co_return QVariantMap{{QStringLiteral("token"), token},
                              {QStringLiteral("expiresAt"), expiresAtMicros / 1000}};
      });
}

}  // namespace mrv::backend
