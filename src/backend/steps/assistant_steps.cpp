/*
 * Passes a member's question on to a configured web service and returns its text. Registration
 * captures the settings and one network manager, which all calls share. Each call checks the
 * sign-in, then the settings, then the payload, and only then sends the request; failures to reach
 * the service, error statuses and answers of the wrong type become separate errors.
 */
#include "backend/steps/assistant_steps.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <memory>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/error.h"
#include "platform/http/json_fetch.h"

namespace mrv::backend {
namespace {

Error unavailable(const QString& why) {
  return Error(errc::kUnavailable, QStringLiteral("The assistant is not available: ") + why);
}

Error badArgument(const QString& why) {
  return Error(errc::kInvalidArgument, why);
}

// Rebuilds the history from role and content alone, so other keys of an entry are not forwarded. A
// missing or null history counts as empty, while one bad entry refuses the whole question.
QJsonArray historyOf(const QVariant& value) {
  if (value.isNull()) return {};
  if (value.typeId() != QMetaType::QVariantList)
    throw badArgument(QStringLiteral("\"conversationHistory\" is no list"));
  QJsonArray history;
  for (const QVariant& entry : value.toList()) {
    const QVariantMap map = entry.toMap();
    const QString role = map.value(QStringLiteral("role")).toString();
    const QVariant content = map.value(QStringLiteral("content"));
    if ((role != QLatin1String("user") && role != QLatin1String("assistant")) ||
        content.typeId() != QMetaType::QString) {
      throw badArgument(QStringLiteral("a history entry is no {role, content}"));
    }
    history.append(QJsonObject{{QStringLiteral("role"), role},
                               {QStringLiteral("content"), content.toString()}});
  }
  return history;
}

}  // namespace

AssistantSettings AssistantSettings::fromEnvironment() {
  // Trimmed, so that a stray space or line break around a value does not end up in the address or
  // the header.
  return {QUrl(qEnvironmentVariable("MAROVINE_ASSISTANT_URL").trimmed()),
          qEnvironmentVariable("MAROVINE_ASSISTANT_KEY").trimmed()};
}

void registerAssistantSteps(FunctionHost& host, AssistantSettings settings) {
  // Made on the registering thread, to which a QNetworkAccessManager is bound as a QObject.
  auto network = std::make_shared<QNetworkAccessManager>();
  host.registerStep(
      QStringLiteral("marovineAI"),
      [network, settings](CallContext context, QVariant data) -> QCoro::Task<QVariant> {
        // Copied before the first suspension: the step outlives no call of it.
        const auto net = network;
        const AssistantSettings where = settings;
        const QString caller = callerOf(context, QStringLiteral("sign in to ask the assistant"));
        // Tested before the probe, which is how a probe learns that no assistant is set. A probe
        // sends nothing to the service, so {available: true} means configured, not reachable.
        if (where.endpoint.isEmpty() || !where.endpoint.isValid())
          throw unavailable(QStringLiteral("no assistant is set"));
        const QVariantMap payload = data.toMap();
        // The page asks when it opens, so that it can say at once that there is no assistant.
        if (payload.value(QStringLiteral("probe")).toBool())
          co_return QVariantMap{{QStringLiteral("available"), true}};
        const QVariant message = payload.value(QStringLiteral("message"));
        // Trimming serves this test only; the message is sent with its spaces as typed.
        if (message.typeId() != QMetaType::QString || message.toString().trimmed().isEmpty())
          throw badArgument(QStringLiteral("\"message\" is empty"));
        const QJsonObject request{
            {QStringLiteral("message"), message.toString()},
            {QStringLiteral("userId"), caller},
            {QStringLiteral("conversationHistory"),
             historyOf(payload.value(QStringLiteral("conversationHistory")))}};
        QList<QPair<QByteArray, QByteArray>> headers;
        // Without a key the request goes out with no Authorization header.
        if (!where.key.isEmpty()) headers.append({"Authorization", "Bearer " + where.key.toUtf8()});
        platform::http::JsonReply reply;
        try {
          reply = co_await platform::http::postJson(*net, where.endpoint, request, headers);
        } catch (const Error&) {
          // The cause is dropped and replaced by a general text.
          throw unavailable(QStringLiteral("the assistant did not answer"));
        }
        // Only the status goes into the error, not the body: a 404 gives "internal" with "The
        // assistant answered 404".
        if (reply.status < 200 || reply.status >= 300) {
          throw Error(errc::kInternal,
                      QStringLiteral("The assistant answered %1").arg(reply.status));
        }
        const QJsonValue response = reply.body.value(QStringLiteral("response"));
        // A missing or null response is accepted and returned as null; a number or an object is an
        // error.
        if (!response.isString() && !response.isNull() && !response.isUndefined())
          throw Error(errc::kInternal, QStringLiteral("the assistant's response is no text"));
        co_return QVariantMap{{QStringLiteral("response"),
                               response.isString() ? QVariant(response.toString()) : QVariant()}};
      });
}

}  // namespace mrv::backend
