/*
 * Keeps what a guest entered before signing up and attaches it to the member account after login.
 * The record is split: names, ids and times are one JSON text in the preferences, while the link
 * secrets are separate entries in the secure key store. save() and mergeRsvpFromDeepLink() read
 * the old record, combine it with the new values and write both halves back. After login,
 * applyAfterLogin() links each complete pair of id and secret, fills an empty member profile and
 * then clears the record. The age of savedAt decides whether a record still counts.
 */
#include "app/services/guest_signup_prefill_service.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>
#include <utility>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/auth/auth.h"
#include "platform/functions/callable_functions.h"
#include "platform/keystore/secure_store.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

using Guest = GuestSignupPrefillService::Guest;
using Field = std::optional<QString> Guest::*;

// Stored in the preferences.
const std::pair<const char*, Field> kIds[] = {
    {"activityId", &Guest::activityId},
    {"rsvpId", &Guest::rsvpId},
    {"profileFriendIntentId", &Guest::profileFriendIntentId},
    {"targetProfileUid", &Guest::targetProfileUid},
    {"presenceId", &Guest::presenceId},
    {"presenceJoinId", &Guest::presenceJoinId},
};
// Stored in the secure key store, one entry each.
const std::pair<const char*, Field> kSecrets[] = {
    {"linkSecret", &Guest::linkSecret},
    {"profileFriendIntentSecret", &Guest::profileFriendIntentSecret},
    {"presenceLinkSecret", &Guest::presenceLinkSecret},
};

// The stored form of a guest: the public Guest fields plus the state this service needs for
// itself.
struct Record {
  Guest guest;
  // True while the RSVP came from an opened link and not from a form here; applyAfterLogin() then
  // asks before linking it.
  bool rsvpFromLink = false;
  std::optional<QString> deepLinkSource;
  std::optional<QString> deepLinkStep;
  // Milliseconds of the engine clock. A stored record without this field reads as 0, which is
  // normally long expired.
  qint64 savedAt = 0;
};

using Origin = std::optional<QString> Record::*;
// Like kIds, this table drives both readIds() and write(), so a field added here is read and
// stored under the same key.
const std::pair<const char*, Origin> kOrigin[] = {
    {"deepLinkSource", &Record::deepLinkSource},
    {"deepLinkStep", &Record::deepLinkStep},
};

// Joins the preferences key and the secret's name with a dot, so linkSecret is stored under
// kPrefKey followed by ".linkSecret". Changing either part makes stored secrets unreachable.
QString keyOf(const char* secret) {
  return QString::fromLatin1(GuestSignupPrefillService::kPrefKey) + QLatin1Char('.') +
         QString::fromLatin1(secret);
}

// A registered service takes precedence over the plugin. The result can be null, so callers test
// it.
platform::Preferences* preferences() {
  if (auto* registered = ServiceRegistry::instance().tryFind<platform::Preferences>()) {
    return registered;
  }
  return PluginRegistry::instance().tryGet<platform::Preferences>().get();
}

// Gives the trimmed text, or none for absent and blank values, so the callers have one test for
// both.
std::optional<QString> nonBlank(const std::optional<QString>& value) {
  if (!value || value->trimmed().isEmpty()) return std::nullopt;
  return value->trimmed();
}

// The ids of the stored record (no secrets); an unreadable record counts as none.
std::optional<Record> readIds() {
  auto* prefs = preferences();
  const QString text =
      prefs
          ? prefs->getString(QLatin1String(GuestSignupPrefillService::kPrefKey)).value_or(QString())
          : QString();
  if (text.isEmpty()) return std::nullopt;
  const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8());
  if (!json.isObject()) return std::nullopt;
  const QJsonObject object = json.object();
  Record record;
  // Absent and null leave the default in place and count as readable; a number, object or other
  // type makes the whole record unreadable.
  const auto readText = [&](const char* key, QString& out) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) out = value.toString();
    return value.isString() || value.isNull() || value.isUndefined();
  };
  bool readable = readText("displayName", record.guest.displayName) &&
                  readText("photoUrl", record.guest.photoUrl);
  for (const auto& [key, field] : kIds) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) record.guest.*field = value.toString();
    readable = readable && (value.isString() || value.isNull() || value.isUndefined());
  }
  for (const auto& [key, field] : kOrigin) {
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isString()) record.*field = value.toString();
    readable = readable && (value.isString() || value.isNull() || value.isUndefined());
  }
  // Not part of the readability test: a missing or non-boolean flag simply reads as false.
  record.rsvpFromLink = object.value(QLatin1String("rsvpFromLink")).toBool();
  const QJsonValue savedAt = object.value(QLatin1String("savedAt"));
  // Unlike the text fields, a null here makes the record unreadable, since write() stores a number
  // each time.
  readable = readable && (savedAt.isDouble() || savedAt.isUndefined());
  record.savedAt = static_cast<qint64>(savedAt.toDouble());
  if (!readable) return std::nullopt;
  return record;
}

QCoro::Task<std::optional<Record>> read() {
  std::optional<Record> record = readIds();
  auto keys = PluginRegistry::instance().tryGet<platform::SecureStore>();
  // Without a stored record the key store is not asked; without a key store the record comes back
  // with its secrets unset, so no pair is complete.
  if (!record || !keys) co_return record;
  for (const auto& [key, field] : kSecrets) {
    auto secret = keys->read(keyOf(key));
    record->guest.*field = co_await std::move(secret);
  }
  co_return record;
}

// Replaces the whole stored record, so callers must pass the merged one and not just the changed
// fields.
QCoro::Task<> write(Record record) {
  QJsonObject object{{QStringLiteral("displayName"), record.guest.displayName},
                     {QStringLiteral("photoUrl"), record.guest.photoUrl}};
  for (const auto& [key, field] : kIds) {
    const auto& value = record.guest.*field;
    object.insert(QLatin1String(key), value ? QJsonValue(*value) : QJsonValue());
  }
  for (const auto& [key, field] : kOrigin) {
    const auto& value = record.*field;
    object.insert(QLatin1String(key), value ? QJsonValue(*value) : QJsonValue());
  }
  object.insert(QStringLiteral("rsvpFromLink"), record.rsvpFromLink);
  // JSON numbers are doubles, which hold whole milliseconds exactly up to 2^53.
  object.insert(QStringLiteral("savedAt"), static_cast<double>(record.savedAt));
  if (auto* prefs = preferences()) {
    prefs->setString(QLatin1String(GuestSignupPrefillService::kPrefKey),
                     QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
  }
  auto keys = PluginRegistry::instance().tryGet<platform::SecureStore>();
  if (!keys) co_return;
  for (const auto& [key, field] : kSecrets) {
    const auto& value = record.guest.*field;
    // An unset secret removes its entry; otherwise an older secret would reappear at the next read
    // beside a newer id.
    auto store = value ? keys->write(keyOf(key), *value) : keys->remove(keyOf(key));
    co_await std::move(store);
  }
}

bool isActive(const Record& record) {
  // The limit is inclusive: a record exactly kActiveMillis old is still active.
  return clock().nowMillis() - record.savedAt <= GuestSignupPrefillService::kActiveMillis;
}

// One link step; a failure is only logged.
QCoro::Task<QVariant> link(const char* step, QVariantMap arguments) {
  // The lookup of the client is inside the try as well, so one failing step does not stop the
  // login or the steps after it. The caller then gets an invalid QVariant, which reads as an empty
  // map.
  try {
    auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
    auto call = functions->call(QString::fromLatin1(step), std::move(arguments));
    co_return co_await std::move(call);
  } catch (const std::exception& error) {
    qWarning().noquote() << QStringLiteral("%1 failed: %2")
                                .arg(QString::fromLatin1(step), QString::fromUtf8(error.what()));
  }
  co_return QVariant();
}

}  // namespace

QCoro::Task<> GuestSignupPrefillService::save(Guest guest) {
  auto existing = read();
  const std::optional<Record> old = co_await std::move(existing);
  // The name and photo URL come from the new guest as they are, even when empty; the ids and
  // secrets below fall back to the old ones.
  Record record{.guest = guest, .rsvpFromLink = old && old->rsvpFromLink};
  if (old) {
    record.deepLinkSource = old->deepLinkSource;
    record.deepLinkStep = old->deepLinkStep;
  }
  // A new non-blank value wins and is stored trimmed; a blank one leaves the old value. Saving a
  // presence join therefore keeps an RSVP stored earlier.
  const auto keep = [&](Field field) {
    record.guest.*field = nonBlank(guest.*field);
    if (!(record.guest.*field) && old) record.guest.*field = old->guest.*field;
  };
  for (const auto& [key, field] : kIds) keep(field);
  for (const auto& [key, field] : kSecrets) keep(field);
  // A form's own RSVP is the guest's: it no longer waits for a confirmation.
  if (nonBlank(guest.rsvpId)) record.rsvpFromLink = false;
  // Each save starts the active period again.
  record.savedAt = clock().nowMillis();
  co_await write(std::move(record));
}

QCoro::Task<> GuestSignupPrefillService::mergeRsvpFromDeepLink(
    QString activityId, QString linkSecret, QString rsvpId, std::optional<QString> deepLinkSource,
    std::optional<QString> deepLinkStep) {
  auto existing = read();
  const std::optional<Record> old = co_await std::move(existing);
  // An existing record keeps its savedAt, so merging a link does not extend its period; a new
  // record starts now.
  Record record = old.value_or(Record{.savedAt = clock().nowMillis()});
  record.guest.activityId = activityId;
  record.guest.rsvpId = rsvpId;
  record.guest.linkSecret = linkSecret;
  record.rsvpFromLink = true;
  // The origin is replaced part by part: a link without a source or step leaves the stored one.
  if (deepLinkSource) record.deepLinkSource = deepLinkSource;
  if (deepLinkStep) record.deepLinkStep = deepLinkStep;
  co_await write(std::move(record));
}

// Answers at once from the preferences and does not look at the secrets, so true does not promise
// that activeGuestRecord() finds a complete pair.
bool GuestSignupPrefillService::hasActiveGuestSignupPrefill() {
  const std::optional<Record> record = readIds();
  return record && isActive(*record);
}

QCoro::Task<std::optional<GuestSignupPrefillService::GuestRecord>>
GuestSignupPrefillService::activeGuestRecord() {
  auto reading = read();
  const std::optional<Record> record = co_await std::move(reading);
  if (!record || !isActive(*record)) co_return std::nullopt;
  const Guest& g = record->guest;
  // The order is the priority when several kinds are stored: activity, then presence, then
  // profile.
  const std::tuple<const char*, Field, Field> kinds[] = {
      {"activity", &Guest::rsvpId, &Guest::linkSecret},
      {"presence", &Guest::presenceJoinId, &Guest::presenceLinkSecret},
      {"profile", &Guest::profileFriendIntentId, &Guest::profileFriendIntentSecret},
  };
  for (const auto& [kind, id, secret] : kinds) {
    // An id without its secret is passed over. With an rsvpId but no linkSecret, and a complete
    // presence pair, the presence record is returned.
    if (nonBlank(g.*id) && nonBlank(g.*secret))
      co_return GuestRecord{QString::fromLatin1(kind), *nonBlank(g.*id), *nonBlank(g.*secret)};
  }
  co_return std::nullopt;
}

QCoro::Task<> GuestSignupPrefillService::clear() {
  // The preferences entry goes first: read() stops without it, so a secret left behind by a failed
  // removal is no longer loaded.
  if (auto* prefs = preferences()) prefs->remove(QLatin1String(kPrefKey));
  auto keys = PluginRegistry::instance().tryGet<platform::SecureStore>();
  if (!keys) co_return;
  for (const auto& [key, field] : kSecrets) {
    auto remove = keys->remove(keyOf(key));
    co_await std::move(remove);
  }
}

// Runs the link steps one after another, then the profile fill, then clear(). An expired record
// skips straight to clear().
QCoro::Task<> GuestSignupPrefillService::applyAfterLogin(bool isNewUser) {
  auto reading = read();
  const std::optional<Record> record = co_await std::move(reading);
  if (!record) co_return;
  if (isActive(*record)) {
    auto* users = ServiceRegistry::instance().tryFind<UserService>();
    // Leaves without clearing, so the record is still there for a later call once the member is
    // loaded.
    if (!users || !users->current()) co_return;
    const Guest& guest = record->guest;
    QString importedPhoto;
    if (nonBlank(guest.rsvpId) && nonBlank(guest.linkSecret)) {
      // An RSVP from a form here is linked without a question; one from a link waits for the
      // member's answer. Declining skips this link alone, and the other steps go on.
      bool confirmed = !record->rsvpFromLink;
      if (!confirmed) {
        auto ask = OverlayService::instance().confirm(tr(QStringLiteral("guestRsvpCarryOverTitle")),
                                                      tr(QStringLiteral("guestRsvpCarryOverBody")),
                                                      tr(QStringLiteral("cancel")),
                                                      tr(QStringLiteral("confirm")));
        confirmed = co_await std::move(ask);
      }
      if (confirmed) {
        auto linking =
            link("linkWebGuestRsvpToUser", {{QStringLiteral("rsvp_id"), *guest.rsvpId},
                                            {QStringLiteral("link_secret"), *guest.linkSecret}});
        const QVariant answer = co_await std::move(linking);
        // Stays empty when the step failed or imported no photo; the guest's own photo URL is then
        // used below.
        importedPhoto =
            answer.toMap().value(QStringLiteral("imported_profile_photo_url")).toString().trimmed();
      }
    }
    if (nonBlank(guest.presenceJoinId) && nonBlank(guest.presenceLinkSecret)) {
      auto linking = link("linkPresenceWebGuestJoinToUser",
                          {{QStringLiteral("join_id"), *guest.presenceJoinId},
                           {QStringLiteral("link_secret"), *guest.presenceLinkSecret}});
      co_await std::move(linking);
    }
    if (nonBlank(guest.profileFriendIntentId) && nonBlank(guest.profileFriendIntentSecret)) {
      auto linking = link("linkWebGuestProfileFriendIntentToUser",
                          {{QStringLiteral("intent_id"), *guest.profileFriendIntentId},
                           {QStringLiteral("link_secret"), *guest.profileFriendIntentSecret}});
      co_await std::move(linking);
    }
    // Read after the link steps, so that the fill starts from the member as the service holds it
    // by then.
    const models::Person& member = *users->current();
    bool blank = member.username.trimmed().isEmpty();
    // Blank means no user name and no photo with a non-blank URL; either one is enough to leave an
    // existing member's profile untouched.
    for (const QString& photo : member.photos) blank = blank && photo.trimmed().isEmpty();
    if (isNewUser || blank) {
      const QString name = guest.displayName.trimmed();
      // The photo imported by the RSVP step takes precedence over the URL saved with the guest.
      const QString photo = importedPhoto.isEmpty() ? guest.photoUrl.trimmed() : importedPhoto;
      if (!name.isEmpty() || !photo.isEmpty()) {
        // Works on a copy, so an empty name or photo leaves the member's value; a photo given here
        // replaces the whole list.
        models::Person filled = member;
        if (!name.isEmpty()) filled.username = name;
        if (!photo.isEmpty()) filled.photos = {photo};
        // An error here is not caught: it reaches the caller before clear(), and the record stays
        // stored.
        auto update = users->updateUser(std::move(filled));
        co_await std::move(update);
        auto auth = PluginRegistry::instance().tryGet<platform::auth::Auth>();
        if (auth && auth->currentUser()) {
          // The auth profile repeats what the member record already holds, so a failure is just
          // logged. The photo goes first, and if it fails the name is not tried.
          try {
            if (!photo.isEmpty()) {
              auto setPhoto = auth->updateProfile({.photoUrl = photo});
              co_await std::move(setPhoto);
            }
            if (!name.isEmpty()) {
              auto setName = auth->updateProfile({.displayName = name});
              co_await std::move(setName);
            }
          } catch (const std::exception& error) {
            qWarning().noquote()
                << QStringLiteral("guest profile fill: %1").arg(QString::fromUtf8(error.what()));
          }
        }
      }
    }
  }
  // Also reached after a declined question or a failed link step, so the same record is not
  // offered again at the next login.
  co_await clear();
}

}  // namespace mrv
