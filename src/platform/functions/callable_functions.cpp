/*
 * Runs a named server-side step and gives back its answer as a QVariant. A call looks up the
 * caller, sends the payload to the backend as JSON under a time limit and unwraps the answer from
 * the same {"data": ...} form. Errors leave with a code from one fixed set.
 */
#include "platform/functions/callable_functions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include "engine/async.h"
#include "engine/error.h"

namespace mrv::platform::functions {

bool isCallableErrorCode(const QString& code) {
  static const QSet<QString> codes = [] {
    QSet<QString> all;
    for (const char* name :
         {errc::kCancelled, errc::kUnknown, errc::kInvalidArgument, errc::kDeadlineExceeded,
          errc::kNotFound, errc::kAlreadyExists, errc::kPermissionDenied, errc::kResourceExhausted,
          errc::kFailedPrecondition, errc::kAborted, errc::kOutOfRange, errc::kUnimplemented,
          errc::kInternal, errc::kUnavailable, errc::kDataLoss, errc::kUnauthenticated}) {
      all.insert(QString::fromLatin1(name));
    }
    return all;
  }();

  return codes.contains(code);
}

// Wrapped in an object, so a bare text or number is a valid JSON document too.
QByteArray encodeCallableData(const QVariant& data) {
  // The number 5 becomes {"data":5}; an invalid QVariant becomes {"data":null}.
  return QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonValue::fromVariant(data)}})
      .toJson(QJsonDocument::Compact);
}

QVariant decodeCallableData(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  // An object without "data" is no error: it gives an invalid QVariant.
  if (document.isObject()) return document.object().value(QStringLiteral("data")).toVariant();
  // Qt reads only lists and objects at the top; a number or a text is valid JSON all the same.
  QJsonParseError asElement;
  // Wrapping tells a bare value from broken text: 7 fails alone but parses as [7]. Empty input
  // would parse as [] too, hence the check for blank text below.
  QJsonDocument::fromJson('[' + json + ']', &asElement);
  if (document.isArray() ||
      (asElement.error == QJsonParseError::NoError && !json.trimmed().isEmpty())) {
    throw Error(errc::kInternal, QStringLiteral("callable data must be a JSON object, not %1")
                                     .arg(document.isArray() ? QStringLiteral("a list")
                                                             : QStringLiteral("a value")));
  }
  throw Error(errc::kInternal,
              QStringLiteral("unreadable callable data: %1").arg(error.errorString()));
}

CallableFunctions::CallableFunctions(std::shared_ptr<FunctionsBackend> backend,
                                     std::shared_ptr<CallerIdentity> identity)
    : m_backend(std::move(backend)), m_identity(std::move(identity)) {}

QCoro::Task<QVariant> CallableFunctions::call(QString name, QVariant data,
                                              CallableOptions options) const {
  // Copied before the first suspension, so a running call does not depend on this object staying
  // alive.
  auto backend = m_backend;
  auto identity = m_identity;
  // Captures nothing: a coroutine's parameters are kept in its own frame, while captures would
  // vanish with the lambda. Finding the caller happens in here, so it counts against the time-out
  // too.
  auto work = [](std::shared_ptr<FunctionsBackend> backend,
                 std::shared_ptr<CallerIdentity> identity, QString name,
                 QByteArray payload) -> QCoro::Task<QByteArray> {
    const Caller caller = co_await identity->currentCaller();
    auto invocation = backend->invoke(caller, std::move(name), std::move(payload));
    co_return co_await invocation;
  };
  QByteArray answer;
  try {
    auto bounded = withTimeout(work(backend, identity, std::move(name), encodeCallableData(data)),
                               options.timeout);
    answer = co_await bounded;
  } catch (const Error& e) {
    // A known code passes unchanged, the time-out's among them; another code becomes kInternal and
    // keeps its message.
    if (isCallableErrorCode(e.code())) throw;
    throw Error(errc::kInternal, e.message());
  }
  co_return decodeCallableData(answer);
}

}  // namespace mrv::platform::functions
