/*
 * Guards the start of a step: both helpers either return a usable string or throw the Error that
 * ends the call.
 */
#include "backend/steps/step_arguments.h"

#include "engine/error.h"

namespace mrv::backend {

QString callerOf(const CallContext& context, const QString& why) {
  if (!context.caller.signedIn()) throw Error(errc::kUnauthenticated, why);
  return context.caller.uid;
}

QString idArgument(const QVariant& data, const char* key) {
  const QVariant value = data.toMap().value(QLatin1String(key));
  // A number is refused rather than converted, so 42 never passes as "42". Blank text is refused
  // too, but an accepted id is returned untrimmed.
  if (value.typeId() != QMetaType::QString || value.toString().trimmed().isEmpty()) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("\"%1\" must be a document id").arg(QLatin1String(key)));
  }
  return value.toString();
}

}  // namespace mrv::backend
