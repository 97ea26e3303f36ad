#pragma once

#include <QString>
#include <QVariant>

#include "backend/function_host.h"

namespace mrv::backend {

// The signed-in caller's uid; a signed-out visitor fails with "unauthenticated" and `why`.
QString callerOf(const CallContext& context, const QString& why);

// A document id of the payload; the store refuses one that is no valid id.
QString idArgument(const QVariant& data, const char* key);

}  // namespace mrv::backend
