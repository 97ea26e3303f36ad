#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/venue.h"
#include "engine/clock.h"
#include "engine/subscription.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}
namespace platform::functions {
class CallableFunctions;
}
class FollowedStoresService;
class LocationService;
class MapSheetLogic;
class VenueSearchLogic;

// The venue profile page's controller: the venue read live, its follower statistics and the
// follow toggle, the hero carousel, and the invitations at the venue that the viewer may see.
// Those come from the viewer's own Explore audience through the viewer's connection, so an
// invitation the viewer may not read is never asked for (the backend refuses such a query).
class VenueProfileLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by VenueProfilePage")
  Q_PROPERTY(QString presenceId READ presenceId CONSTANT)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString address READ address NOTIFY changed)
  Q_PROPERTY(QString bio READ bio NOTIFY changed)
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
  Q_PROPERTY(QStringList heroUrls READ heroUrls NOTIFY changed)
  Q_PROPERTY(int heroIndex READ heroIndex NOTIFY heroIndexChanged)
  Q_PROPERTY(qint64 followerCount READ followerCount NOTIFY followersChanged)
  Q_PROPERTY(bool following READ following NOTIFY followersChanged)
  Q_PROPERTY(bool busy READ busy NOTIFY followersChanged)
  // Each invitation: {id, name, address, hostUid, activity (the record)}.
  Q_PROPERTY(QVariantList invitations READ invitations NOTIFY invitationsChanged)
  // The one invitation shown expanded; empty when none is.
  Q_PROPERTY(QString selectedActivityId READ selectedActivityId NOTIFY selectionChanged)
  // {latitude, longitude} of the device, or nothing while it is not known.
  Q_PROPERTY(QVariant viewerPosition READ viewerPosition NOTIFY viewerPositionChanged)
  Q_PROPERTY(QString websiteUrl READ websiteUrl NOTIFY changed)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)

 public:
  static constexpr std::chrono::milliseconds kHeroInterval{4000};
  // The map sheet's line in the map diagnostics, and its share of the window's height.
  static constexpr auto kMapContext = "venue_profile_map";
  static constexpr double kMapSheetHeightRatio = 0.9;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    FollowedStoresService* followed = nullptr;
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered one; the page shows no distances without one.
    LocationService* location = nullptr;
  };

  VenueProfileLogic(QString presenceId, Dependencies dependencies, QObject* parent = nullptr);
  ~VenueProfileLogic() override;

  // "loading", "ready", "unpublished", "notFound", "invalid" or "error".
  QString status() const { return m_status; }
  QString presenceId() const { return m_presenceId; }
  QString title() const;
  QString subtitle() const;
  QString address() const { return m_venue.address; }
  QString bio() const { return m_venue.publicBio; }
  QString logoUrl() const { return m_venue.displayLogoUrl(); }
  QStringList heroUrls() const { return m_heroUrls; }
  int heroIndex() const { return m_heroIndex; }
  qint64 followerCount() const { return m_followerCount; }
  bool following() const;
  bool busy() const { return m_busy; }
  QVariantList invitations() const { return m_invitations; }
  QString selectedActivityId() const { return m_selectedActivityId; }
  QVariant viewerPosition() const { return m_viewerPosition; }
  // Expands the invitation, or collapses it when it is the expanded one.
  Q_INVOKABLE void toggleSelected(const QString& activityId);
  QString websiteUrl() const { return m_venue.websiteUrl.trimmed(); }
  // The about tab's facts, in order: {icon (code point), key (a template, or "" for the value as
  // it is), value}.
  QVariantList facts() const;

  // The website as the member may have typed it: "https://" put in front of a bare name.
  static QString normalizeWebsiteUrl(const QString& url);
  // Only an http or https address leaves the app; anything else gives none.
  static std::optional<QUrl> websiteLaunchUri(const QString& url);

  // Opens the website; an address that is not a web page, or one the desktop does not take, is
  // said in a toast while the page is open.
  QCoro::Task<> openWebsite();
  Q_INVOKABLE void requestOpenWebsite();
  // Opens the public map search on the venue's address.
  QCoro::Task<> openAddressInMaps();
  Q_INVOKABLE void requestOpenAddressInMaps();
  // Records the venue's share link in the link index and puts it on the clipboard (this desktop
  // has no share sheet).
  QCoro::Task<> share();
  Q_INVOKABLE void requestShare();
  // The map sheet over the page, through the overlay host: the map where it can show, and the
  // venues to choose from; another venue chosen there opens its own page. Answers the venue
  // chosen, or nothing when the sheet was dismissed.
  QCoro::Task<std::optional<QString>> openMap();
  Q_INVOKABLE void requestOpenMap();
  // What the open map sheet is given; null while it is closed.
  MapSheetLogic* mapSheet() const { return m_mapSheet.get(); }

  // Follows or unfollows, then counts the followers again; a failure is passed on.
  QCoro::Task<> toggleFollow();
  Q_INVOKABLE void requestToggleFollow();
  // The invitations the viewer may see, read again.
  QCoro::Task<> loadInvitations();
  QCoro::Task<> refreshFollowerCount();
  // Whether every read and write the page started has finished.
  bool idle() const { return m_pending == 0; }

 signals:
  void changed();
  void heroIndexChanged();
  void followersChanged();
  void invitationsChanged();
  void selectionChanged();
  void viewerPositionChanged();

 private:
  void onVenue(bool exists, const platform::store::MapValue& data, const QString& id);
  void restartCarousel();
  // Hands `target` to the desktop; none, or a refusal, is said by the text of `failureKey` while
  // the page is open.
  QCoro::Task<> openOutside(std::optional<QUrl> target, QString failureKey);
  void track(QCoro::Task<> work);
  QCoro::Task<> readViewerPosition();

  QString m_presenceId;
  Dependencies m_deps;
  QString m_status = QStringLiteral("loading");
  models::Venue m_venue;
  QStringList m_heroUrls;
  int m_heroIndex = 0;
  qint64 m_followerCount = 0;
  bool m_busy = false;
  QVariantList m_invitations;
  QString m_selectedActivityId;
  QVariant m_viewerPosition;
  Subscription m_venueWatch;
  std::unique_ptr<MapSheetLogic> m_mapSheet;
  std::unique_ptr<VenueSearchLogic> m_mapVenues;
  Timer m_carousel;
  int m_pending = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
