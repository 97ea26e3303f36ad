/*
 * Keeps a bounded history of the virtual places each member has used. Saving adds the new entry
 * first, then reads all of that member's entries by creation time and removes the surplus from the
 * front. Touching an entry renews its creation time, which moves it away from the end that gets
 * trimmed.
 */
#include "app/models/virtual_location_history.h"

#include <QDebug>

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<VirtualLocationHistory>& VirtualLocationHistory::schema() {
  static const RecordSchema<VirtualLocationHistory> schema(
      "VirtualLocationHistory",
      MRV_FIELD_TABLE(VirtualLocationHistory, MRV_VIRTUAL_LOCATION_HISTORY_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(VirtualLocationHistory)
MRV_DEFINE_RECORD_UPDATE(VirtualLocationHistory, MRV_VIRTUAL_LOCATION_HISTORY_UPDATE)

VirtualLocationHistoryCollectionReference virtualLocationHistoryRef() {
  return globalCollection<VirtualLocationHistory>();
}

QCoro::Task<> saveVirtualLocation(const QString& uid, const QString& address,
                                  const std::optional<QString>& countryCode,
                                  const std::optional<QString>& countryName,
                                  const GeoPoint& location) {
  // Copies: the caller's arguments may be gone by the time the task resumes.
  const VirtualLocationHistory entry{.uid = uid,
                                     .address = address,
                                     .countryCode = countryCode,
                                     .countryName = countryName,
                                     .location = location,
                                     .createdAt = DateTime::now(true)};
  // Saving is best effort: an exception is logged and does not reach the caller. If trimming fails
  // after the add, the entry stays and the next save counts the surplus afresh.
  try {
    const auto collection = virtualLocationHistoryRef();
    co_await collection.add(entry);
    const auto entries =
        co_await collection.whereUid({.isEqualTo = entry.uid}).orderByCreatedAt().get();
    // With two entries more than the limit this is 2 and the first two go; below the limit it is
    // negative and the loop does not run.
    const qsizetype surplus = entries.size() - VirtualLocationHistory::kKeptPerMember;
    for (qsizetype i = 0; i < surplus; ++i) co_await entries.docs().at(i).reference().remove();
  } catch (const std::exception& e) {
    qWarning().noquote() << "Virtual location history: saving a place failed:" << e.what();
  }
}

QCoro::Task<> touchVirtualLocation(const VirtualLocationHistoryDocumentReference& entry) {
  // A copy before the first suspension: the caller's reference may be gone when the task resumes.
  // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
  const VirtualLocationHistoryDocumentReference reference = entry;
  // Only the time is set here. Unlike saving, a failure is not caught and reaches whoever awaits
  // the task.
  co_await reference.update({.createdAt = DateTime::now(true)});
}

}  // namespace mrv::models
