/*
 * Converts the name-card settings to and from their stored map, and loads or saves that map in the
 * signed-in member's document. Loading and saving both need a signed-in uid and a registered
 * store; lacking either, a load gives the defaults and a save does nothing. Conversion never
 * rejects a map, it replaces unusable values one by one.
 */
#include "app/services/profile_card_settings_service.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/models/person.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

// Reading and writing share these keys; changing one makes values already stored under the old key
// read as defaults.
const QString kPhotoIndex = QStringLiteral("photo_index");
const QString kShowMrvnId = QStringLiteral("show_mrvn_id");
const QString kShowEmail = QStringLiteral("show_email");
const QString kShowPhone = QStringLiteral("show_phone");
const QString kUpdatedAt = QStringLiteral("updated_at");

// Fractions are cut towards zero: 2.9 gives 2, the text " 3 " gives 3, and the text "3.5" gives 0.
// The result may be negative or beyond the album, so whoever picks the photo must check its range.
int indexFrom(const Value* value) {
  if (!value) return 0;
  if (value->isInteger()) return int(value->toInt());
  if (value->isDouble()) {
    const double d = std::trunc(value->toDouble());
    // Clamped before the cast, because converting a double outside the range of int is undefined;
    // 1e12 becomes INT_MAX, while NaN and infinity become 0.
    return std::isfinite(d) ? int(std::clamp(d, double(INT_MIN), double(INT_MAX))) : 0;
  }
  if (value->isString()) {
    bool ok = false;
    const int parsed = value->toString().trimmed().toInt(&ok);
    return ok ? parsed : 0;
  }
  return 0;
}

// Only a boolean or the text "true" in any case decides; anything else leaves the switch on.
bool switchFrom(const Value* value) {
  if (!value) return true;
  if (value->isBool()) return value->toBool();
  // A text value always decides: "TRUE" turns the switch on, while "no" or an empty text turns it
  // off.
  if (value->isString()) return value->toString().toLower() == QLatin1String("true");
  return true;
}

// An empty uid counts as signed out, so it is never used as a document id.
std::optional<QString> signedInUid() {
  const auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
  if (!auth || !auth->currentUser() || auth->currentUser()->uid.isEmpty()) return std::nullopt;
  return auth->currentUser()->uid;
}

std::shared_ptr<platform::store::DocumentStore> store() {
  return PluginRegistry::instance().tryGet<platform::store::DocumentStore>();
}

}  // namespace

ProfileCardSettings ProfileCardSettings::fromMap(const MapValue& map) {
  return ProfileCardSettings{.photoIndex = indexFrom(map.find(kPhotoIndex)),
                             .showMrvnId = switchFrom(map.find(kShowMrvnId)),
                             .showEmail = switchFrom(map.find(kShowEmail)),
                             .showPhone = switchFrom(map.find(kShowPhone))};
}

// The time stamp is written but not read back by fromMap, so it plays no part in comparing
// settings.
MapValue ProfileCardSettings::toMap() const {
  return MapValue{{kPhotoIndex, photoIndex},
                  {kShowMrvnId, showMrvnId},
                  {kShowEmail, showEmail},
                  {kShowPhone, showPhone},
                  {kUpdatedAt, FieldValue::serverTimestamp()}};
}

// The three switches are carried over, so saving the copy writes them back unchanged.
ProfileCardSettings ProfileCardSettings::copyWith(int index) const {
  ProfileCardSettings copy = *this;
  copy.photoIndex = index;
  return copy;
}

QCoro::Task<ProfileCardSettings> ProfileCardSettingsService::load() {
  // Uid and store are settled before the wait, so a change of member meanwhile does not alter
  // whose document is read.
  const auto uid = signedInUid();
  const auto documents = store();
  if (!uid || !documents) co_return ProfileCardSettings{};
  try {
    auto reading =
        documents->collection(QLatin1String(models::Person::kCollectionPath)).doc(*uid).get();
    const auto snapshot = co_await std::move(reading);
    const Value* stored = snapshot.data().find(QLatin1String(ProfileCardSettings::kField));
    // A missing field and one that is not a map both count as never stored.
    if (!stored || !stored->isMap()) co_return ProfileCardSettings{};
    co_return ProfileCardSettings::fromMap(stored->toMap());
  } catch (...) {
    co_return ProfileCardSettings{};
  }
}

QCoro::Task<> ProfileCardSettingsService::save(ProfileCardSettings settings) {
  const auto uid = signedInUid();
  const auto documents = store();
  if (!uid || !documents) co_return;
  try {
    auto writing = documents->collection(QLatin1String(models::Person::kCollectionPath))
                       .doc(*uid)
                       .set({{QLatin1String(ProfileCardSettings::kField), settings.toMap()}},
                            platform::store::SetOptions::merged());
    co_await std::move(writing);
  } catch (...) {
    // Not remembering a photo choice is all that is lost; the card has nothing to tell.
  }
}

}  // namespace mrv
