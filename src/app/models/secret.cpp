/*
 * Builds the field table of the push-token documents once, on first use, and opens the collection
 * that holds them.
 */
#include "app/models/secret.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<Secret>& Secret::schema() {
  static const RecordSchema<Secret> schema("Secret", MRV_FIELD_TABLE(Secret, MRV_SECRET_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Secret)
MRV_DEFINE_RECORD_UPDATE(Secret, MRV_SECRET_UPDATE)

SecretCollectionReference secretsRef() {
  return globalCollection<Secret>();
}

}  // namespace mrv::models
