/*
 * Builds the Group schema from its field table on first use, expands the definitions for its two
 * kinds of update, and opens the typed collection.
 */
#include "app/models/group.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<Group>& Group::schema() {
  static const RecordSchema<Group> schema("Group", MRV_FIELD_TABLE(Group, MRV_GROUP_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Group)
MRV_DEFINE_RECORD_UPDATE(Group, MRV_GROUP_UPDATE)
MRV_DEFINE_RECORD_ARGUMENTS(Group, TransactionUpdate, MRV_GROUP_TRANSACTION_UPDATE)

GroupCollectionReference groupsRef() {
  return globalCollection<Group>();
}

}  // namespace mrv::models
