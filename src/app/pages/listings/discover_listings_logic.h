#pragma once

#include <QtQml/qqmlparserstatus.h>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QSet>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

#include "app/models/listing_kind.h"
#include "app/services/background_tasks.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

class QAbstractItemModel;

namespace mrv::models {
struct Activity;
}

namespace mrv {

class InvitationListModel;
class LocationService;

// The Discover tab of a listing kind: other members' published listings of that kind that the
// member may see, earliest first, as live lists. The backend lets a member read a listing only
// when it is open to strangers, or to friends and its host is one of the member's friends; so the
// tab asks for exactly those: one query for the listings open to strangers, and one per batch of
// friends for those open to friends. The friends and the device position are read once, when the
// tab starts.
class DiscoverListingsLogic : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  // "stay" or "flea"; set once, before the tab starts.
  Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY statusChanged)
  Q_PROPERTY(int status READ status NOTIFY statusChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
  Q_PROPERTY(QAbstractItemModel* listings READ listings CONSTANT)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY kindChanged)
  // {latitude, longitude}, or nothing while the device's position is not known.
  Q_PROPERTY(QVariant viewerPosition READ viewerPosition NOTIFY viewerPositionChanged)

 public:
  enum Status { Loading, Ready, Failed };
  Q_ENUM(Status)

  // The most published listings one query reads.
  static constexpr qint64 kLimit = 100;
  // The most hosts one query names (the store's limit of an `in` filter).
  static constexpr qsizetype kHostsPerQuery = 30;

  struct Dependencies {
    // The signed-in account's uid; none when signed out. Default: the invitation service's.
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered one, when there is one.
    LocationService* location = nullptr;
    // Opens a listing's detail page. Default: the root router.
    std::function<void(const models::Activity&)> openActivity;
  };

  explicit DiscoverListingsLogic(QObject* parent = nullptr);
  explicit DiscoverListingsLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~DiscoverListingsLogic() override;

  // The listings of `candidates` the member `me` sees with these friends, earliest first: not the
  // member's own, not deleted or hidden, and open to strangers or (to friends) hosted by a friend.
  static QList<models::Activity> shown(const QList<models::Activity>& candidates, const QString& me,
                                       const QSet<QString>& friends);

  QString kind() const;
  void setKind(const QString& kind);
  bool signedIn() const { return m_uid.has_value(); }
  int status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  QAbstractItemModel* listings() const;
  QString emptyText() const { return models::emptyDiscover(m_kind); }
  QVariant viewerPosition() const;
  const QSet<QString>& friends() const { return m_friends; }

  // Starts the live lists and reads the friends and the position (the view does it once).
  void start();
  // A card's tap: the listing's detail page.
  Q_INVOKABLE void open(const QString& activityId);
  // Completes when the friends and the position this tab reads are in (tests wait on it).
  QCoro::Task<> settled() { return m_background.settled(); }

  void classBegin() override {}
  void componentComplete() override { start(); }

 signals:
  void kindChanged();
  void statusChanged();
  void viewerPositionChanged();

 private:
  QCoro::Task<> loadContext();
  void listenToFriends();
  // Each query's latest result, by its place: 0 the strangers' query, then the friends' batches.
  void onResult(std::size_t source, QList<models::Activity> activities);
  void onError(const QString& error);
  void refresh();

  Dependencies m_dependencies;
  models::ListingKind m_kind = models::ListingKind::stay;
  InvitationListModel* m_model;
  BackgroundTasks m_background;
  bool m_started = false;
  std::optional<QString> m_uid;
  int m_status = Loading;
  QString m_errorText;
  QSet<QString> m_friends;
  std::optional<platform::store::GeoPoint> m_position;
  std::vector<Subscription> m_queries;
  std::vector<std::optional<QList<models::Activity>>> m_results;
};

}  // namespace mrv
