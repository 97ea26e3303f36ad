#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/venue.h"

namespace mrv::platform::store {
class DocumentStore;
class MapValue;
}  // namespace mrv::platform::store

namespace mrv {

class FollowedStoresService;

// A venue's newest activity the member has not looked at yet.
struct StoreActivityHit {
  models::Venue venue;
  QString viewKey;
  qint64 recencyMicros = 0;
};

// What makes an activity of a followed venue new to the member: a weekly repeating activity is
// new again each time it is republished, so its key carries the time of that week's copy.
struct VenueActivityRules {
  // recurrence_republished_at, else started_at, else created_at (timestamps only), else the epoch.
  static qint64 recencyMicros(const platform::store::MapValue& activity);
  static QString viewKey(const QString& activityId, const platform::store::MapValue& activity);
  static bool isActive(const platform::store::MapValue& activity);
};

// The stores sub-tab: the venues the member follows, each with its new-activity bell and an
// unfollow, and above them the strip of followed, unmuted venues with an activity the member has
// not viewed. Nothing is read until the sub-tab is first selected.
class StoresTab : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by ChatLogic")
  Q_PROPERTY(QVariantList venues READ venues NOTIFY venuesChanged)
  Q_PROPERTY(bool loading READ loading NOTIFY venuesChanged)
  Q_PROPERTY(QVariantList hits READ hits NOTIFY hitsChanged)
  Q_PROPERTY(bool hitsLoading READ hitsLoading NOTIFY hitsChanged)
  // A pull to refresh runs: its indicator shows until both lists are in.
  Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

 public:
  static constexpr int kBatch = 8;
  static constexpr int kActivitiesPerVenue = 20;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    // Null: the registered service.
    FollowedStoresService* followed = nullptr;
    std::function<void(QString text)> toast;
    std::function<void(QString venueId)> openVenue;
    // The ids of the venue's listed activities the member may read, newest start first.
    std::function<QCoro::Task<QStringList>(QString venueId)> venueActivityIds;
  };

  explicit StoresTab(Dependencies dependencies, QObject* parent = nullptr);
  ~StoresTab() override;

  QVariantList venues() const;
  bool loading() const { return m_loading; }
  QVariantList hits() const;
  bool hitsLoading() const { return m_hitsLoading; }
  bool activated() const { return m_activated; }

  // The sub-tab was selected: the first time it loads with the indicator, later quietly.
  void selected();
  Q_INVOKABLE void refresh();
  bool refreshing() const { return m_refreshing > 0; }
  QCoro::Task<> refreshTask();
  QCoro::Task<> reload(bool quiet);
  Q_INVOKABLE void toggleMute(const QString& venueId);
  QCoro::Task<> toggleMuteTask(QString venueId);
  Q_INVOKABLE void unfollow(const QString& venueId);
  QCoro::Task<> unfollowTask(QString venueId);
  Q_INVOKABLE void openVenue(const QString& venueId);
  Q_INVOKABLE bool isBusy(const QString& venueId) const { return m_busy.contains(venueId); }

  QCoro::Task<QList<StoreActivityHit>> fetchHits();
  QCoro::Task<> loadHits();
  Q_INVOKABLE void tapHit(int index);
  QCoro::Task<> tapHitTask(int index);
  // Venues read by the last computation of the hits (each venue's document once per tab).
  int venueReads() const { return m_venueReads; }

 signals:
  void venuesChanged();
  void hitsChanged();
  void refreshingChanged();

 private:
  FollowedStoresService& followed() const;
  QCoro::Task<> loadOne(QString venueId, std::shared_ptr<QHash<QString, StoreActivityHit>> best);

  Dependencies m_deps;
  QList<models::Venue> m_venues;
  bool m_loading = true;
  bool m_activated = false;
  QSet<QString> m_busy;
  QList<StoreActivityHit> m_hits;
  bool m_hitsLoading = true;
  QHash<QString, std::optional<QString>> m_autoActivity;
  int m_venueReads = 0;
  int m_refreshing = 0;  // pulls under way
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
