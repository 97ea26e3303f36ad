#include "app/models/group.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<Group>& Group::schema() {
  static const RecordSchema<Group> schema("Group", MRV_FIELD_TABLE(Group, MRV_GROUP_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Group)
MRV_DEFINE_RECORD_UPDATE(Group, MRV_GROUP_UPDATE)

MapValue Group::TransactionUpdate::toMap() const {
  MapValue map;
  if (usersFieldValue) map.appendNew(schema().keyOf(&Group::users), Value(*usersFieldValue));
  return map;
}

GroupCollectionReference groupsRef() {
  return globalCollection<Group>();
}

}  // namespace mrv::models
