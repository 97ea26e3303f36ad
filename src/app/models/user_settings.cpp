/*
 * Builds, on first use, the table that stores a member's switches under their unchanged field
 * names.
 */
#include "app/models/user_settings.h"

namespace mrv::models {

const RecordSchema<UserSettings>& UserSettings::schema() {
  static const RecordSchema<UserSettings> schema = [] {
    RecordSchema<UserSettings> s(QStringLiteral("UserSettings"),
                                 MRV_FIELD_TABLE(UserSettings, MRV_USER_SETTINGS_FIELDS),
                                 {.keys = KeyStyle::FieldName});
    // The field spells "Sms" and the stored key "SMS", so the field-name rule alone would miss it.
    s.renameKey(&UserSettings::receiveSmsNotifications, QStringLiteral("receiveSMSNotifications"));
    return s;
  }();
  return schema;
}
MRV_DEFINE_RECORD(UserSettings)

}  // namespace mrv::models
