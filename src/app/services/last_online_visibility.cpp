/*
 * Queries the member's `store_list` once, with the type filter in the query itself, then walks the
 * results and keeps the greatest `end_at` it can read.
 */
#include "app/services/last_online_visibility.h"

#include "platform/store/document_store.h"

namespace mrv {

using platform::store::DateTime;

QCoro::Task<std::optional<DateTime>> latestHideOnlineEnd(platform::store::DocumentStore& store,
                                                         QString uid) {
  auto reading = store.collection(QStringLiteral("users/%1/store_list").arg(uid))
                     .whereEqualTo(QStringLiteral("type"), QStringLiteral("hideOnlineTime"))
                     .get();
  const platform::store::QuerySnapshot items = co_await std::move(reading);
  std::optional<DateTime> latest;
  for (const platform::store::DocumentSnapshot& d : items.docs()) {
    const platform::store::Value end = d.data().value(QStringLiteral("end_at"));
    DateTime at;
    // Either a store timestamp or ISO text is accepted; an item with any other `end_at`, or none,
    // is passed over.
    if (end.isTimestamp())
      at = DateTime::fromTimestamp(end.toTimestamp(), true);
    else if (end.isString())
      at = DateTime::parseIso(end.toString());
    else
      continue;
    // Unparsable text is skipped here. Ends already past still count, so the caller compares with
    // the present.
    if (at.isValid() && (!latest || at.microsSinceEpoch() > latest->microsSinceEpoch()))
      latest = at;
  }
  co_return latest;
}

}  // namespace mrv
