/*
 * Builds the Blacklist schema from the field table on first use, keeps it for later calls, and
 * opens the typed collection through `globalCollection`.
 */
#include "app/models/blacklist.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<Blacklist>& Blacklist::schema() {
  static const RecordSchema<Blacklist> schema("Blacklist",
                                              MRV_FIELD_TABLE(Blacklist, MRV_BLACKLIST_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Blacklist)

BlacklistCollectionReference blacklistsRef() {
  return globalCollection<Blacklist>();
}

}  // namespace mrv::models
