// The Explore controller: the filters, and how they are saved.
#include "explore_logic.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/i18n/member_languages.h"
#include "app/models/record/global_references.h"
#include "app/services/venue_cache.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "explore_logic_support.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

using explore_detail::genderText;

// Preference keys of the saved filters.
constexpr auto kAgeMin = "ageMin";
constexpr auto kAgeMax = "ageMax";
constexpr auto kDistance = "distance";
// Holds the gender, in spite of its name; the audiences are under kActivityShow.
constexpr auto kShow = "show";
constexpr auto kActivityShow = "activityShow";
constexpr auto kLanguages = "languages";
constexpr auto kInterests = "interests";
constexpr auto kVenuesJson = "commercial_presences_json";
constexpr auto kActiveVenueIds = "commercial_presence_filter_active_ids";
constexpr auto kTimeLimit = "timeLimit";
constexpr auto kTimeLimitIn = "timeLimitIn";

QString key(const char* name) {
  return QString::fromLatin1(name);
}

// Runs genderText backwards by trying each gender, so the spellings are kept in one place. Text
// that matches none gives no gender.
std::optional<models::Gender> genderFromText(const QString& text) {
  for (const models::Gender g :
       {models::Gender::male, models::Gender::female, models::Gender::secret}) {
    if (genderText(g) == text) return g;
  }
  return std::nullopt;
}

// The saved venues travel as JSON text; their maps hold texts, numbers, flags and text lists.
QJsonValue jsonOf(const Value& value) {
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool();
  if (value.isInteger()) return value.toInt();
  if (value.isDouble()) return value.toDouble();
  if (value.isArray()) {
    QJsonArray out;
    for (const Value& item : value.toArray()) out.append(jsonOf(item));
    return out;
  }
  if (value.isMap()) {
    QJsonObject out;
    for (const auto& [name, item] : value.toMap()) out.insert(name, jsonOf(item));
    return out;
  }
  // Any kind not tested above is written as null, so its content does not survive saving.
  return QJsonValue::Null;
}

// The way back from jsonOf. JSON has a single number type, so a whole number saved as 5 returns as
// the double 5.0; code reading the map must accept that.
Value valueOf(const QJsonValue& json) {
  if (json.isString()) return json.toString();
  if (json.isBool()) return json.toBool();
  if (json.isDouble()) return json.toDouble();
  if (json.isArray()) {
    platform::store::ArrayValue out;
    for (const QJsonValue& item : json.toArray()) out.append(valueOf(item));
    return out;
  }
  if (json.isObject()) {
    MapValue out;
    const QJsonObject object = json.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) out.insert(it.key(), valueOf(*it));
    return out;
  }
  return {};
}

// Each language once, by the name hosts store it under.
QStringList languagesByName(const QStringList& names) {
  QStringList out;
  // The first mention sets the position, and names without a stored form are left out.
  // chooseLanguages applies the same rule to a fresh pick.
  for (const QString& name : names) {
    const QString stored = memberLanguageName(name);
    if (!stored.isEmpty() && !out.contains(stored)) out.append(stored);
  }
  return out;
}

}  // namespace

// ---- filters ----

void ExploreLogic::setFilters(const ExploreFilters& filters) {
  // Announces the change even when the filters are equal, so callers that want silence compare
  // first. Saving is a separate step, left to the caller.
  m_filters = filters;
  emit filtersChanged();
}

void ExploreLogic::setAudienceSelected(int audience, bool selected) {
  const QStringList before = m_filters.activityShow;
  setFilterAudienceSelected(audience, selected);
  // The call above may refuse the change, for example for the last audience left. Comparing the
  // lists spares a needless save and reload.
  if (m_filters.activityShow == before) return;
  saveState();
  reload();
}

void ExploreLogic::saveState() {
  // Refilters the activities first, and does so even when there are no preferences to write to.
  filterActivities();
  platform::Preferences* prefs = preferences();
  if (prefs) {
    prefs->setDouble(key(kAgeMin), m_filters.ageMin);
    prefs->setDouble(key(kAgeMax), m_filters.ageMax);
    prefs->setInt(key(kDistance), m_filters.distance);
    // Having no gender is written out as "null" so that it overwrites an earlier choice; skipping
    // the key would bring the old gender back at the next load.
    prefs->setString(key(kShow),
                     m_filters.gender ? genderText(*m_filters.gender) : QStringLiteral("null"));
    prefs->setStringList(key(kActivityShow), m_filters.activityShow);
    prefs->setStringList(key(kLanguages), m_filters.languages);
    prefs->setStringList(key(kInterests), m_filters.interests);
    QJsonArray venues;
    for (const models::Venue& venue : m_filters.venues) {
      venues.append(jsonOf(venue.toJson()));
    }
    prefs->setString(key(kVenuesJson),
                     QString::fromUtf8(QJsonDocument(venues).toJson(QJsonDocument::Compact)));
    prefs->setStringList(key(kActiveVenueIds), m_filters.activeVenueIds);
    // The key, not the label: a saved filter survives a change of the app's language.
    prefs->setString(key(kTimeLimit), timeFilterKey(m_filters.timeLimit));
    // With no date set, an older one may stay under this key. It does no harm, because loadState
    // reads the key only for chooseADate.
    if (m_filters.timeLimitIn)
      prefs->setString(key(kTimeLimitIn), m_filters.timeLimitIn->toIsoString());
  }
  syncButlerPreferences();
}

void ExploreLogic::syncButlerPreferences() {
  const auto me = member();
  // The write goes to the member's own document, so without a member there is nowhere to put it.
  if (!me) return;
  MapValue butler{{"interests", m_filters.interests},
                  {"activityShow", m_filters.activityShow},
                  {"timeLimit", timeFilterKey(m_filters.timeLimit)}};
  // Merging keeps the other fields of the user document; a plain set would replace the whole of
  // it.
  auto write = models::globalDocumentStore()
                   ->collection(QStringLiteral("users"))
                   .doc(me->uid)
                   .set(MapValue{{"butler_preferences", butler}},
                        platform::store::SetOptions{.merge = true});
  // The write is tracked in the background, so saveState returns without waiting for the network.
  m_background.track(std::move(write), QStringLiteral("syncButlerPreferences"));
}

QCoro::Task<> ExploreLogic::loadState() {
  platform::Preferences* prefs = preferences();
  if (!prefs) co_return;
  // Everything is gathered in a copy and set once at the end, so listeners do not see half-loaded
  // filters.
  ExploreFilters next = m_filters;
  next.ageMin = prefs->getDouble(key(kAgeMin)).value_or(ExploreFilters::kMinAge);
  // No saved maximum means no limit: a member who never touched the filters sees every host.
  next.ageMax = prefs->getDouble(key(kAgeMax)).value_or(ExploreFilters::kMaxAge);
  next.distance =
      static_cast<int>(prefs->getInt(key(kDistance)).value_or(ExploreFilters::kNoDistanceLimit));
  const auto show = prefs->getString(key(kShow));
  next.gender = show ? genderFromText(*show) : std::nullopt;
  QStringList audiences;
  for (int a : audiencesOf(prefs->getStringList(key(kActivityShow)).value_or(QStringList()))) {
    audiences.append(QString::number(a));
  }
  next.activityShow = audiences;
  // Saved before the filter offered the names hosts store, a list may name them in English.
  next.languages = languagesByName(prefs->getStringList(key(kLanguages)).value_or(QStringList()));
  if (const auto limit = prefs->getString(key(kTimeLimit))) {
    // A saved key that is no longer known falls back to allUpcoming.
    next.timeLimit = timeFilterFromKey(*limit).value_or(TimeFilter::allUpcoming);
  }
  if (next.timeLimit == TimeFilter::chooseADate) {
    const auto date = prefs->getString(key(kTimeLimitIn));
    const DateTime parsed = date ? DateTime::parseIso(*date) : DateTime();
    // A missing or unreadable date becomes the present moment, so chooseADate is not loaded
    // without a date.
    next.timeLimitIn = parsed.isValid() ? parsed : DateTime::now();
  }
  next.interests = prefs->getStringList(key(kInterests)).value_or(QStringList());
  const QString venuesJson = prefs->getString(key(kVenuesJson)).value_or(QString());
  // Empty means nothing was ever saved. A saved list without venues is the text [] and takes the
  // other branch. Text that is no JSON array leaves the venues as they were.
  if (venuesJson.isEmpty()) {
    next.venues.clear();
    next.activeVenueIds.clear();
  } else {
    const QJsonDocument doc = QJsonDocument::fromJson(venuesJson.toUtf8());
    if (doc.isArray()) {
      QList<models::Venue> venues;
      for (const QJsonValue& item : doc.array()) {
        if (!item.isObject()) continue;
        const MapValue data = valueOf(item).toMap();
        // Caught inside the loop, so one unreadable entry costs only that venue and the rest still
        // load.
        try {
          models::Venue venue = models::Venue::fromMap(data.value("id").toString(), data);
          if (!venue.id.isEmpty()) venues.append(venue);
        } catch (const Error& error) {
          qDebug().noquote() << "saved venue unreadable: " + error.message();
        }
      }
      next.venues = venues;
      QStringList ids;
      for (const models::Venue& v : venues) ids.append(v.id);
      const QStringList stored = prefs->getStringList(key(kActiveVenueIds)).value_or(QStringList());
      QStringList active;
      for (const QString& id : stored) {
        if (ids.contains(id)) active.append(id);
      }
      // With venues a and b saved, stored ids b and c leave only b active, as c names no saved
      // venue. An empty stored list switches on both a and b.
      next.activeVenueIds = stored.isEmpty() ? ids : active;
    }
  }
  // The saved filters are shown at once; the venues are brought up to date only afterwards, since
  // that needs the network.
  setFilters(next);
  co_await syncSavedVenues();
}

QCoro::Task<> ExploreLogic::syncSavedVenues() {
  QPointer<ExploreLogic> self(this);
  // A copy, because the loop waits on each read and m_filters may change in the meantime.
  const QList<models::Venue> saved = m_filters.venues;
  if (saved.isEmpty()) co_return;
  // An id can also be absent, which means its read failed and the saved venue is to be kept.
  QHash<QString, std::optional<models::Venue>> fresh;  // none: dropped
  bool changed = false;
  for (const models::Venue& venue : saved) {
    try {
      const auto snapshot = co_await models::globalDocumentStore()
                                ->collection(QString::fromLatin1(models::Venue::kCollectionPath))
                                .doc(venue.id)
                                .get();
      if (!self) co_return;
      if (!snapshot.exists() || !models::Venue::isPublishedMap(snapshot.data())) {
        fresh.insert(venue.id, std::nullopt);
        changed = true;
        continue;
      }
      models::Venue read = VenueCache::putFromMap(snapshot.id(), snapshot.data());
      // Fields copied over from the saved venue cannot count as a difference. If only the follower
      // count moved from 10 to 12, nothing is rewritten; the untouched read goes into fresh, so
      // new figures are stored when something else changed.
      models::Venue compared = read;
      compared.followerCount = venue.followerCount;
      compared.chattingCount = venue.chattingCount;
      compared.googleRating = venue.googleRating;
      compared.googleUserRatingCount = venue.googleUserRatingCount;
      compared.isoCountryCode = venue.isoCountryCode;
      compared.country = venue.country;
      compared.createdByUid = venue.createdByUid;
      compared.published = venue.published;
      if (!(compared == venue)) changed = true;
      fresh.insert(venue.id, read);
    } catch (...) {
      // A venue that cannot be read now stays as it was saved.
    }
  }
  if (!self || !changed) co_return;
  ExploreFilters next = m_filters;
  QList<models::Venue> kept;
  // Goes through the venues as they are now, not the copy: one added during the reads has no entry
  // in fresh and stays, and one removed meanwhile does not come back.
  for (const models::Venue& venue : next.venues) {
    if (!fresh.contains(venue.id)) {
      kept.append(venue);
    } else if (fresh.value(venue.id)) {
      kept.append(*fresh.value(venue.id));
    }
  }
  next.venues = kept;
  // Dropped venues must lose their active ids too, so that each id left names a kept venue.
  next.activeVenueIds.removeIf([&](const QString& id) {
    return std::none_of(kept.begin(), kept.end(), [&](const auto& v) { return v.id == id; });
  });
  setFilters(next);
  saveState();
}

void ExploreLogic::clear() {
  // A default-built ExploreFilters is the cleared state. Saving it overwrites the stored choices,
  // which would otherwise return at the next load.
  setFilters(ExploreFilters{});
  saveState();
}

}  // namespace mrv
