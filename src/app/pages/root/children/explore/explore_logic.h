#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/models/virtual_location_history.h"
#include "app/services/background_tasks.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"
#include "explore_feed.h"
#include "explore_filters.h"

class QAbstractItemModel;

namespace mrv::platform {
class Preferences;
}

namespace mrv {

class ExploreFeedModel;
class InvitationService;
class LocationService;

// A place the member picked (a geocoding result): where it is and, when known, its address and
// country.
struct PickedPlace {
  std::optional<QString> formattedAddress;
  platform::store::GeoPoint location;
  std::optional<QString> countryCode;
  std::optional<QString> countryName;

  // From a geocoding result's JSON form ({formatted_address, geometry.location{lat, lng},
  // address_components[{types, long_name, short_name}]}).
  static PickedPlace fromGeocodingResult(const QVariantMap& result);
};

// The Explore tab's controller: loads the invitations of the member's friends, their friends and
// verified strangers (ExploreFeed), shapes them into one page per host after the filters, keeps
// the filters (in the preferences, three of them also on the member) and the place distances are
// measured from: the device position, or a virtual location the member chose.
class ExploreLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ExploreRegistration")
  Q_PROPERTY(QAbstractItemModel* feed READ feed CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY loadingChanged)
  Q_PROPERTY(bool locationGranted READ locationGranted NOTIFY locationGrantedChanged)
  Q_PROPERTY(bool feedEmpty READ feedEmpty NOTIFY feedChanged)
  Q_PROPERTY(QStringList audienceTitles READ audienceTitles CONSTANT)
  Q_PROPERTY(QVariantList selectedAudiences READ selectedAudiences NOTIFY filtersChanged)
  Q_PROPERTY(int filterCount READ filterCount NOTIFY filtersChanged)
  Q_PROPERTY(int distance READ distance NOTIFY filtersChanged)
  Q_PROPERTY(int ageMin READ ageMin NOTIFY filtersChanged)
  Q_PROPERTY(int ageMax READ ageMax NOTIFY filtersChanged)
  Q_PROPERTY(QString gender READ gender NOTIFY filtersChanged)
  Q_PROPERTY(QStringList languages READ languages NOTIFY filtersChanged)
  Q_PROPERTY(QStringList interests READ interests NOTIFY filtersChanged)
  Q_PROPERTY(QString timeLimit READ timeLimit NOTIFY filtersChanged)
  Q_PROPERTY(bool virtualLocationEnabled READ virtualLocationEnabled NOTIFY locationChanged)
  Q_PROPERTY(QString address READ address NOTIFY locationChanged)
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY locationChanged)
  Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
  Q_PROPERTY(QVariantList placeResults READ placeResults NOTIFY placesChanged)
  Q_PROPERTY(bool placesUnavailable READ placesUnavailable NOTIFY placesChanged)
  Q_PROPERTY(QStringList languageChoices READ languageChoices CONSTANT)
  Q_PROPERTY(QStringList interestChoices READ interestChoices CONSTANT)
  // The filter dialog's texts and its saved venues.
  Q_PROPERTY(QVariantList filterChips READ filterChips NOTIFY filtersChanged)
  Q_PROPERTY(QString ageText READ ageText NOTIFY filtersChanged)
  Q_PROPERTY(QString languagesText READ languagesText NOTIFY filtersChanged)
  Q_PROPERTY(QString chosenDateText READ chosenDateText NOTIFY filtersChanged)
  Q_PROPERTY(QVariantList venueFilters READ venueFilters NOTIFY filtersChanged)
  // The hosts on screen as their live records stand, by uid: {state ("loading", "ready",
  // "missing" or "error"), name, error}.
  Q_PROPERTY(QVariantMap hosts READ hosts NOTIFY hostsChanged)

 public:
  static constexpr Millis kStrangersTimeout{90'000};
  static constexpr Millis kPositionRetry{1'000};
  static constexpr Millis kReloadOnReturn{400};
  // A hidden host's invitations leave the loaded audiences this long after the member confirmed.
  static constexpr Millis kHideRemoval{1'300};
  // The invitations a page of the feed brings: the first load reads one of each audience, and
  // the feed reads on, a page at a time, while fewer than this pass the filters beyond what the
  // member has seen.
  static constexpr qsizetype kPageSize = 20;
  // The map picker's sheet: the map's share of the screen's height.
  static constexpr double kMapSheetHeightRatio = 0.9;

  // The photos that take turns behind a host's card: the album's slots after the cover, or else
  // the member's other resolved photos, at most five; none when the host has one photo or none.
  static QStringList backgroundPhotosOf(const models::Person& host);

  struct Dependencies {
    // The signed-in member; none when signed out. Default: the member service's.
    std::function<std::optional<models::Person>()> member;
    // Null: the registered ones.
    std::shared_ptr<platform::store::DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::shared_ptr<platform::Preferences> preferences;
    LocationService* location = nullptr;
    InvitationService* invitations = nullptr;
    qsizetype pageSize = kPageSize;
  };

  explicit ExploreLogic(QObject* parent = nullptr);
  explicit ExploreLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~ExploreLogic() override;

  // The registered controller; when the Explore tab has not made one, one is made and registered
  // for the rest of the run (the screens that reach Explore's places before its tab was shown).
  static ExploreLogic& ensure();

  QAbstractItemModel* feed() const;
  bool loading() const { return m_loading; }
  bool locationGranted() const { return m_locationGranted; }
  bool feedEmpty() const { return m_activities.isEmpty(); }
  QStringList audienceTitles() const;
  QVariantList selectedAudiences() const;
  int filterCount() const { return m_filters.activeCount(m_virtualLocationEnabled); }
  int distance() const { return m_filters.distance; }
  int ageMin() const { return static_cast<int>(m_filters.ageMin); }
  int ageMax() const { return static_cast<int>(m_filters.ageMax); }
  QString gender() const;
  QStringList languages() const { return m_filters.languages; }
  QStringList interests() const { return m_filters.interests; }
  QString timeLimit() const { return timeFilterKey(m_filters.timeLimit); }
  bool virtualLocationEnabled() const { return m_virtualLocationEnabled; }
  QString address() const { return m_address.value_or(QString()); }
  QString countryCode() const { return m_countryCode.value_or(QString()); }
  // The regional-indicator flag of the country code, or "" (the view shows a globe).

  // The member's recent places, newest first: {id, address, countryCode, flag}.
  QVariantList history() const { return m_history; }
  // The last place search: {placeId, description}; before a search, or while the search service
  // is unavailable, the recent places ({historyId, ...}) and the catalogue's venues that have a
  // place ({venueId, ...}).
  QVariantList placeResults() const { return m_placeResults; }
  bool placesUnavailable() const { return m_placesUnavailable; }
  // The languages a host may have named on its profile, by the names it stores.
  QStringList languageChoices() const;
  QStringList interestChoices() const;

  // The active filters as the dialog's chips, in their fixed order: {kind, label}.
  QVariantList filterChips() const;
  // "18 - 45", with "+" after an upper end of 80 (no limit).
  QString ageText() const;
  // "allLanguages", or the first two languages and "...".
  QString languagesText() const;
  // The chosen date (today while none is) in the locale's short form with the weekday.
  QString chosenDateText() const;
  // The saved venues: {id, label (the name, else the id), logoUrl, active}.
  QVariantList venueFilters() const;

  QVariantMap hosts() const;

  // The member Explore is for; none when signed out.
  std::optional<models::Person> currentMember() const { return member(); }

  const ExploreFilters& filters() const { return m_filters; }
  const ExploreSources& sources() const { return m_sources; }
  const QList<HostGroup>& activityGroups() const { return m_groups; }
  const QHash<QString, QStringList>& mutualFriendPhotos() const { return m_mutualPhotos; }
  std::optional<platform::store::GeoPoint> position() const { return m_position; }
  // The place the feed looks from: the virtual location's point while one is in use.
  std::optional<platform::store::GeoPoint> exploreLocation() const { return m_location; }
  // Miles from the place the feed is measured from (the virtual location while one is in use),
  // one decimal as the card writes it: "" while no place is known (the card says so in words),
  // "-" without a point.
  QString distanceText(const std::optional<platform::store::GeoPoint>& point) const;
  // One host's card as the feed's model holds it (the roles of ExploreFeedModel), for `group`,
  // the host's invitations in the card's order; an unknown host leaves the host fields empty.
  // The profile preview shows a member's own card through it.
  QVariantMap hostCard(const HostGroup& group, const std::optional<models::Person>& host) const;

  // The reference position from the device, then a load.
  QCoro::Task<> getPosition();
  // A full load of the three audiences, then the shaping pass.
  QCoro::Task<> getActivities();
  Q_INVOKABLE void reload();
  // The permission prompt pulled down: the permission is checked again, and a usable one loads.
  Q_INVOKABLE void retryPosition();
  // The permission prompt's button: the system's location settings where the desktop has a page
  // for them, then a load.
  Q_INVOKABLE void openLocationSettings();
  // The member nears the end of the feed: the next page, unless everything is read.
  Q_INVOKABLE void loadMore();
  // The shaping pass over what was loaded: no query.
  void filterActivities();

  // The filters: save (reshapes first), load, reset.
  void saveState();
  QCoro::Task<> loadState();
  Q_INVOKABLE void clear();
  void setFilters(const ExploreFilters& filters);
  // The audience control: a segment on or off; the last selected one stays on.
  Q_INVOKABLE void setAudienceSelected(int audience, bool selected);

  // The filter dialog. Its sliders, audiences, gender, languages and start time change the
  // filters at once and are saved when it closes through its back button or "Done"; its chips,
  // tags and venues are saved at once.
  Q_INVOKABLE void removeFilterChip(const QString& kind);
  Q_INVOKABLE void setDistance(int miles);
  Q_INVOKABLE void setAgeRange(double from, double to);
  // "female", "male" or "" (no matter).
  Q_INVOKABLE void setGender(const QString& gender);
  Q_INVOKABLE void setFilterAudienceSelected(int audience, bool selected);
  // A start-time cell: the selected one again turns the filter off; chooseADate asks for a day
  // from today to 90 days on.
  Q_INVOKABLE void chooseTimeFilter(const QString& key);
  QCoro::Task<> chooseTime(TimeFilter filter);
  Q_INVOKABLE void pickLanguages();
  QCoro::Task<> chooseLanguages();
  Q_INVOKABLE void toggleInterest(const QString& tag);
  Q_INVOKABLE void toggleVenueFilter(const QString& venueId);
  // A long press: the venue leaves the filter once the member confirms.
  Q_INVOKABLE void askRemoveVenueFilter(const QString& venueId);
  QCoro::Task<> removeVenueFilter(QString venueId);
  // The venue search; a venue saved already stays as it is.
  Q_INVOKABLE void addVenueFilter();
  QCoro::Task<> pickVenueForFilter();
  // How the dialog closed: "done" saves and reloads, "back" saves; anything else leaves the
  // values written unsaved.
  void filterSheetClosed(const QVariant& how);

  // The virtual location.
  QCoro::Task<> setVirtualLocation(PickedPlace place);
  QCoro::Task<> setVirtualLocationFromHistory(models::VirtualLocationHistory entry);
  QCoro::Task<> restoreRealLocation();
  Q_INVOKABLE void useRealLocation();

  // The join request of a card's sheet; reports its outcome itself and gives whether it went.
  QCoro::Task<bool> apply(models::Activity activity, QString message);
  // The join sheet's send: the request with the message (the greeting when empty); once it went,
  // the sheet `sheet` (an overlay entry) closes and the invitation shows as asked.
  Q_INVOKABLE void sendJoinRequest(const QString& activityId, const QString& message,
                                   int sheet = 0);
  // Opens the invitation's detail page.
  Q_INVOKABLE void openInvitation(const QString& activityId);
  // Opens the host's profile at one of its invitations.
  Q_INVOKABLE void openHost(const QString& hostUid, const QString& activityId);
  // Hides a host's invitations for good, once the member confirmed it.
  Q_INVOKABLE void hideHost(const QString& hostUid);

  // The root screen's tab changed: coming back to Explore reloads the feed a moment later (one
  // reload for quick returns).
  void onTabChanged(int index);

  // The sheets of the tab: the filters, the recent places, and the place picker.
  Q_INVOKABLE void openFilterSheet();
  Q_INVOKABLE void openLocationHistory();
  Q_INVOKABLE void openLocationPicker();
  QCoro::Task<> loadHistory();
  // The picker's search: through the backend's place steps; offline, the venue catalogue.
  QCoro::Task<> searchPlaces(QString text);
  Q_INVOKABLE void search(const QString& text);
  // What the picker chose ({placeId}, {venueId}, {historyId}, or {result}: a geocoding result
  // of the map) becomes the virtual location.
  QCoro::Task<> choosePlace(QVariantMap choice);
  // What the history sheet chose: {action: "real"}, {action: "new"} or {id}.
  QCoro::Task<> chooseFromHistory(QVariantMap choice);
  // A row of the history sheet `sheet` (an overlay entry): Explore looks from it first, and only
  // then does the sheet close and say where; a failure keeps the sheet open under its notice.
  Q_INVOKABLE void chooseHistoryEntry(const QVariantMap& entry, int sheet);
  QCoro::Task<bool> applyHistoryEntry(models::VirtualLocationHistory entry, int sheet);
  // The join sheet of an invitation, then the request.
  Q_INVOKABLE void openJoinSheet(const QString& activityId);
  // A panel's action: joined, it opens the invitation; asked already, it says so; else the join
  // sheet.
  Q_INVOKABLE void act(const QString& activityId);

  QCoro::Task<> settled() { return m_background.settled(); }

 signals:
  void loadingChanged();
  void locationGrantedChanged();
  void feedChanged();
  void filtersChanged();
  void locationChanged();
  void historyChanged();
  void placesChanged();
  void hostsChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  std::optional<models::Person> member() const;
  ExploreFeed& source();
  std::shared_ptr<platform::functions::CallableFunctions> functions() const;
  platform::Preferences* preferences() const;
  LocationService* location() const;
  InvitationService& invitations() const;
  std::optional<models::Activity> findActivity(const QString& id) const;
  void setLoading(bool loading);
  void setLocationGranted(bool granted);
  void loadVirtualLocationFromMember();
  // Reads pages of the current load until `m_wanted` invitations pass the filters or nothing is
  // left.
  void readOnIfShort();
  QCoro::Task<> readOn(quint64 serial);
  QCoro::Task<> loadHostsAndMutualFriends(QList<HostGroup> groups, quint64 pass);
  // The invitations the member has asked to join and the host has not answered yet.
  QCoro::Task<> loadPendingRequests(QString uid);
  QCoro::Task<> syncSavedVenues();
  QCoro::Task<> writeVirtualLocation(QString uid, std::optional<PickedPlace> place);
  // The map picker: the opening phases, the device position it starts at, the sheet, its answer.
  QCoro::Task<> openVirtualLocationPicker();
  void syncButlerPreferences();
  void publishFeed();
  QString actionOf(const models::Activity& activity) const;
  // Each invitation on screen is followed while it is there: one that is called off, hidden,
  // deleted or no longer readable leaves the feed at once.
  void followShown();
  // Each host on screen is followed: its card shows the record as it stands (or that it is
  // loading, failed or gone).
  void followHosts();
  // One feed update for the host records that came in together.
  void publishLater();
  QString hostState(const QString& uid) const;
  void dropActivity(const QString& id);
  void dropActivityLater(const QString& id);
  // What is published in the audiences after the load, and what then changes or is called off,
  // joins the feed as it happens (ExplorePages::followNewer).
  void followNewer();
  // A shown invitation's document changed: the feed takes its new form (places taken, name).
  void takeChanged(const models::Activity& activity);
  // One shaping pass for the changes that came in together, after the stream that brought them.
  void reshapeLater();

  Dependencies m_dependencies;
  BackgroundTasks m_background;
  std::unique_ptr<ExploreFeed> m_feed;
  ExploreFeedModel* m_model;
  ExploreFilters m_filters;
  ExploreSources m_sources;
  // The hosts hidden this session: every reading, the later loads' too, leaves them out, whatever
  // they publish after the hiding.
  QSet<QString> m_hiddenHosts;
  QList<models::Activity> m_activities;
  QList<HostGroup> m_groups;
  QHash<QString, QStringList> m_mutualPhotos;
  QHash<QString, models::Person> m_hosts;
  std::optional<platform::store::GeoPoint> m_position;
  std::optional<platform::store::GeoPoint> m_location;
  std::optional<QString> m_address;
  std::optional<QString> m_countryCode;
  std::optional<QString> m_countryName;
  bool m_virtualLocationEnabled = false;
  bool m_loading = false;
  // Usable until the platform refuses: the prompt shows only for a refusal, never while the
  // first answer is awaited.
  bool m_locationGranted = true;
  bool m_locationAnnounced = false;
  quint64 m_loadSerial = 0;
  quint64 m_shapeSerial = 0;
  // What the newest load has read, and how many shaped invitations the feed should hold.
  std::optional<ExplorePages> m_pages;
  qsizetype m_wanted = 0;
  quint64 m_readingSerial = 0;
  Timer m_retryTimer;
  Timer m_reloadTimer;
  int m_lastTab = -1;
  QSet<QString> m_requested;
  QVariantList m_history;
  QList<models::VirtualLocationHistory> m_historyEntries;
  QVariantList m_placeResults;
  bool m_placesUnavailable = false;
  QHash<QString, platform::store::GeoPoint> m_venuePoints;
  std::map<QString, Subscription> m_shownLive;
  std::map<QString, Subscription> m_hostLive;
  QSet<QString> m_missingHosts;
  QHash<QString, QVariant> m_hostErrors;
  bool m_publishQueued = false;
  std::vector<Timer> m_hideTimers;
  std::vector<Subscription> m_newer;
  bool m_reshapeQueued = false;
};

}  // namespace mrv
