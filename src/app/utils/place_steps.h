#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

namespace mrv {

// A place lookup (search, details) through the backend's steps, which hold the places service's
// key so that the client never does. Throws an unavailable error when no step host is registered.
QCoro::Task<QVariant> callPlaceStep(QString name, QVariantMap payload);

}  // namespace mrv
