#include "explore_logic.h"

#include <QDebug>
#include <QJSEngine>
#include <QPointer>

#include "app/i18n/member_languages.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/invitation_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/performance_reporter_service.h"
#include "app/services/person_photo_cache.h"
#include "app/services/user_service.h"
#include "app/utils/geo_distance.h"
#include "app/utils/user_facing_error.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "explore_feed_model.h"
#include "explore_logic_support.h"
#include "platform/functions/callable_functions.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {

namespace explore_detail {

QString genderName(models::Gender gender) {
  return enumDescriptor(gender).names().value(static_cast<int>(gender));
}

// "Male", "Female", "Secret": how the saved filter writes a gender.
QString genderText(models::Gender gender) {
  QString name = genderName(gender);
  if (!name.isEmpty()) name[0] = name[0].toUpper();
  return name;
}

}  // namespace explore_detail

namespace {

using models::Activity;
using platform::store::DateTime;
using platform::store::FieldPath;
using platform::store::GeoPoint;
using platform::store::MapValue;
using platform::store::Value;

using explore_detail::genderName;

QString startPart(const Activity& activity, const char* pattern) {
  if (!activity.startedAt) return QStringLiteral("TBD");
  return QLocale::c().toString(activity.startedAt->toQDateTime(), QString::fromLatin1(pattern));
}

// A measured wait, when the app reports them; a lost report never disturbs the feed.
void reportLatency(const QString& name, qint64 milliseconds) {
  if (auto* reporter = ServiceRegistry::instance().tryFind<PerformanceReporterService>())
    spawn(reporter->reportApiLatency(name, milliseconds), name);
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

}  // namespace

QStringList ExploreLogic::languageChoices() const {
  return memberLanguageNames();
}

ExploreLogic::ExploreLogic(QObject* parent) : ExploreLogic(Dependencies{}, parent) {}

ExploreLogic::ExploreLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_model(new ExploreFeedModel(this)) {
  // The pager asks for more as it nears its last card.
  connect(m_model, &ExploreFeedModel::moreWanted, this, &ExploreLogic::loadMore);
}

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

ExploreLogic& ExploreLogic::ensure() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (auto* registered = registry.tryFind<ExploreLogic>()) return *registered;
  ExploreLogic& made = registry.put(std::make_shared<ExploreLogic>(), {.permanent = true});
  // Views bind to it; the registry alone ends it.
  QJSEngine::setObjectOwnership(&made, QJSEngine::CppOwnership);
  return made;
}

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

void ExploreLogic::openLocationSettings() {
  if (LocationService* service = location()) service->openLocationSettings();
  reload();
}

void ExploreLogic::retryPosition() {
  m_background.track(getPosition(), QStringLiteral("getPosition"));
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
  const qint64 started = clock().nowMillis();
  m_pages.reset();
  m_newer.clear();
  setLoading(true);
  m_activities.clear();
  publishFeed();
  // What the last load found: a load that fails keeps it for the audiences it did not bring.
  const ExploreSources previous = m_sources;
  ExploreSources loaded;
  // Shared with the callbacks of the reading, which may outlast a load that timed out.
  struct Progress {
    int audiencesIn = 0;
    bool settled = false;
    bool timedOut = false;
  };
  const auto progressed = std::make_shared<Progress>();
  // The audiences as soon as they are known: what a failed or late page leaves is read on from
  // there, and followed live.
  const auto opened = std::make_shared<std::optional<ExplorePages>>();
  bool failed = false;
  std::optional<ExplorePages> pages;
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
    // The strangers come in last. When they outlast the time-out they still fill in, into what
    // the load kept; when they then fail, the feed still reads on and follows from what came.
    auto strangersIn = [self, serial, progressed](const ExplorePages& read) {
      if (!self || serial != self->m_loadSerial || !progressed->timedOut) return;
      self->m_sources.strangers = read.sources().strangers;
      self->m_pages = read;
      self->filterActivities();
      self->followNewer();
    };
    // The first page of each selected audience.
    auto first =
        [](ExploreFeed feed, QString uid, QSet<QString> hiddenHosts, qsizetype size,
           QStringList audiences, std::function<void(const ExploreSources&)> progress,
           std::function<void(const ExplorePages&)> done,
           std::shared_ptr<std::optional<ExplorePages>> opened) -> QCoro::Task<ExplorePages> {
      // The strangers' first page is asked for with the audiences, and its answer comes last:
      // this is their time.
      const qint64 asked = clock().nowMillis();
      const bool strangers = audiences.contains(QStringLiteral("2"));
      ExplorePages read = co_await feed.open(std::move(uid), strangers ? size : 0);
      for (const QString& host : std::as_const(hiddenHosts)) read.hideHost(host);
      *opened = read;
      try {
        co_await read.next(size, std::move(audiences), std::move(progress));
      } catch (...) {
        reportLatency(QStringLiteral("explore_strangers"), clock().nowMillis() - asked);
        done(read);
        throw;
      }
      reportLatency(QStringLiteral("explore_strangers"), clock().nowMillis() - asked);
      done(read);
      co_return read;
    };
    pages = co_await withTimeout(first(source(), me->uid, m_hiddenHosts, m_dependencies.pageSize,
                                       m_filters.activityShow, progress, strangersIn, opened),
                                 kStrangersTimeout);
    loaded = pages->sources();
  } catch (const TimeoutError&) {
    failed = true;
    progressed->timedOut = true;
    qDebug().noquote() << "❌ getActivities: strangers timeout " +
                              describeException(std::current_exception());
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
  reportLatency(QStringLiteral("explore_activities"), clock().nowMillis() - started);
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
  // A failed page leaves the audiences it opened: "load more" reads on from there (a page that
  // failed is asked again) and what is published meanwhile is followed. Only a load that could
  // not even open its audiences waits for a refresh. Strangers still on their way after the
  // time-out bring theirs when they come (strangersIn).
  if (pages) {
    m_pages = std::move(pages);
  } else if (!progressed->timedOut) {
    m_pages = *opened;
  }
  m_wanted = m_dependencies.pageSize;
  setLoading(false);
  filterActivities();
  followNewer();
}

void ExploreLogic::loadMore() {
  if (!m_pages || m_loading || m_pages->exhausted(m_filters.activityShow)) return;
  m_wanted = m_activities.size() + m_dependencies.pageSize;
  readOnIfShort();
}

void ExploreLogic::readOnIfShort() {
  if (!m_pages || m_loading || m_readingSerial == m_loadSerial) return;
  if (m_activities.size() >= m_wanted || m_pages->exhausted(m_filters.activityShow)) return;
  m_readingSerial = m_loadSerial;
  m_background.track(readOn(m_loadSerial), QStringLiteral("readOn"));
}

QCoro::Task<> ExploreLogic::readOn(quint64 serial) {
  QPointer<ExploreLogic> self(this);
  const ExplorePages pages = *m_pages;
  try {
    // Filters that pass few of what a page brings would leave the feed short: read on until it
    // is full or nothing is left.
    while (m_activities.size() < m_wanted && !pages.exhausted(m_filters.activityShow)) {
      co_await pages.next(m_dependencies.pageSize, m_filters.activityShow);
      if (!self || serial != m_loadSerial) break;
      m_sources = pages.sources();
      filterActivities();
    }
    // The strangers' hosts met on the new pages are followed too.
    if (self && serial == m_loadSerial) followNewer();
  } catch (...) {
    qDebug().noquote() << "❌ explore next page: " + describeException(std::current_exception());
  }
  if (!self || m_readingSerial != serial) co_return;
  m_readingSerial = 0;
  // A load that came meanwhile reads on for itself.
  if (serial != m_loadSerial) readOnIfShort();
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
  followHosts();
  const quint64 pass = ++m_shapeSerial;
  m_mutualPhotos.clear();
  publishFeed();
  m_background.track(loadHostsAndMutualFriends(m_groups, pass),
                     QStringLiteral("getActivitiesMultureFriends"));
  readOnIfShort();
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
                  if (!offered) {
                    self->dropActivityLater(id);
                    return;
                  }
                  try {
                    if (auto activity = ExploreFeed::activityOf(snapshot))
                      self->takeChanged(*activity);
                  } catch (const std::exception& error) {
                    qDebug().noquote() << "explore shown " + id + ": " + error.what();
                  }
                },
                [self, id](const Error&) {
                  if (self) self->dropActivityLater(id);
                });
  }
}

void ExploreLogic::followHosts() {
  QSet<QString> hosts;
  for (const HostGroup& group : std::as_const(m_groups)) hosts.insert(group.first().uid);
  for (auto it = m_hostLive.begin(); it != m_hostLive.end();) {
    it = hosts.contains(it->first) ? std::next(it) : m_hostLive.erase(it);
  }
  const QPointer<ExploreLogic> self(this);
  for (const QString& host : std::as_const(hosts)) {
    if (m_hostLive.count(host)) continue;
    m_hostLive[host] = models::personsRef().doc(host).snapshots(
        [self, host](const auto& snapshot) {
          if (!self) return;
          self->m_hostErrors.remove(host);
          if (snapshot.exists() && snapshot.data()) {
            self->m_hosts.insert(host, *snapshot.data());
            self->m_missingHosts.remove(host);
          } else {
            self->m_hosts.remove(host);
            self->m_missingHosts.insert(host);
          }
          self->publishLater();
        },
        [self, host](const Error& error) {
          if (!self) return;
          self->m_hostErrors.insert(
              host,
              QVariant::fromValue(CaughtError::fromException(std::make_exception_ptr(error))));
          self->publishLater();
        });
  }
}

void ExploreLogic::publishLater() {
  if (m_publishQueued) return;
  m_publishQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_publishQueued = false;
        publishFeed();
      },
      Qt::QueuedConnection);
}

QString ExploreLogic::hostState(const QString& uid) const {
  if (m_hostErrors.contains(uid)) return QStringLiteral("error");
  if (m_missingHosts.contains(uid)) return QStringLiteral("missing");
  if (m_hosts.contains(uid)) return QStringLiteral("ready");
  return QStringLiteral("loading");
}

QVariantMap ExploreLogic::hosts() const {
  QVariantMap out;
  for (const auto& [uid, live] : m_hostLive) {
    const auto person = m_hosts.constFind(uid);
    out.insert(uid, QVariantMap{{QStringLiteral("state"), hostState(uid)},
                                {QStringLiteral("name"),
                                 person != m_hosts.cend() ? person->username : QString()},
                                {QStringLiteral("error"), m_hostErrors.value(uid)}});
  }
  return out;
}

// Not while a stream delivers: dropping reshapes the feed, which changes the streams followed.
void ExploreLogic::dropActivityLater(const QString& id) {
  QMetaObject::invokeMethod(
      this, [this, id] { dropActivity(id); }, Qt::QueuedConnection);
}

void ExploreLogic::takeChanged(const Activity& activity) {
  bool changed = false;
  for (auto* list : {&m_sources.friends, &m_sources.friendsOfFriends, &m_sources.strangers}) {
    for (Activity& held : *list) {
      if (held.id != activity.id || held.toJson() == activity.toJson()) continue;
      held = activity;
      changed = true;
    }
  }
  if (changed) reshapeLater();
}

void ExploreLogic::reshapeLater() {
  if (m_reshapeQueued) return;
  m_reshapeQueued = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        m_reshapeQueued = false;
        filterActivities();
      },
      Qt::QueuedConnection);
}

void ExploreLogic::followNewer() {
  m_newer.clear();
  if (!m_pages) return;
  const QPointer<ExploreLogic> self(this);
  const quint64 serial = m_loadSerial;
  m_newer = m_pages->followNewer(
      m_filters.activityShow,
      [self, serial](const QString& audience, const QList<Activity>& now, const QStringList& gone) {
        if (!self || serial != self->m_loadSerial) return;
        // The first answer of each query mostly holds what the load read already.
        if (self->m_sources.merge(audience, now, gone)) self->reshapeLater();
      });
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
  // The cards' background slideshows turn through the hosts' photos: have them on disk first.
  QStringList hostUids;
  for (const HostGroup& group : groups) hostUids.append(group.first().uid);
  PersonPhotoCache::prefetchUids(hostUids);
  for (const HostGroup& group : groups) {
    const QString host = group.first().uid;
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
  // How far the member really is, even while a virtual location orders the feed: only the fix
  // the location service holds counts, and none is asked for here.
  const LocationService* service = location();
  const auto held = service ? service->currentPosition() : std::nullopt;
  if (!held) return QString();
  if (!point) return QStringLiteral("-");
  // From the exact distance: the feed's two-decimal figure rounded again could be 0.1 off.
  return QString::number(
      metresBetween(GeoPoint{held->latitude, held->longitude}, *point) / kMetresPerMile, 'f', 1);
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
    const QString uid = group.first().uid;
    const auto person = m_hosts.constFind(uid);
    QVariantMap row =
        hostCard(group, person != m_hosts.cend() ? std::optional(*person) : std::nullopt);
    row.insert(QStringLiteral("hostState"), hostState(uid));
    row.insert(QStringLiteral("hostError"), m_hostErrors.value(uid));
    rows.append(row);
  }
  m_model->setRows(rows);
  m_model->setMoreToRead(m_pages && !m_pages->exhausted(m_filters.activityShow));
  emit feedChanged();
  emit hostsChanged();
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
        {"venueIds", a.presenceIds},
        {"action", actionOf(a)},
    });
  }
  const QStringList mutual = m_mutualPhotos.value(hostUid);
  return QVariantMap{
      {"hostUid", hostUid},
      // The card's own state: a known host is shown, else it is on its way.
      {"hostState", host ? QStringLiteral("ready") : QStringLiteral("loading")},
      {"hostError", QVariant()},
      {"hostName", host ? host->username : QString()},
      {"hostPhoto", host ? host->photoUrl() : QString()},
      {"backgroundPhotos", host ? backgroundPhotosOf(*host) : QStringList()},
      {"hostVerified", host && host->isVerified},
      // The host's chips: gender and age, zodiac sign and MBTI type; none before the host is read.
      {"hostGender", host ? genderName(host->gender) : QString()},
      {"hostAge", host ? host->age() : 0},
      {"hostConstellation", host ? host->constellation() : QString()},
      {"hostMbti", host ? host->mbti : QString()},
      {"mutualPhotos", QStringList(mutual.mid(0, 3))},
      {"mutualCount", static_cast<int>(mutual.size())},
      {"invitations", invitations},
  };
}

// ---- actions ----

std::optional<Activity> ExploreLogic::findActivity(const QString& id) const {
  for (const Activity& a : m_activities) {
    if (a.id == id) return a;
  }
  return std::nullopt;
}

QCoro::Task<bool> ExploreLogic::apply(Activity activity, QString message) {
  OverlayService& overlay = OverlayService::instance();
  const int loading = overlay.showLoading();
  bool sent = false;
  try {
    co_await invitations().sendJoinRequest(activity, message);
    sent = true;
  } catch (const Error& error) {
    overlay.dismissLoading(loading);
    overlay.showToast(QStringLiteral("Exception: ") + error.message(),
                      OverlayService::ToastKind::Error);
    co_return false;
  }
  overlay.dismissLoading(loading);
  overlay.showToast(mrv::tr("joinRequestHasSent"), OverlayService::ToastKind::Success);
  co_return sent;
}

void ExploreLogic::sendJoinRequest(const QString& activityId, const QString& message, int sheet) {
  const auto activity = findActivity(activityId);
  if (!activity) return;
  const QString text = message.trimmed().isEmpty() ? mrv::tr("canIJoin") : message;
  m_background.track(
      [](QPointer<ExploreLogic> self, Activity invitation, QString text,
         int sheet) -> QCoro::Task<> {
        const bool sent = co_await self->apply(invitation, text);
        // A refused request leaves the sheet open under its notice and the invitation askable.
        if (!sent || !self) co_return;
        if (sheet > 0) OverlayService::instance().close(sheet, text);
        if (invitation.id) {
          self->m_requested.insert(*invitation.id);
          self->publishFeed();
        }
      }(this, *activity, text, sheet),
      QStringLiteral("apply"));
}

void ExploreLogic::openInvitation(const QString& activityId) {
  const auto activity = findActivity(activityId);
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (activity && router) router->push(InvitationInfoRoute(*activity));
}

void ExploreLogic::openHost(const QString& hostUid, const QString& activityId) {
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (router && !hostUid.isEmpty()) {
    router->push(
        UserInfoRoute(hostUid, activityId.isEmpty() ? std::nullopt : std::optional(activityId)));
  }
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
        // The host's invitations leave the loaded audiences a moment later, whether or not the
        // writes below have gone by then; the page itself goes once they have.
        self->m_hideTimers.push_back(clock().singleShot(kHideRemoval, [self, host] {
          if (!self) return;
          // Reading on and the live answers leave the host out from now on.
          self->m_hiddenHosts.insert(host);
          if (self->m_pages) self->m_pages->hideHost(host);
          for (auto* source : {&self->m_sources.friends, &self->m_sources.friendsOfFriends,
                               &self->m_sources.strangers}) {
            source->removeIf([&](const Activity& a) { return a.uid == host; });
          }
          self->filterActivities();
        }));
        auto* users = ServiceRegistry::instance().tryFind<UserService>();
        for (const Activity& a : list) {
          if (!users) break;
          // A failed write keeps the page; the failure is the global error sink's.
          auto adding = users->addBlacklistedActivity(a);
          co_await std::move(adding);
        }
        if (!self) co_return;
        const qsizetype before = self->m_groups.size();
        self->m_groups.removeIf(
            [&](const HostGroup& group) { return !group.isEmpty() && group.first().uid == host; });
        if (self->m_groups.size() == before) co_return;
        self->m_activities.removeIf([&](const Activity& a) { return a.uid == host; });
        self->publishFeed();
      }(this, std::move(asking), hosted, hostUid),
      QStringLiteral("hideHost"));
}

}  // namespace mrv
