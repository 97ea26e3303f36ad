#pragma once

#include <QCoro/QCoroTask>

#include "platform/store/value.h"

namespace mrv {

// What the member's name card remembers, in the map `profile_card_settings` of the member's own
// document: the album photo chosen for it and three display switches, which the app keeps as they
// were stored. Read tolerantly: a value of the wrong kind gives its default.
struct ProfileCardSettings {
  static constexpr auto kField = "profile_card_settings";

  int photoIndex = 0;
  bool showMrvnId = true;
  bool showEmail = true;
  bool showPhone = true;

  static ProfileCardSettings fromMap(const platform::store::MapValue& map);
  // The four keys and `updated_at` as the server's time.
  platform::store::MapValue toMap() const;
  ProfileCardSettings copyWith(int index) const;

  friend bool operator==(const ProfileCardSettings&, const ProfileCardSettings&) = default;
};

// Reads and writes the signed-in member's name-card settings. Neither fails: reading falls back to
// the defaults and a write that cannot be made is dropped, so the card works the same for a
// member who never stored any.
class ProfileCardSettingsService {
 public:
  static QCoro::Task<ProfileCardSettings> load();
  // Merges the settings into the member's document: the other fields, and any other keys of the
  // settings map, stay.
  static QCoro::Task<> save(ProfileCardSettings settings);
};

}  // namespace mrv
