/*
 * Backs a venue search page that lists recommendations for a country while the query is blank and
 * matching published venues otherwise. Construction starts bootstrap, which settles the country
 * first because both kinds of request take it as their scope. Each list request draws a number
 * from m_requestSeq, and its answer is shown only while that number is the newest, so a slow
 * answer can't replace a later one. Page work such as searches runs through track(), and
 * coroutines test a weak reference to m_alive before using the object after a wait.
 */
#include "app/pages/search_store/search_store_logic.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

#include "app/components/venue_follow.h"
#include "app/i18n/translator.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/services/followed_venues_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/user_facing_error.h"
#include "engine/async.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Venue;

// The member and Explore are looked up at each call and not captured once, so a sign-in or an
// Explore controller that comes later is noticed.
SearchStoreLogic::Dependencies SearchStoreLogic::Dependencies::fromApp() {
  return {.followed = &FollowedStoresService::to(),
          .member = []() -> std::optional<models::Person> {
            auto* users = ServiceRegistry::instance().tryFind<UserService>();
            return users ? users->current() : std::nullopt;
          },
          .explore = [] { return ServiceRegistry::instance().tryFind<ExploreLogic>(); },
          .ensureExplore = [] { return &ExploreLogic::ensure(); },
          .awaitStartupLogin = []() -> QCoro::Task<> {
            if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
              auto waiting = hints->awaitPendingStartupLoginIfAny();
              co_await std::move(waiting);
            }
          },
          .deviceCountry = []() -> QCoro::Task<std::optional<QString>> {
            auto* location = ServiceRegistry::instance().tryFind<LocationService>();
            if (!location) co_return std::nullopt;
            auto asking = withTimeout(location->maybeGetPosition(), kPositionLimit);
            std::optional<LocationService::Position> position;
            try {
              // Running out of time counts as having no position; other errors go on to the
              // caller.
              position = co_await std::move(asking);
            } catch (const TimeoutError&) {
            }
            // Without a position the answer is simply empty. With one, the call ends in an error
            // that resolveCountryCode logs before it goes on without a device country.
            if (!position) co_return std::nullopt;
            // This desktop has no reverse geocoder to name the position's country.
            throw Error(QString::fromLatin1(errc::kUnavailable),
                        QStringLiteral("no reverse geocoder on this platform"));
          }};
}

SearchStoreLogic::SearchStoreLogic(QString heroTag, Dependencies dependencies, QObject* parent)
    : QObject(parent), m_heroTag(std::move(heroTag)), m_deps(std::move(dependencies)) {
  if (m_deps.followed) {
    connect(m_deps.followed, &FollowedStoresService::followedIdsChanged, this,
            &SearchStoreLogic::followedChanged);
  }
  watchExplore();
  track(bootstrap());
}

SearchStoreLogic::~SearchStoreLogic() {
  *m_alive = false;
}

// Does nothing while no Explore controller exists, which is why openRoaming calls it again after
// making one. The page is the connection's context, so Qt drops the connection with it.
void SearchStoreLogic::watchExplore() {
  ExploreLogic* explore = m_deps.explore ? m_deps.explore() : nullptr;
  if (!explore) return;
  // A place chosen in Explore's roaming moves this page's scope with it.
  connect(explore, &ExploreLogic::locationChanged, this, [this] {
    track([](SearchStoreLogic* self, std::weak_ptr<bool> alive) -> QCoro::Task<> {
      // The new scope must be in place before the list is asked for, as the request reads
      // m_countryCode when it starts.
      co_await self->resolveCountryCode();
      if (alive.expired()) co_return;
      co_await self->loadDefaultRecommendations();
    }(this, m_alive));
  });
}

QVariantList SearchStoreLogic::items() const {
  QVariantList rows;
  for (const Venue& venue : m_items) {
    // The subtitle falls back from address to headquarters to id, so a venue with blank places
    // still has a second line.
    QString subtitle = venue.address.trimmed();
    if (subtitle.isEmpty()) subtitle = venue.headquarters.trimmed();
    if (subtitle.isEmpty()) subtitle = venue.id;
    rows.append(QVariantMap{{QStringLiteral("id"), venue.id},
                            {QStringLiteral("name"), venue.displayName},
                            {QStringLiteral("subtitle"), subtitle},
                            {QStringLiteral("logoUrl"), venue.displayLogoUrl()},
                            {QStringLiteral("countryCode"), venue.resolvedCountryCode()}});
  }
  return rows;
}

QStringList SearchStoreLogic::followedIds() const {
  return m_deps.followed ? m_deps.followed->followedIds() : QStringList();
}

// Also true when Explore doesn't exist yet but could be made; asking does not make it.
bool SearchStoreLogic::canRoam() const {
  return (m_deps.explore && m_deps.explore()) || m_deps.ensureExplore;
}

// Two letters are accepted by shape alone and put in upper case, so " my " becomes "MY". Longer
// text is treated as a country hint, and blank text gives no code.
std::optional<QString> SearchStoreLogic::normalizeIso(const std::optional<QString>& text) {
  const QString trimmed = text ? text->trimmed() : QString();
  if (trimmed.isEmpty()) return std::nullopt;
  static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
  if (twoLetters.match(trimmed).hasMatch()) return trimmed.toUpper();
  return Venue::isoFromCountryHint(trimmed);
}

// Explore's place comes first, then the member's virtual country, then the profile country. A
// value that can't be normalized passes the choice on to the next.
std::optional<QString> SearchStoreLogic::knownCountryCode() const {
  if (ExploreLogic* explore = m_deps.explore ? m_deps.explore() : nullptr) {
    if (auto code = normalizeIso(explore->countryCode())) return code;
  }
  const auto member = m_deps.member ? m_deps.member() : std::nullopt;
  if (!member) return std::nullopt;
  if (auto code = normalizeIso(member->virtualCountryCode)) return code;
  return normalizeIso(member->country);
}

QCoro::Task<> SearchStoreLogic::bootstrap() {
  OverlayService::instance().dismissAllLoading();
  if (m_deps.followed) {
    // The followed list loads alongside and is not awaited, so a slow or failed load doesn't hold
    // back the recommendations.
    spawn(
        [](FollowedStoresService* followed) -> QCoro::Task<> {
          try {
            auto loading = withTimeout(followed->load(), kFollowedLoadLimit);
            co_await std::move(loading);
          } catch (const std::exception& error) {
            qDebug().noquote() << "SearchStore.load followed: " << error.what();
          }
        }(m_deps.followed),
        QStringLiteral("SearchStore.load followed"));
  }
  const std::weak_ptr<bool> alive = m_alive;
  auto resolving = resolveCountryCode();
  co_await std::move(resolving);
  if (alive.expired()) co_return;
  auto loading = loadDefaultRecommendations();
  co_await std::move(loading);
}

// Tries what is known at once, then a pending startup login, then the device. Failures are logged
// and not passed on, so the page always gets a scope, which may be empty.
QCoro::Task<> SearchStoreLogic::resolveCountryCode() {
  const std::weak_ptr<bool> alive = m_alive;
  std::optional<QString> code;
  try {
    code = knownCountryCode();
    // Waiting for the startup login can only help while nobody is signed in; a member without a
    // usable country goes straight to the device lookup.
    const bool noMember = !(m_deps.member && m_deps.member());
    if (!code && noMember && m_deps.awaitStartupLogin) {
      auto waiting = withTimeout(m_deps.awaitStartupLogin(), kStartupLoginLimit);
      co_await std::move(waiting);
      if (alive.expired()) co_return;
      code = knownCountryCode();
    }
    if (!code && m_deps.deviceCountry) {
      auto asking = m_deps.deviceCountry();
      code = normalizeIso(co_await std::move(asking));
    }
  } catch (const std::exception& error) {
    qDebug().noquote() << "SearchStore._resolveCountryCode: " << error.what();
  }
  if (alive.expired()) co_return;
  // A member may have appeared during the waits above, or a failed wait may have skipped the later
  // steps, so the profile country gets one more try.
  if (!code) {
    const auto member = m_deps.member ? m_deps.member() : std::nullopt;
    if (member) code = normalizeIso(member->country);
  }
  m_countryCode = code;
  emit countryCodeChanged();
}

// The successful end of a request: rows, loading state and error change under one signal. Callers
// must first check that their answer is still wanted.
void SearchStoreLogic::setItems(QList<Venue> venues, bool recommendations) {
  m_items = std::move(venues);
  m_showingRecommendations = recommendations;
  m_isLoading = false;
  m_errorText.clear();
  emit itemsChanged();
}

QCoro::Task<> SearchStoreLogic::loadDefaultRecommendations() {
  if (!m_deps.followed) co_return;
  // Taking a new number also retires a search that is still running.
  const int seq = ++m_requestSeq;
  const std::weak_ptr<bool> alive = m_alive;
  const std::optional<QString> scope = m_countryCode;
  const auto cached = m_deps.followed->cachedRecommendations(scope);
  if (cached) m_items = *cached;
  m_showingRecommendations = m_showingRecommendations || cached.has_value();
  // Cached rows are shown while fresh ones load, so the loading state appears only when there is
  // no cached answer.
  m_isLoading = !cached;
  m_errorText.clear();
  emit itemsChanged();
  try {
    auto asking = m_deps.followed->recommendInCountry(scope);
    QList<Venue> fresh = co_await std::move(asking);
    // The query is checked besides the number because newly typed text takes its number only after
    // the debounce. Without it, recommendations could appear under that text.
    if (alive.expired() || seq != m_requestSeq || !m_query.trimmed().isEmpty()) co_return;
    setItems(std::move(fresh), true);
  } catch (const std::exception& error) {
    qDebug().noquote() << "SearchStore._loadDefaultRecommendations: " << error.what();
    if (alive.expired() || seq != m_requestSeq) co_return;
    // With cached rows on show, a failed refresh is only logged and the rows stay.
    if (!cached) {
      m_errorText = userFacingMessage(std::current_exception());
      m_isLoading = false;
      emit itemsChanged();
    }
  }
}

void SearchStoreLogic::onQueryChanged(const QString& text) {
  if (m_query != text) {
    m_query = text;
    emit queryChanged();
  }
  // Unchanged text sends no signal but still starts the timer, so handing in the same text again
  // repeats the search.
  m_debounce = clock().singleShot(kDebounce, [this, text] { track(search(text)); });
}

QCoro::Task<> SearchStoreLogic::search(QString text) {
  const QString needle = text.trimmed();
  if (needle.isEmpty()) {
    auto loading = loadDefaultRecommendations();
    co_await std::move(loading);
    co_return;
  }
  if (!m_deps.followed) co_return;
  const int seq = ++m_requestSeq;
  const std::weak_ptr<bool> alive = m_alive;
  m_isLoading = true;
  m_errorText.clear();
  m_showingRecommendations = false;
  emit itemsChanged();
  const auto stale = [&] {
    // While "caf" is being searched and "cafe" is typed, the number stays the same until the
    // debounce ends, but the text already differs and the answer is dropped. The expiry test must
    // come first, as the other two read members of the page.
    return alive.expired() || seq != m_requestSeq || m_query.trimmed() != needle;
  };
  try {
    auto searching = m_deps.followed->searchPublished(needle, m_countryCode);
    QList<Venue> found = co_await std::move(searching);
    if (stale()) co_return;
    setItems(std::move(found), false);
  } catch (const std::exception& error) {
    qDebug().noquote() << "SearchStore search: " << error.what();
    if (stale()) co_return;
    // The current exception is available only inside this handler.
    m_errorText = userFacingMessage(std::current_exception());
    m_isLoading = false;
    emit itemsChanged();
  }
}

void SearchStoreLogic::follow(const QString& venueId) {
  if (!m_deps.followed) return;
  // The venue pages' follow: a toast for the outcome, the failure's own text when it fails.
  const auto signedInUid = [member = m_deps.member]() -> std::optional<QString> {
    const std::optional<models::Person> person = member ? member() : std::nullopt;
    return person ? std::optional<QString>(person->uid) : std::nullopt;
  };
  // The coroutine gets a copy of the member lookup and a QPointer that turns null when the page is
  // destroyed, so it holds no raw pointer to the page during the wait.
  track([](FollowedStoresService* followed, QString id, QPointer<QObject> caller,
           std::function<std::optional<QString>()> uid) -> QCoro::Task<> {
    auto following = toggleCommercialPresenceFollow(*followed, std::move(id), std::move(caller),
                                                    std::move(uid), /*follow=*/true);
    co_await std::move(following);
  }(m_deps.followed, venueId, QPointer<QObject>(this), signedInUid));
}

void SearchStoreLogic::openProfile(const QString& venueId) {
  if (Navigator* navigator = registeredNavigator())
    navigator->push(CommercialPresenceProfileRoute(venueId));
}

void SearchStoreLogic::openRoaming() {
  ExploreLogic* explore = m_deps.explore ? m_deps.explore() : nullptr;
  if (!explore && m_deps.ensureExplore) {
    explore = m_deps.ensureExplore();
    // Made just now: its places move this page's scope from now on.
    watchExplore();
  }
  if (explore) explore->openLocationHistory();
}

// Counts the work as pending from before it starts until it ends.
void SearchStoreLogic::track(QCoro::Task<> work) {
  ++m_pending;
  spawn(
      [](QCoro::Task<> task, std::weak_ptr<bool> alive, SearchStoreLogic* self) -> QCoro::Task<> {
        // The destructor lowers the count on a normal end and on an exception alike. It checks the
        // flag first because the work may finish after the page, when self no longer points to a
        // live object.
        struct Done {
          std::weak_ptr<bool> alive;
          SearchStoreLogic* self;
          ~Done() {
            if (!alive.expired()) --self->m_pending;
          }
        } done{alive, self};
        co_await std::move(task);
      }(std::move(work), m_alive, this),
      QStringLiteral("SearchStore"));
}

}  // namespace mrv
