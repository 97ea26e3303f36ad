#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// A member document that lost its usable photos gets back the ones the device held before the
// sign-in. The restored record, or none when there was nothing to restore or the write failed
// (logged).
QCoro::Task<std::optional<models::Person>> restoreRememberedPhotos(
    models::PersonDocumentReference target, models::Person member, QStringList photos,
    QList<QStringList> schemes);

// A member of before photo schemes has their photos moved into scheme 0 of five. The member
// document as read after the move, or none when nothing needed to move.
QCoro::Task<std::optional<models::PersonDocumentSnapshot>> migratePhotosToSchemes(
    models::PersonDocumentReference target, models::Person member);

}  // namespace mrv
