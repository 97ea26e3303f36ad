#include "app/models/activity.h"

#include "app/models/record/global_references.h"

namespace mrv::models {
namespace {

// Documents written before the icon list kept the main icon and the others under two keys of
// their own; those are read only when "icons" is absent.
QStringList readIcons(const MapValue& document, const CodecContext& context) {
  if (const Value* icons = document.find(QStringLiteral("icons"))) {
    return icons->isArray() ? ValueCodec<QStringList>::read(*icons, context) : QStringList();
  }
  QStringList out;
  if (const Value* main = document.find(QStringLiteral("main_icon")); main && !main->isNull())
    out.append(debugTextOf(*main));
  if (const Value* secondary = document.find(QStringLiteral("secondary_icons"));
      secondary && secondary->isArray()) {
    for (const Value& icon : secondary->toArray()) out.append(debugTextOf(icon));
  }
  return out;
}

}  // namespace

const RecordSchema<Activity>& Activity::schema() {
  static const RecordSchema<Activity> schema = [] {
    RecordSchema<Activity> table("Activity", MRV_FIELD_TABLE(Activity, MRV_ACTIVITY_FIELDS));
    table.customize(&Activity::icons,
                    [](FieldCodec<QStringList>& codec) { codec.readDocument = readIcons; });
    // A state the app does not know (another client's, or a miscased one) reads as incomplete
    // rather than making the activity unreadable.
    table.customize(&Activity::state, [](FieldCodec<ActivityState>& codec) {
      codec.read = readingUnknownAs(ActivityState::incomplete);
    });
    return table;
  }();
  return schema;
}
MRV_DEFINE_RECORD(Activity)
MRV_DEFINE_RECORD_UPDATE(Activity, MRV_ACTIVITY_UPDATE)

MapValue Activity::TransactionUpdate::toMap() const {
  const auto& schema = Activity::schema();
  return {
      {schema.keyOf(&Activity::participants), schema.encode(&Activity::participants, participants)},
      {schema.keyOf(&Activity::state), schema.encode(&Activity::state, state)}};
}

ActivityCollectionReference activitiesRef() {
  return globalCollection<Activity>();
}

}  // namespace mrv::models
