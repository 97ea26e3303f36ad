#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "app/models/venue.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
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
class PresenceChatService;
class MapSheetLogic;
class VenueSearchLogic;

// The venue profile page's controller: the venue read live, its follower statistics, the chat and
// the follow toggle, the hero carousel, and the invitations at the venue that the viewer may see.
// The backend lets a member read only the invitations meant for it, so a query over every
// invitation at the venue is refused: the page keeps its own invitations there live, asks the
// backend which of the venue's invitations may be the member's to see (venueInvitations), follows
// each of those documents live as the member, and asks again on a beat and when a friendship
// begins. One controller per venue, registered under tagFor(venue), so venue pages stacked on one
// another each keep their own.
class VenueProfileLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by VenueProfilePage")
  Q_PROPERTY(QString presenceId READ presenceId CONSTANT)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  // Why the venue could not be read, while the status is "error".
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString foundedText READ foundedText NOTIFY changed)
  Q_PROPERTY(QString headquartersText READ headquartersText NOTIFY changed)
  Q_PROPERTY(QString address READ address NOTIFY changed)
  Q_PROPERTY(QString bio READ bio NOTIFY changed)
  Q_PROPERTY(QString logoUrl READ logoUrl NOTIFY changed)
  Q_PROPERTY(QString countryCode READ countryCode NOTIFY changed)
  Q_PROPERTY(QStringList heroUrls READ heroUrls NOTIFY changed)
  Q_PROPERTY(int heroIndex READ heroIndex WRITE setHeroIndex NOTIFY heroIndexChanged)
  // How far the hero has collapsed under the app bar, 0 (open) to 1.
  Q_PROPERTY(double collapseT READ collapseT WRITE setCollapseT NOTIFY collapseTChanged)
  // The follower count shown: the members counted, moved by the member's own follow since; -1
  // while nothing is counted yet.
  Q_PROPERTY(qint64 followerCount READ followerCount NOTIFY followersChanged)
  Q_PROPERTY(qint64 chattingCount READ chattingCount NOTIFY changed)
  Q_PROPERTY(bool following READ following NOTIFY followersChanged)
  // Each invitation: {id, name, address, hostUid, activity (the record)}, the latest start first.
  Q_PROPERTY(QVariantList invitations READ invitations NOTIFY invitationsChanged)
  // Whether the invitations have been read once (before that the tab shows progress).
  Q_PROPERTY(bool invitationsLoaded READ invitationsLoaded NOTIFY invitationsChanged)
  // Why the invitations could not be read; empty when they were.
  Q_PROPERTY(QString invitationsError READ invitationsError NOTIFY invitationsChanged)
  // The one invitation shown expanded; empty when none is.
  Q_PROPERTY(QString selectedActivityId READ selectedActivityId NOTIFY selectionChanged)
  // {latitude, longitude} of the device, or nothing while it is not known.
  Q_PROPERTY(QVariant viewerPosition READ viewerPosition NOTIFY viewerPositionChanged)
  Q_PROPERTY(QString websiteUrl READ websiteUrl NOTIFY changed)
  Q_PROPERTY(QVariantList facts READ facts NOTIFY changed)

 public:
  static constexpr std::chrono::milliseconds kHeroInterval{4000};
  // How often the venue's list of invitations is asked for again while the page is open.
  static constexpr std::chrono::milliseconds kInvitationsRefresh{30000};
  // Smaller moves of the collapse are not written, so scrolling does not redraw at every pixel.
  static constexpr double kCollapseStep = 0.006;
  static constexpr auto kRecountStep = "recomputeCommercialPresenceFollowerCountCallable";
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
    // Null: the registered one.
    PresenceChatService* chat = nullptr;
  };

  // The registry tag of a venue's controller.
  static QString tagFor(const QString& presenceId);

  VenueProfileLogic(QString presenceId, Dependencies dependencies, QObject* parent = nullptr);
  ~VenueProfileLogic() override;

  // "loading", "ready", "unpublished", "notFound", "invalid" or "error".
  QString status() const { return m_status; }
  QString presenceId() const { return m_presenceId; }
  QString errorText() const { return m_errorText; }
  QString title() const;
  QString foundedText() const;
  QString headquartersText() const;
  QString countryCode() const { return m_venue.resolvedCountryCode(); }
  QString address() const { return m_venue.address; }
  QString bio() const { return m_venue.publicBio; }
  QString logoUrl() const { return m_venue.displayLogoUrl(); }
  QStringList heroUrls() const { return m_heroUrls; }
  int heroIndex() const { return m_heroIndex; }
  // The slide the hero settled on (a swipe); the auto-play goes on from there.
  void setHeroIndex(int index);
  double collapseT() const { return m_collapseT; }
  void setCollapseT(double t);
  qint64 followerCount() const;
  qint64 chattingCount() const { return m_chattingCount; }
  bool following() const;
  QVariantList invitations() const { return m_invitations; }
  bool invitationsLoaded() const { return m_invitationsLoaded; }
  QString invitationsError() const { return m_invitationsError; }
  // Whether the viewer may see `activity` here: open to strangers, the viewer's own, or a
  // friend's (as the friendship watches know it).
  bool canViewerSeeActivity(const models::Activity& activity) const;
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

  // The follow chip has followed or unfollowed: the followers are counted again.
  Q_INVOKABLE void followToggled(bool following);
  // The venue's group chat (a visitor is offered the guest join form instead).
  QCoro::Task<> openChat();
  Q_INVOKABLE void requestOpenChat();
  // The venue's followers page.
  Q_INVOKABLE void openFollowers();
  // The venue's invitations that the member may be shown, each then followed live.
  QCoro::Task<> loadInvitations();
  // Counts the members who follow the venue; when the venue's stored count differs, asks the
  // server once (per controller) to count again.
  QCoro::Task<> refreshFollowerCount();
  // The check made when a card is expanded: an invitation deleted since, or one the viewer may
  // not see, is closed again with a toast saying why.
  QCoro::Task<> getJoined(QString activityId);
  // Whether every read and write the page started has finished.
  bool idle() const { return m_pending == 0; }

 signals:
  void changed();
  void heroIndexChanged();
  void followersChanged();
  void invitationsChanged();
  void selectionChanged();
  void viewerPositionChanged();
  void collapseTChanged();

 private:
  void onVenue(bool exists, const platform::store::MapValue& data, const QString& id);
  // The member's followed list has been read (or failed to be): an unpublished snapshot held
  // until then is judged now.
  void followedListRead();
  // Keeps `activity` (own: from the member's own live query) or drops it when it no longer
  // belongs on the page; then lists again.
  void keepInvitation(const QString& id, std::optional<models::Activity> activity);
  void watchOther(const QString& id);
  // Asks for the venue's list again; `retryRefused` first forgets the invitations the member was
  // refused, so a new friendship lets them in.
  void refreshInvitations(bool retryRefused);
  void watchActivityHosts(const QList<models::Activity>& activities);
  void relist();
  std::optional<QString> member() const;
  void restartCarousel();
  // Hands `target` to the desktop; none, or a refusal, is said by the text of `failureKey` while
  // the page is open.
  QCoro::Task<> openOutside(std::optional<QUrl> target, QString failureKey);
  void track(QCoro::Task<> work);
  QCoro::Task<> readViewerPosition();

  QString m_presenceId;
  Dependencies m_deps;
  QString m_status = QStringLiteral("loading");
  QString m_errorText;
  models::Venue m_venue;
  QStringList m_heroUrls;
  int m_heroIndex = 0;
  double m_collapseT = 0;
  std::optional<qint64> m_liveCount;
  // Whether the member was among those counted (none when nobody is signed in).
  std::optional<bool> m_viewerFollowedAtCount;
  bool m_healed = false;
  qint64 m_chattingCount = 0;
  QVariantList m_invitations;
  bool m_invitationsLoaded = false;
  QString m_invitationsError;
  QHash<QString, models::Activity> m_activities;   // by id: what may be listed
  std::map<QString, Subscription> m_otherWatches;  // by id: others' invitations, live
  Subscription m_ownWatch;
  Subscription m_friendsWatch;
  QHash<QString, bool> m_hostIsFriend;
  std::map<QString, Subscription> m_hostFriendSubs;
  QString m_selectedActivityId;
  QVariant m_viewerPosition;
  Subscription m_venueWatch;
  // Whether the member's followed list has been read: before that, "not followed" is not known,
  // and an unpublished snapshot waits here rather than turning a follower away.
  bool m_followedRead = false;
  std::optional<std::pair<platform::store::MapValue, QString>> m_heldVenue;
  std::unique_ptr<MapSheetLogic> m_mapSheet;
  std::unique_ptr<VenueSearchLogic> m_mapVenues;
  Timer m_carousel;
  Timer m_invitationsBeat;
  int m_pending = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
