#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "engine/clock.h"

namespace mrv::platform::store {
class DocumentStore;
class MapValue;
}  // namespace mrv::platform::store

namespace mrv {

inline constexpr Millis kWebActivityLookupLimit{15000};
inline constexpr Millis kPublicIdLookupLimit{6000};

// The stored keys filled from their camel-case spellings where only those are present, and a
// creation time where none is.
platform::store::MapValue normalizeActivityFirestoreData(const platform::store::MapValue& data);

// The activity a link names, by document id or share slug: the public copy first, then the
// activity itself (by slug, only one the signed-in member hosts or takes part in). Never fails: a
// text that is not a document id, a time-out or an unreadable document gives nothing.
QCoro::Task<std::optional<models::Activity>> fetchActivityByIdForWeb(
    QString idOrSlug, std::shared_ptr<platform::store::DocumentStore> store);

// The uid of the member with this public ID; nothing when none matches, the query fails or takes
// longer than kPublicIdLookupLimit.
QCoro::Task<std::optional<QString>> uidForPublicId(
    QString publicId, std::shared_ptr<platform::store::DocumentStore> store);

}  // namespace mrv
