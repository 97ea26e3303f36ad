#include "explore_logic.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include "app/components/describe_icon.h"
#include "app/components/venue_map/map_embed_diagnostics.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/models/virtual_location_history.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/services/venue_cache.h"
#include "app/utils/geo_distance.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "explore_feed_model.h"
#include "platform/functions/callable_functions.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::DateTime;
using platform::store::FieldPath;
using platform::store::FieldValue;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Value;

// Preference keys of the saved filters.
constexpr auto kAgeMin = "ageMin";
constexpr auto kAgeMax = "ageMax";
constexpr auto kDistance = "distance";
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

QString genderName(models::Gender gender) {
  return enumDescriptor(gender).names().value(static_cast<int>(gender));
}

// "Male", "Female", "Secret": how the saved filter writes a gender.
QString genderText(models::Gender gender) {
  QString name = genderName(gender);
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

std::optional<models::Gender> genderFromText(const QString& text) {
  for (const models::Gender g :
       {models::Gender::male, models::Gender::female, models::Gender::secret}) {
    if (genderText(g) == text) return g;
  }
  return std::nullopt;
}

QString startPart(const Activity& activity, const char* pattern) {
  if (!activity.startedAt) return QStringLiteral("TBD");
  return QLocale::c().toString(activity.startedAt->toQDateTime(), QString::fromLatin1(pattern));
}

QString durationText(const Activity& activity) {
  if (!activity.duration) return QStringLiteral("—");
  const qint64 total = *activity.duration;
  QStringList parts;
  if (total / 86400) parts.append(QString::number(total / 86400) + "d");
  if (total % 86400 / 3600) parts.append(QString::number(total % 86400 / 3600) + "h");
  if (total % 3600 / 60) parts.append(QString::number(total % 3600 / 60) + "m");
  return parts.isEmpty() ? QStringLiteral("—") : parts.join(QLatin1Char(' '));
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
  return QJsonValue::Null;
}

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
  for (const QString& name : names) {
    const QString stored = memberLanguageName(name);
    if (!stored.isEmpty() && !out.contains(stored)) out.append(stored);
  }
  return out;
}

}  // namespace

QStringList ExploreLogic::languageChoices() const {
  return memberLanguageNames();
}

PickedPlace PickedPlace::fromGeocodingResult(const QVariantMap& result) {
  PickedPlace place;
  const QString formatted = result.value(QStringLiteral("formatted_address")).toString().trimmed();
  if (!formatted.isEmpty()) place.formattedAddress = formatted;
  const QVariantMap point =
      result.value(QStringLiteral("geometry")).toMap().value(QStringLiteral("location")).toMap();
  place.location = GeoPoint{point.value(QStringLiteral("lat")).toDouble(),
                            point.value(QStringLiteral("lng")).toDouble()};
  for (const QVariant& item : result.value(QStringLiteral("address_components")).toList()) {
    const QVariantMap component = item.toMap();
    if (!component.value(QStringLiteral("types")).toStringList().contains("country")) continue;
    place.countryName = component.value(QStringLiteral("long_name")).toString();
    place.countryCode = component.value(QStringLiteral("short_name")).toString();
    break;
  }
  return place;
}

ExploreLogic::ExploreLogic(QObject* parent) : ExploreLogic(Dependencies{}, parent) {}

ExploreLogic::ExploreLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_model(new ExploreFeedModel(this)) {}

// Made at the first load: a page may make a controller that the registry then drops unused.
ExploreFeed& ExploreLogic::source() {
  if (!m_feed) {
    auto store = m_dependencies.store ? m_dependencies.store : models::globalDocumentStore();
    m_feed = std::make_unique<ExploreFeed>(std::move(store), functions());
  }
  return *m_feed;
}

std::shared_ptr<platform::functions::CallableFunctions> ExploreLogic::functions() const {
  return m_dependencies.functions
             ? m_dependencies.functions
             : PluginRegistry::instance().get<platform::functions::CallableFunctions>();
}

ExploreLogic::~ExploreLogic() = default;

QAbstractItemModel* ExploreLogic::feed() const {
  return m_model;
}

QStringList ExploreLogic::audienceTitles() const {
  return {QStringLiteral("directFriends"), QStringLiteral("withMutualFriends"),
          QStringLiteral("strangers")};
}

QVariantList ExploreLogic::selectedAudiences() const {
  QVariantList out;
  for (int audience : audiencesOf(m_filters.activityShow)) out.append(audience);
  return out;
}

QString ExploreLogic::gender() const {
  return m_filters.gender ? genderName(*m_filters.gender) : QString();
}

std::optional<models::Person> ExploreLogic::member() const {
  if (m_dependencies.member) return m_dependencies.member();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

platform::Preferences* ExploreLogic::preferences() const {
  if (m_dependencies.preferences) return m_dependencies.preferences.get();
  return PluginRegistry::instance().tryGet<platform::Preferences>().get();
}

LocationService* ExploreLogic::location() const {
  if (m_dependencies.location) return m_dependencies.location;
  return ServiceRegistry::instance().tryFind<LocationService>();
}

InvitationService& ExploreLogic::invitations() const {
  return m_dependencies.invitations ? *m_dependencies.invitations
                                    : ServiceRegistry::instance().find<InvitationService>();
}

void ExploreLogic::onInit() {
  loadVirtualLocationFromMember();
  if (auto* root = ServiceRegistry::instance().tryFind<RootLogic>()) {
    m_lastTab = root->tabIndex();
    connect(root, &RootLogic::tabIndexChanged, this,
            [this, root] { onTabChanged(root->tabIndex()); });
  }
  m_background.track(loadState(), QStringLiteral("loadState"));
  // The feed loads at once; a device fix that comes later reorders it. A desktop without a
  // position source may take the platform's whole time-out to say so.
  m_background.track(getActivities(), QStringLiteral("getActivities"));
  m_background.track(getPosition(), QStringLiteral("getPosition"));
}

void ExploreLogic::onClose() {
  m_retryTimer.cancel();
  m_reloadTimer.cancel();
}

void ExploreLogic::onTabChanged(int index) {
  if (m_lastTab != RootLogic::Explore && m_lastTab != -1 && index == RootLogic::Explore) {
    QPointer<ExploreLogic> self(this);
    m_reloadTimer = clock().singleShot(kReloadOnReturn, [self] {
      if (self) self->reload();
    });
  }
  m_lastTab = index;
}

void ExploreLogic::setLoading(bool loading) {
  if (m_loading == loading) return;
  m_loading = loading;
  emit loadingChanged();
}

void ExploreLogic::setLocationGranted(bool granted) {
  if (m_locationAnnounced && m_locationGranted == granted) return;
  m_locationAnnounced = true;
  m_locationGranted = granted;
  emit locationGrantedChanged();
  if (granted) {
    m_retryTimer.cancel();
  } else {
    QPointer<ExploreLogic> self(this);
    m_retryTimer = clock().periodic(kPositionRetry, [self] {
      if (self) self->m_background.track(self->getPosition(), QStringLiteral("getPosition"));
    });
  }
}

QCoro::Task<> ExploreLogic::getPosition() {
  QPointer<ExploreLogic> self(this);
  std::optional<LocationService::Position> fix;
  QString refusal;
  try {
    LocationService* service = location();
    if (!service) throw Error(errc::kUnavailable, QStringLiteral("no location service"));
    fix = co_await service->determinePosition();
  } catch (const Error& error) {
    // Refused or no source: the member can still browse from a virtual location.
    refusal = error.message();
  }
  if (!self) co_return;
  const bool permissionRefused =
      !fix && (refusal == mrv::tr("locationDenied") || refusal == mrv::tr("locationDeniedForever"));
  setLocationGranted(!permissionRefused);
  if (permissionRefused) co_return;
  if (fix && !m_virtualLocationEnabled) {
    m_position = GeoPoint{fix->latitude, fix->longitude};
    m_location = m_position;
    emit locationChanged();
  }
  if (m_loadSerial > 0) {
    // Loaded or loading already: the reference position only reorders what is there.
    if (!m_loading) filterActivities();
    co_return;
  }
  co_await getActivities();
}

void ExploreLogic::reload() {
  m_background.track(getActivities(), QStringLiteral("getActivities"));
}

QCoro::Task<> ExploreLogic::getActivities() {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) {
    qDebug().noquote() << "⚠️ getActivities: User not logged in, skipping";
    setLoading(false);
    publishFeed();
    co_return;
  }
  // A newer load supersedes an older one: only the newest fills the lists.
  const quint64 serial = ++m_loadSerial;
  setLoading(true);
  m_activities.clear();
  publishFeed();
  // What the last load found: a load that fails keeps it for the audiences it did not bring.
  const ExploreSources previous = m_sources;
  ExploreSources loaded;
  // Shared with the progress callback, which a load that timed out may still call: once this
  // load has settled, late audiences change nothing.
  struct Progress {
    int audiencesIn = 0;
    bool settled = false;
  };
  const auto progressed = std::make_shared<Progress>();
  bool failed = false;
  co_await loadPendingRequests(me->uid);
  if (!self || serial != m_loadSerial) co_return;
  try {
    // Each audience shows as it comes in (the friends', then theirs); the hidden ones are taken
    // out at the end.
    auto progress = [self, serial, progressed](const ExploreSources& partial) {
      if (!self || serial != self->m_loadSerial || progressed->settled) return;
      ++progressed->audiencesIn;
      self->m_sources = partial;
      self->filterActivities();
    };
    loaded = co_await withTimeout(source().load(me->uid, progress), kStrangersTimeout);
  } catch (...) {
    failed = true;
    const QString failure = describeException(std::current_exception());
    qDebug().noquote() << "❌ getActivities error: " + failure;
    if (failure.contains(QLatin1String("permission-denied"))) {
      qDebug().noquote()
          << "⚠️ Permission denied in getActivities, user may not be authenticated";
    }
  }
  progressed->settled = true;
  if (!self || serial != m_loadSerial) co_return;
  if (failed) {
    // Nothing that was on screen is dropped for a failure: the audiences this load brought
    // replace theirs, the others stay as the last load left them, and the member is told.
    loaded = previous;
    if (progressed->audiencesIn >= 1) {
      loaded.friends = m_sources.friends;
      loaded.friendUids = m_sources.friendUids;
    }
    if (progressed->audiencesIn >= 2) {
      loaded.friendsOfFriends = m_sources.friendsOfFriends;
      loaded.friendOfFriendUids = m_sources.friendOfFriendUids;
    }
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("exploreLoadFailed")),
                                         OverlayService::ToastKind::Error);
  }
  m_sources = std::move(loaded);
  setLoading(false);
  filterActivities();
}

QCoro::Task<> ExploreLogic::loadPendingRequests(QString uid) {
  QPointer<ExploreLogic> self(this);
  QSet<QString> requested;
  try {
    const auto pending = co_await models::globalDocumentStore()
                             ->collection(QStringLiteral("notifications"))
                             .whereEqualTo(FieldPath(QStringLiteral("sender_uid")), uid)
                             .whereIsNull(FieldPath(QStringLiteral("reacted_at")))
                             .get();
    for (const auto& doc : pending.docs()) {
      requested.insert(doc.data().value(QStringLiteral("activity_id")).toString());
    }
  } catch (const Error& error) {
    // The cards then offer to ask; the request itself still refuses a second one.
    qDebug().noquote() << "explore pending requests: " + error.message();
  }
  if (self) m_requested = requested;
}

void ExploreLogic::filterActivities() {
  m_groups = ExploreFeed::shape(m_sources, m_filters, m_position, DateTime::now(true));
  m_activities.clear();
  for (const HostGroup& group : m_groups) m_activities.append(group);
  followShown();
  const quint64 pass = ++m_shapeSerial;
  m_mutualPhotos.clear();
  publishFeed();
  m_background.track(loadHostsAndMutualFriends(m_groups, pass),
                     QStringLiteral("getActivitiesMultureFriends"));
}

void ExploreLogic::followShown() {
  QSet<QString> shown;
  for (const Activity& activity : std::as_const(m_activities)) {
    if (activity.id) shown.insert(*activity.id);
  }
  for (auto it = m_shownLive.begin(); it != m_shownLive.end();) {
    it = shown.contains(it->first) ? std::next(it) : m_shownLive.erase(it);
  }
  const auto store = m_dependencies.store ? m_dependencies.store : models::globalDocumentStore();
  const QPointer<ExploreLogic> self(this);
  for (const QString& id : std::as_const(shown)) {
    if (m_shownLive.count(id)) continue;
    m_shownLive[id] =
        store->collection(QString::fromLatin1(Activity::kCollectionPath))
            .doc(id)
            .snapshots(
                [self, id](const platform::store::DocumentSnapshot& snapshot) {
                  if (!self) return;
                  const MapValue& data = snapshot.data();
                  const Value* deleted = data.find(QStringLiteral("deleted_at"));
                  const bool offered =
                      snapshot.exists() &&
                      data.value(QStringLiteral("state")) == Value(QStringLiteral("scheduled")) &&
                      data.value(QStringLiteral("invisible")) != Value(true) &&
                      (!deleted || deleted->isNull());
                  if (!offered) self->dropActivityLater(id);
                },
                [self, id](const Error&) {
                  if (self) self->dropActivityLater(id);
                });
  }
}

// Not while a stream delivers: dropping reshapes the feed, which changes the streams followed.
void ExploreLogic::dropActivityLater(const QString& id) {
  QMetaObject::invokeMethod(
      this, [this, id] { dropActivity(id); }, Qt::QueuedConnection);
}

void ExploreLogic::dropActivity(const QString& id) {
  const auto gone = [&](const Activity& a) { return a.id == id; };
  const qsizetype before =
      m_sources.friends.size() + m_sources.friendsOfFriends.size() + m_sources.strangers.size();
  m_sources.friends.removeIf(gone);
  m_sources.friendsOfFriends.removeIf(gone);
  m_sources.strangers.removeIf(gone);
  if (m_sources.friends.size() + m_sources.friendsOfFriends.size() + m_sources.strangers.size() ==
      before)
    return;
  filterActivities();
}

QCoro::Task<> ExploreLogic::loadHostsAndMutualFriends(QList<HostGroup> groups, quint64 pass) {
  QPointer<ExploreLogic> self(this);
  for (const HostGroup& group : groups) {
    const QString host = group.first().uid;
    if (!m_hosts.contains(host)) {
      try {
        const auto person = co_await models::personsRef().doc(host).get();
        if (!self) co_return;
        if (person.exists()) m_hosts.insert(host, *person.data());
      } catch (...) {
        qDebug().noquote() << "explore host read: " + describeException(std::current_exception());
      }
    }
    QStringList photos;
    try {
      for (const QString& uid : co_await source().mutualFriendUids(host)) {
        const auto person = co_await models::personsRef().doc(uid).get();
        photos.append(person.exists() ? person.data()->photoUrl() : QString());
      }
    } catch (...) {
      // One mutual friend or host that cannot be read keeps the others going.
      qDebug().noquote() << "getMultureFriends: " + describeException(std::current_exception());
    }
    if (!self || pass != m_shapeSerial) co_return;
    m_mutualPhotos.insert(host, photos);
    publishFeed();
  }
}

QStringList ExploreLogic::backgroundPhotosOf(const models::Person& host) {
  constexpr qsizetype kBackgroundPhotos = 5;
  const QStringList album = host.profileHeroBackgroundPhotoUrls();
  if (!album.isEmpty()) return album;
  const QStringList resolved = host.resolvedProfilePhotoUrls();
  return resolved.size() >= 2 ? resolved.mid(1, kBackgroundPhotos) : QStringList();
}

QString ExploreLogic::distanceText(const std::optional<GeoPoint>& point) const {
  if (!m_position) return QStringLiteral("?");
  if (!point) return QStringLiteral("-");
  // From the exact distance: the feed's two-decimal figure rounded again could be 0.1 off.
  return QString::number(metresBetween(*m_position, *point) / kMetresPerMile, 'f', 1);
}

QString ExploreLogic::actionOf(const Activity& activity) const {
  const auto me = member();
  if (me && activity.participants.contains(me->uid)) return QStringLiteral("joined");
  if (m_requested.contains(activity.id.value_or(QString()))) return QStringLiteral("requested");
  return QStringLiteral("join");
}

void ExploreLogic::publishFeed() {
  QList<QVariantMap> rows;
  for (const HostGroup& group : m_groups) {
    const auto person = m_hosts.constFind(group.first().uid);
    rows.append(hostCard(group, person != m_hosts.cend() ? std::optional(*person) : std::nullopt));
  }
  m_model->setRows(rows);
  emit feedChanged();
}

QVariantMap ExploreLogic::hostCard(const HostGroup& group,
                                   const std::optional<models::Person>& host) const {
  if (group.isEmpty()) return {};
  const QString hostUid = group.first().uid;
  QVariantList invitations;
  for (const Activity& a : group) {
    const QString max =
        a.maxParticipants ? QString::number(*a.maxParticipants) : QStringLiteral("—");
    invitations.append(QVariantMap{
        {"id", a.id.value_or(QString())},
        {"name", a.name},
        {"icons", a.icons},
        {"weekday", a.startedAt ? startPart(a, "ddd").toUpper() : QStringLiteral("TBD")},
        {"date", startPart(a, "MMM d")},
        {"time", startPart(a, "h:mm AP")},
        // Every panel shows the distance of the card's first invitation.
        {"distance", distanceText(group.first().geo)},
        {"duration", durationText(a)},
        {"places", QString::number(a.participants.size()) + "/" + max},
        {"address", a.address.value_or(QString())},
        {"action", actionOf(a)},
    });
  }
  const QStringList mutual = m_mutualPhotos.value(hostUid);
  QString chip;
  if (host) chip = genderText(host->gender) + QLatin1Char(' ') + QString::number(host->age());
  return QVariantMap{
      {"hostUid", hostUid},
      {"hostName", host ? host->username : QString()},
      {"hostPhoto", host ? host->photoUrl() : QString()},
      {"backgroundPhotos", host ? backgroundPhotosOf(*host) : QStringList()},
      {"hostVerified", host && host->isVerified},
      {"hostChip", chip},
      {"mutualPhotos", QStringList(mutual.mid(0, 3))},
      {"mutualCount", static_cast<int>(mutual.size())},
      {"invitations", invitations},
  };
}

// ---- filters ----

void ExploreLogic::setFilters(const ExploreFilters& filters) {
  m_filters = filters;
  emit filtersChanged();
}

void ExploreLogic::applyFilterValues(const QVariantMap& values) {
  ExploreFilters next = m_filters;
  if (values.contains("distance")) next.distance = values.value("distance").toInt();
  if (values.contains("ageMin")) next.ageMin = values.value("ageMin").toDouble();
  if (values.contains("ageMax")) next.ageMax = values.value("ageMax").toDouble();
  if (values.contains("gender")) {
    const QString g = values.value("gender").toString();
    next.gender = g.isEmpty() ? std::nullopt
                              : genderFromText(genderText(g == "male" ? models::Gender::male
                                                                      : models::Gender::female));
  }
  if (values.contains("languages"))
    next.languages = languagesByName(values.value("languages").toStringList());
  if (values.contains("interests")) next.interests = values.value("interests").toStringList();
  if (values.contains("timeLimit")) {
    next.timeLimit =
        timeFilterFromKey(values.value("timeLimit").toString()).value_or(TimeFilter::allUpcoming);
    if (next.timeLimit != TimeFilter::chooseADate) next.timeLimitIn.reset();
  }
  if (values.contains("activityShow")) {
    next.activityShow = values.value("activityShow").toStringList();
  }
  setFilters(next);
  saveState();
}

void ExploreLogic::setAudienceSelected(int audience, bool selected) {
  const QString value = QString::number(audience);
  QStringList show;
  for (int a : audiencesOf(m_filters.activityShow)) show.append(QString::number(a));
  if (selected == show.contains(value)) return;
  if (!selected && show.size() == 1) return;
  if (selected) {
    show.append(value);
  } else {
    show.removeAll(value);
  }
  ExploreFilters next = m_filters;
  next.activityShow = show;
  setFilters(next);
  saveState();
  reload();
}

void ExploreLogic::saveState() {
  filterActivities();
  platform::Preferences* prefs = preferences();
  if (prefs) {
    prefs->setDouble(key(kAgeMin), m_filters.ageMin);
    prefs->setDouble(key(kAgeMax), m_filters.ageMax);
    prefs->setInt(key(kDistance), m_filters.distance);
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
    if (m_filters.timeLimitIn)
      prefs->setString(key(kTimeLimitIn), m_filters.timeLimitIn->toIsoString());
  }
  syncButlerPreferences();
}

void ExploreLogic::syncButlerPreferences() {
  const auto me = member();
  if (!me) return;
  MapValue butler{{"interests", m_filters.interests},
                  {"activityShow", m_filters.activityShow},
                  {"timeLimit", timeFilterKey(m_filters.timeLimit)}};
  auto write = models::globalDocumentStore()
                   ->collection(QStringLiteral("users"))
                   .doc(me->uid)
                   .set(MapValue{{"butler_preferences", butler}},
                        platform::store::SetOptions{.merge = true});
  m_background.track(std::move(write), QStringLiteral("syncButlerPreferences"));
}

QCoro::Task<> ExploreLogic::loadState() {
  platform::Preferences* prefs = preferences();
  if (!prefs) co_return;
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
    next.timeLimit = timeFilterFromKey(*limit).value_or(TimeFilter::allUpcoming);
  }
  if (next.timeLimit == TimeFilter::chooseADate) {
    const auto date = prefs->getString(key(kTimeLimitIn));
    const DateTime parsed = date ? DateTime::parseIso(*date) : DateTime();
    next.timeLimitIn = parsed.isValid() ? parsed : DateTime::now();
  }
  next.interests = prefs->getStringList(key(kInterests)).value_or(QStringList());
  const QString venuesJson = prefs->getString(key(kVenuesJson)).value_or(QString());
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
      next.activeVenueIds = stored.isEmpty() ? ids : active;
    }
  }
  setFilters(next);
  co_await syncSavedVenues();
}

QCoro::Task<> ExploreLogic::syncSavedVenues() {
  QPointer<ExploreLogic> self(this);
  const QList<models::Venue> saved = m_filters.venues;
  if (saved.isEmpty()) co_return;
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
  for (const models::Venue& venue : next.venues) {
    if (!fresh.contains(venue.id)) {
      kept.append(venue);
    } else if (fresh.value(venue.id)) {
      kept.append(*fresh.value(venue.id));
    }
  }
  next.venues = kept;
  next.activeVenueIds.removeIf([&](const QString& id) {
    return std::none_of(kept.begin(), kept.end(), [&](const auto& v) { return v.id == id; });
  });
  setFilters(next);
  saveState();
}

void ExploreLogic::clear() {
  setFilters(ExploreFilters{});
  saveState();
}

// ---- virtual location ----

void ExploreLogic::loadVirtualLocationFromMember() {
  const auto me = member();
  if (!me || !me->virtualLocationEnabled || !me->virtualLatitude || !me->virtualLongitude) return;
  m_virtualLocationEnabled = true;
  m_location = GeoPoint{*me->virtualLatitude, *me->virtualLongitude};
  if (me->virtualAddress) m_address = me->virtualAddress;
  if (me->virtualCountryCode) m_countryCode = me->virtualCountryCode;
  if (me->virtualCountryName) m_countryName = me->virtualCountryName;
  m_position = m_location;
  emit locationChanged();
  emit filtersChanged();
}

QCoro::Task<> ExploreLogic::writeVirtualLocation(QString uid, std::optional<PickedPlace> place) {
  const auto orNull = [](const std::optional<QString>& text) {
    return text ? Value(*text) : Value();
  };
  MapValue fields{{"virtual_location_enabled", place.has_value()},
                  {"virtual_latitude", place ? Value(place->location.latitude) : Value()},
                  {"virtual_longitude", place ? Value(place->location.longitude) : Value()},
                  {"virtual_address", place ? orNull(place->formattedAddress) : Value()},
                  {"virtual_country_code", place ? orNull(place->countryCode) : Value()},
                  {"virtual_country_name", place ? orNull(place->countryName) : Value()},
                  {"last_virtual_switch_at", FieldValue::serverTimestamp()}};
  co_await models::globalDocumentStore()
      ->collection(QStringLiteral("users"))
      .doc(uid)
      .update(fields);
}

QCoro::Task<> ExploreLogic::setVirtualLocation(PickedPlace place) {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  const QString address = place.formattedAddress.value_or(
      place.countryName.value_or(place.countryCode.value_or(mrv::tr("locationHint"))));
  m_virtualLocationEnabled = true;
  m_location = place.location;
  m_address = address;
  if (place.countryCode) m_countryCode = place.countryCode;
  if (place.countryName) m_countryName = place.countryName;
  m_position = place.location;
  emit locationChanged();
  emit filtersChanged();
  PickedPlace stored = place;
  stored.formattedAddress = address;
  co_await writeVirtualLocation(me->uid, stored);
  co_await models::saveVirtualLocation(me->uid, address, place.countryCode, place.countryName,
                                       place.location);
  if (self) filterActivities();
}

QCoro::Task<> ExploreLogic::setVirtualLocationFromHistory(models::VirtualLocationHistory entry) {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  m_virtualLocationEnabled = true;
  m_location = entry.location;
  m_address = entry.address;
  if (entry.countryCode) m_countryCode = entry.countryCode;
  if (entry.countryName) m_countryName = entry.countryName;
  m_position = entry.location;
  emit locationChanged();
  emit filtersChanged();
  co_await writeVirtualLocation(me->uid, PickedPlace{.formattedAddress = entry.address,
                                                     .location = entry.location,
                                                     .countryCode = entry.countryCode,
                                                     .countryName = entry.countryName});
  if (entry.id)
    co_await models::touchVirtualLocation(models::virtualLocationHistoryRef().doc(*entry.id));
  if (self) filterActivities();
}

QCoro::Task<> ExploreLogic::restoreRealLocation() {
  QPointer<ExploreLogic> self(this);
  OverlayService& overlay = OverlayService::instance();
  const int loading = overlay.showLoading(mrv::tr("locationHint"));
  try {
    LocationService* service = location();
    if (!service) throw Error(errc::kUnavailable, mrv::tr("locationDisabled"));
    const auto fix = co_await service->determinePosition();
    const auto me = member();
    if (!self) co_return;
    m_virtualLocationEnabled = false;
    m_position = GeoPoint{fix.latitude, fix.longitude};
    m_location = m_position;
    m_address.reset();
    m_countryCode.reset();
    m_countryName.reset();
    emit locationChanged();
    emit filtersChanged();
    if (me) co_await writeVirtualLocation(me->uid, std::nullopt);
    if (!self) co_return;
    filterActivities();
    overlay.dismissLoading(loading);
    overlay.showToast(mrv::tr("useMyCurrentLocation"));
  } catch (const Error& error) {
    overlay.dismissLoading(loading);
    overlay.showToast(error.message(), OverlayService::ToastKind::Error);
  }
}

void ExploreLogic::useRealLocation() {
  m_background.track(restoreRealLocation(), QStringLiteral("restoreRealLocation"));
}

// ---- actions ----

std::optional<Activity> ExploreLogic::findActivity(const QString& id) const {
  for (const Activity& a : m_activities) {
    if (a.id == id) return a;
  }
  return std::nullopt;
}

QCoro::Task<> ExploreLogic::apply(Activity activity, QString message) {
  OverlayService& overlay = OverlayService::instance();
  const int loading = overlay.showLoading();
  try {
    co_await invitations().sendJoinRequest(activity, message);
    overlay.dismissLoading(loading);
    // The join sheet has closed with its message already.
    overlay.showToast(mrv::tr("joinRequestHasSent"), OverlayService::ToastKind::Success);
  } catch (const Error& error) {
    overlay.dismissLoading(loading);
    overlay.showToast(QStringLiteral("Exception: ") + error.message(),
                      OverlayService::ToastKind::Error);
  }
}

void ExploreLogic::applyTo(const QString& activityId, const QString& message) {
  if (auto activity = findActivity(activityId)) {
    m_background.track(
        apply(*activity, message.trimmed().isEmpty() ? mrv::tr("canIJoin") : message),
        QStringLiteral("apply"));
  }
}

void ExploreLogic::openInvitation(const QString& activityId) {
  const auto activity = findActivity(activityId);
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (activity && router) router->push(InvitationInfoRoute(*activity));
}

void ExploreLogic::hideHost(const QString& hostUid) {
  QList<Activity> hosted;
  for (const Activity& a : m_activities) {
    if (a.uid == hostUid) hosted.append(a);
  }
  auto asking = OverlayService::instance().confirm(
      mrv::tr("explore"), mrv::tr("noActivitiesCurrently"), mrv::tr("cancel"), mrv::tr("confirm"));
  m_background.track(
      [](QPointer<ExploreLogic> self, QCoro::Task<bool> confirmed, QList<Activity> list,
         QString host) -> QCoro::Task<> {
        if (!co_await std::move(confirmed) || !self) co_return;
        auto* users = ServiceRegistry::instance().tryFind<UserService>();
        for (const Activity& a : list) {
          if (!users) break;
          auto adding = users->addBlacklistedActivity(a);
          co_await std::move(adding);
        }
        if (!self) co_return;
        for (auto* source : {&self->m_sources.friends, &self->m_sources.friendsOfFriends,
                             &self->m_sources.strangers}) {
          source->removeIf([&](const Activity& a) { return a.uid == host; });
        }
        self->filterActivities();
      }(this, std::move(asking), hosted, hostUid),
      QStringLiteral("hideHost"));
}

// ---- sheets ----

namespace {

constexpr int kInterestChoices = 15;
// The venues the picker offers without a place service.
constexpr int kCatalogueLimit = 200;

constexpr auto kFilterSheet = "ExploreFilterSheet.qml";
constexpr auto kHistorySheet = "VirtualLocationHistorySheet.qml";
constexpr auto kLocationSheet = "VenueAwareLocationSheet.qml";
constexpr auto kJoinSheet = "ExploreJoinSheet.qml";

// A sheet of this tab, made outside the coroutines that await it (GCC 12 miscompiles text
// literals in a coroutine's awaited temporaries).
SheetRequest sheetOf(const char* file, QVariantMap properties, double maxHeightRatio) {
  return {.source =
              appModuleUrl(QStringLiteral("pages/root/children/explore/ui/") + QLatin1String(file)),
          .properties = std::move(properties),
          .maxHeightRatio = maxHeightRatio};
}

void showChosenPlace(const PickedPlace& place) {
  OverlayService::instance().showToast(mrv::tr("currentLocation") + QStringLiteral(" • ") +
                                       place.formattedAddress.value_or(mrv::tr("slogan")));
}

QVariantMap hostProperty(const QString& hostName) {
  return {{QStringLiteral("hostName"), hostName}};
}

QVariantMap logicProperty(ExploreLogic* logic) {
  return {{QStringLiteral("logic"), QVariant::fromValue(logic)}};
}

}  // namespace

QStringList ExploreLogic::interestChoices() const {
  QStringList tags;
  for (const DescribeIconEntry& entry : kDescribeIcons().mid(0, kInterestChoices)) {
    tags.append(entry.tag);
  }
  return tags;
}

void ExploreLogic::openFilterSheet() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(
      [](QPointer<ExploreLogic> self) -> QCoro::Task<> {
        const QVariant result = co_await OverlayService::instance().showSheet(
            sheetOf(kFilterSheet, logicProperty(self.data()), 0.9));
        if (self && result.isValid()) self->applyFilterValues(result.toMap());
      }(this),
      QStringLiteral("openFilterSheet"));
}

QCoro::Task<> ExploreLogic::loadHistory() {
  QPointer<ExploreLogic> self(this);
  const auto me = member();
  if (!me) co_return;
  const auto entries = co_await models::virtualLocationHistoryRef()
                           .whereUid({.isEqualTo = me->uid})
                           .orderByCreatedAt(true)
                           .get();
  if (!self) co_return;
  m_historyEntries.clear();
  m_history.clear();
  for (const auto& doc : entries.docs()) {
    models::VirtualLocationHistory entry = doc.data();
    entry.id = doc.id();
    m_historyEntries.append(entry);
    m_history.append(QVariantMap{{"id", doc.id()},
                                 {"address", entry.address},
                                 {"countryCode", entry.countryCode.value_or(QString())}});
  }
  emit historyChanged();
}

void ExploreLogic::openLocationHistory() {
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(
      [](QPointer<ExploreLogic> self) -> QCoro::Task<> {
        co_await self->loadHistory();
        if (!self) co_return;
        const QVariant result = co_await OverlayService::instance().showSheet(
            sheetOf(kHistorySheet, logicProperty(self.data()), 0.75));
        if (self && result.isValid()) co_await self->chooseFromHistory(result.toMap());
      }(this),
      QStringLiteral("openLocationHistory"));
}

QCoro::Task<> ExploreLogic::chooseFromHistory(QVariantMap choice) {
  const QString action = choice.value(QStringLiteral("action")).toString();
  if (action == QLatin1String("real")) co_return co_await restoreRealLocation();
  if (action == QLatin1String("new")) {
    openLocationPicker();
    co_return;
  }
  const QString id = choice.value(QStringLiteral("id")).toString();
  for (const auto& entry : m_historyEntries) {
    if (entry.id == id) co_return co_await setVirtualLocationFromHistory(entry);
  }
}

void ExploreLogic::openLocationPicker() {
  m_placeResults.clear();
  m_placesUnavailable = false;
  emit placesChanged();
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(openVirtualLocationPicker(), QStringLiteral("openLocationPicker"));
}

QCoro::Task<> ExploreLogic::openVirtualLocationPicker() {
  const QPointer<ExploreLogic> self(this);
  const QString context = QStringLiteral("explore_virtual_location");
  // The sheet's map and chips; it lives until the sheet has answered.
  const auto picker = std::make_unique<MapPickerLogic>();
  picker->setContext(context);
  QVariant result;
  try {
    MapEmbedDiagnostics::logPhase(QStringLiteral("open_start"), context);
    std::optional<LocationService::Position> position;
    if (LocationService* service = location()) position = co_await service->maybeGetPosition();
    MapEmbedDiagnostics::logPhase(QStringLiteral("after_maybe_location"), context);
    if (!self) co_return;
    QVariant start;
    if (position) {
      start = QVariantMap{{QStringLiteral("latitude"), position->latitude},
                          {QStringLiteral("longitude"), position->longitude}};
    }
    picker->start(start);
    // The venues the member keeps for the filter are the chips: one tap browses from there.
    QStringList venueIds;
    for (const models::Venue& venue : m_filters.venues) venueIds.append(venue.id);
    picker->requestVenues(venueIds);
    QVariantMap properties = logicProperty(this);
    properties.insert(QStringLiteral("picker"), QVariant::fromValue(picker.get()));
    SheetRequest request = sheetOf(kLocationSheet, properties, kMapSheetHeightRatio);
    request.dragHandle = false;
    result = co_await OverlayService::instance().showSheet(request);
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
    co_return;
  }
  if (!self || !result.isValid()) co_return;
  try {
    co_await self->choosePlace(result.toMap());
  } catch (const Error& error) {
    OverlayService::instance().showToast(error.message(), OverlayService::ToastKind::Error);
  }
}

void ExploreLogic::search(const QString& text) {
  m_background.track(searchPlaces(text), QStringLiteral("searchPlaces"));
}

QCoro::Task<> ExploreLogic::searchPlaces(QString text) {
  QPointer<ExploreLogic> self(this);
  QVariantMap payload{{QStringLiteral("query"), text}};
  if (m_position) {
    payload.insert(QStringLiteral("lat"), m_position->latitude);
    payload.insert(QStringLiteral("lng"), m_position->longitude);
  }
  const auto callable = functions();
  QVariantList results;
  bool unavailable = false;
  if (!text.trimmed().isEmpty()) {
    try {
      auto calling = callable->call(QString::fromLatin1("placesSearch"), payload);
      const QVariant answer = co_await std::move(calling);
      for (const QVariant& item : answer.toMap().value(QStringLiteral("places")).toList()) {
        const QVariantMap place = item.toMap();
        results.append(QVariantMap{{"placeId", place.value("place_id")},
                                   {"description", place.value("description")}});
      }
    } catch (const Error&) {
      unavailable = true;
    }
  }
  if (text.trimmed().isEmpty() || unavailable) {
    // Without a search (or a place service): the recent places and the catalogue's venues that
    // have a place, matching the text.
    const auto matches = [&](const QString& label) {
      return text.trimmed().isEmpty() || label.contains(text.trimmed(), Qt::CaseInsensitive);
    };
    co_await loadHistory();
    if (!self) co_return;
    for (const auto& entry : m_historyEntries) {
      if (matches(entry.address)) {
        results.append(QVariantMap{{"historyId", entry.id.value_or(QString())},
                                   {"description", entry.address}});
      }
    }
    const auto venues = co_await models::globalDocumentStore()
                            ->collection(QString::fromLatin1(models::Venue::kCollectionPath))
                            .limit(kCatalogueLimit)
                            .get();
    for (const auto& doc : venues.docs()) {
      const Value* point = doc.data().find(QStringLiteral("geo"));
      if (!point || !point->isGeoPoint() || !models::Venue::isPublishedMap(doc.data())) continue;
      models::Venue venue;
      try {
        venue = VenueCache::putFromMap(doc.id(), doc.data());
      } catch (const Error&) {
        continue;
      }
      const QString label = venue.address.isEmpty()
                                ? venue.displayName
                                : venue.displayName + QStringLiteral(" · ") + venue.address;
      if (!matches(label)) continue;
      m_venuePoints.insert(venue.id, point->toGeoPoint());
      results.append(QVariantMap{{"venueId", venue.id}, {"description", label}});
    }
  }
  if (!self) co_return;
  m_placeResults = results;
  m_placesUnavailable = unavailable;
  emit placesChanged();
}

QCoro::Task<> ExploreLogic::choosePlace(QVariantMap choice) {
  QPointer<ExploreLogic> self(this);
  const QString historyId = choice.value(QStringLiteral("historyId")).toString();
  if (!historyId.isEmpty()) {
    QVariantMap entry;
    entry.insert(QString::fromLatin1("id"), historyId);
    co_return co_await chooseFromHistory(entry);
  }
  const QString venueId = choice.value(QStringLiteral("venueId")).toString();
  PickedPlace place;
  if (choice.contains(QStringLiteral("result"))) {
    // The map picker's answer: a geocoding result already.
    place = PickedPlace::fromGeocodingResult(choice.value(QStringLiteral("result")).toMap());
  } else if (!venueId.isEmpty()) {
    const auto venue = VenueCache::get(venueId);
    if (!venue || !m_venuePoints.contains(venueId)) co_return;
    const QString code = venue->resolvedCountryCode();
    place = PickedPlace{
        .formattedAddress = venue->address.isEmpty() ? venue->displayName : venue->address,
        .location = m_venuePoints.value(venueId),
        .countryCode = code.isEmpty() ? std::nullopt : std::optional(code),
        .countryName = venue->country.isEmpty() ? std::nullopt : std::optional(venue->country)};
  } else {
    const auto callable = functions();
    QVariantMap payload;
    payload.insert(QString::fromLatin1("place_id"), choice.value(QString::fromLatin1("placeId")));
    auto calling = callable->call(QString::fromLatin1("placeDetails"), payload);
    const QVariant details = co_await std::move(calling);
    place = PickedPlace::fromGeocodingResult(details.toMap());
  }
  if (!self) co_return;
  co_await setVirtualLocation(place);
  showChosenPlace(place);
}

void ExploreLogic::act(const QString& activityId) {
  const auto activity = findActivity(activityId);
  if (!activity) return;
  const QString action = actionOf(*activity);
  if (action == QLatin1String("joined")) {
    openInvitation(activityId);
  } else if (action == QLatin1String("requested")) {
    OverlayService::instance().showToast(mrv::tr("joinRequestAlreadySent"));
  } else {
    openJoinSheet(activityId);
  }
}

void ExploreLogic::openJoinSheet(const QString& activityId) {
  const auto activity = findActivity(activityId);
  if (!activity) return;
  const auto host = m_hosts.constFind(activity->uid);
  const QString name = host != m_hosts.cend() ? host->username : QString();
  // Waits on the member, so it is nobody's background work: spawned, not tracked.
  spawn(
      [](QPointer<ExploreLogic> self, Activity invitation, QString hostName) -> QCoro::Task<> {
        const QVariant result = co_await OverlayService::instance().showSheet(
            sheetOf(kJoinSheet, hostProperty(hostName), 0.5));
        if (!self || !result.isValid()) co_return;
        const QString message = result.toString().trimmed();
        co_await self->apply(invitation, message.isEmpty() ? mrv::tr("canIJoin") : message);
        // Sent or refused, the card shows the request as made (a refusal says it was).
        if (self && invitation.id) {
          self->m_requested.insert(*invitation.id);
          self->publishFeed();
        }
      }(this, *activity, name),
      QStringLiteral("openJoinSheet"));
}

}  // namespace mrv
