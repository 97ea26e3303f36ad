#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/venue.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
class Value;
enum class Source;
}  // namespace mrv::platform::store
namespace mrv::platform::functions {
class CallableFunctions;
}

namespace mrv {

class UserService;

// The signed-in member's relation to venues (the followed, muted and viewed lists on its own
// member document) and the catalogue of published venues with its search and recommendations.
// The three lists keep their identity for the run: views bind to them and redraw on their signal.
class FollowedStoresService : public QObject, public Service {
  Q_OBJECT
  Q_PROPERTY(QStringList followedIds READ followedIds NOTIFY followedIdsChanged)
  Q_PROPERTY(QStringList mutedIds READ mutedIds NOTIFY mutedIdsChanged)
  Q_PROPERTY(QStringList viewedActivityIds READ viewedActivityIds NOTIFY viewedActivityIdsChanged)

 public:
  struct Dependencies {
    // Null: the registered store, looked up at each use.
    std::shared_ptr<platform::store::DocumentStore> store;
    // The signed-in member's uid; none (or empty) when signed out.
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered callable-functions client (the venues' scheduled counts).
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    // When set, a change of the signed-in member drops the old member's lists and follows the
    // new member's.
    UserService* session = nullptr;

    // The registered store and functions client, and the member service's signed-in uid.
    static Dependencies fromApp();
  };

  static constexpr int kFollowerListLimit = 200;
  static constexpr int kReceiverQueryLimit = 500;
  // The catalogue is read in pages of this size until a short page, so every venue is reachable.
  static constexpr int kCataloguePageSize = 800;
  static constexpr int kSearchLimit = 60;
  static constexpr int kRecommendLimit = 5;
  static constexpr int kCountedCandidates = 30;
  // Venues per count request, and the limit on the whole count.
  static constexpr int kCountChunk = 10;
  static constexpr Millis kCountTimeLimit{3000};
  static constexpr qint64 kCatalogueFreshMicros = 5LL * 60 * 1000 * 1000;

  explicit FollowedStoresService(Dependencies dependencies);

  // The registered instance; one is made and registered as permanent when none is yet.
  static FollowedStoresService& to();

  QStringList followedIds() const { return m_followed; }
  QStringList mutedIds() const { return m_muted; }
  QStringList viewedActivityIds() const { return m_viewed; }
  Q_INVOKABLE bool isFollowing(const QString& venueId) const;
  Q_INVOKABLE bool isMuted(const QString& venueId) const;

  // Reads the member's lists and then follows its member document live, so a follow made on
  // another device shows here too; once per signed-in uid. Failures are logged and change
  // nothing; after a failure of the live read the next load reads again.
  QCoro::Task<> load();
  // Writes fail to the caller; the lists and the hook change only after a write succeeded.
  QCoro::Task<> follow(QString venueId);
  QCoro::Task<> unfollow(QString venueId);
  QCoro::Task<> toggleMute(QString venueId);
  QCoro::Task<> markActivitiesViewed(QStringList activityIds);
  QCoro::Task<QList<models::Venue>> loadFollowedPresences();

  QCoro::Task<QList<models::Venue>> loadFollowedPresencesForUid(
      QString uid, std::optional<QStringList> knownIds = std::nullopt);
  // At most 200 uids, for a follower list; the statistics count with `countFollowers`.
  QCoro::Task<QStringList> loadFollowerUids(QString venueId);
  // The real number of members following the venue (an aggregate count, not a capped list).
  QCoro::Task<qint64> countFollowers(QString venueId);
  QCoro::Task<qint64> countFollowedForUid(QString uid);
  QCoro::Task<QStringList> receiverUidsForPresenceIds(QStringList venueIds);

  // ---- Catalogue of published venues ----
  QCoro::Task<QList<models::Venue>> searchPublished(QString query,
                                                    std::optional<QString> countryCode = {});
  QCoro::Task<QList<models::Venue>> recommendInCountry(std::optional<QString> countryCode = {});
  std::optional<QList<models::Venue>> cachedRecommendations(
      const std::optional<QString>& countryCode) const;
  static int recommendScore(const models::Venue& venue, int scheduledCount);
  // Whether `needle` (already lower-cased) occurs literally in one of the searched fields: the
  // characters % and _ are plain text here, never patterns.
  static bool matchesNeedle(const models::Venue& venue, const QString& needle);

  // The invitations controller's hook: called with the venue id and whether it is now followed,
  // after the write. `onPresenceLinkOwner` names who put it there, so that only its owner takes
  // it out again.
  std::function<void(const QString&, bool)> onPresenceLinkChanged;
  const void* onPresenceLinkOwner = nullptr;

  // The member whose lists these are; none when nobody is signed in.
  std::optional<QString> uid() const;

  // ---- Pure helpers of the reading rules ----
  // A stored value as a clean id list: texts and numbers trimmed, no blanks, no repeats.
  static QStringList stringList(const platform::store::Value* stored);

 signals:
  void followedIdsChanged();
  void mutedIdsChanged();
  void viewedActivityIdsChanged();

 private:
  std::shared_ptr<platform::store::DocumentStore> store() const;
  QCoro::Task<> mergeIntoMember(QString uid, platform::store::MapValue fields);
  void applyMember(const platform::store::MapValue& data);
  void clearLists();
  // The catalogue: fresh from the server, else the device's copy while the server's is read, else
  // the server's read waited for.
  QCoro::Task<QList<models::Venue>> loadPublished();
  QCoro::Task<QList<models::Venue>> readPublished(platform::store::Source source);
  QCoro::Task<QList<models::Venue>> fetchPublishedFromServer();
  // The server read in flight, started when none is.
  Completer<QList<models::Venue>> serverRead();
  QCoro::Task<QHash<QString, int>> activityCountsFor(QStringList venueIds);

  Dependencies m_deps;
  QStringList m_followed;
  QStringList m_muted;
  QStringList m_viewed;
  bool m_loaded = false;
  std::optional<QString> m_loadedUid;
  Subscription m_live;

  std::optional<QList<models::Venue>> m_published;
  std::optional<qint64> m_publishedAtMicros;
  std::optional<Completer<QList<models::Venue>>> m_publishedInFlight;
  QHash<QString, QList<models::Venue>> m_recommendations;
};

}  // namespace mrv
