/*
 * Builds the runtime schemas of SampleChild and Sample from the header's field lists and supplies
 * the definitions its record macros call for.
 */
#include "sample_record.h"

#include "app/models/record/global_references.h"

namespace mrv::models {

const RecordSchema<SampleChild>& SampleChild::schema() {
  // A local static is built on the first call, so other static initialisers can use it safely.
  static const RecordSchema<SampleChild> schema(
      "SampleChild", MRV_FIELD_TABLE(SampleChild, MRV_SAMPLE_CHILD_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(SampleChild)

const RecordSchema<Sample>& Sample::schema() {
  static const RecordSchema<Sample> schema("Sample", MRV_FIELD_TABLE(Sample, MRV_SAMPLE_FIELDS));
  return schema;
}
MRV_DEFINE_RECORD(Sample)
MRV_DEFINE_RECORD_UPDATE(Sample, MRV_SAMPLE_UPDATE)

SampleCollectionReference samplesRef() {
  return globalCollection<Sample>();
}

}  // namespace mrv::models
