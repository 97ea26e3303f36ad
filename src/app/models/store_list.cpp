/*
 * Builds the field table of reward-history entries once, on first use, with the option that keeps
 * their times as text.
 */
#include "app/models/store_list.h"

namespace mrv::models {

const RecordSchema<StoreList>& StoreList::schema() {
  static const RecordSchema<StoreList> schema(QStringLiteral("StoreList"),
                                              MRV_FIELD_TABLE(StoreList, MRV_STORE_LIST_FIELDS),
                                              {.dateTimesAsText = true});
  return schema;
}
MRV_DEFINE_RECORD(StoreList)

}  // namespace mrv::models
