/*
 * Builds the record schema of Pushable from the header's field list, once, at its first use.
 */
#include "app/models/pushable.h"

namespace mrv::models {

const RecordSchema<Pushable>& Pushable::schema() {
  static const RecordSchema<Pushable> schema("Pushable",
                                             MRV_FIELD_TABLE(Pushable, MRV_PUSHABLE_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Pushable)

}  // namespace mrv::models
