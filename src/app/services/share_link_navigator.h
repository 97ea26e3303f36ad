#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace mrv::platform::store {
class DocumentStore;
}
namespace mrv::models {
struct Activity;
}

namespace mrv {

class Navigator;

// What opening a share link in the app reaches: the store, the router, the toast and the
// detached visit reports (first-touch attribution, click recording).
struct ShareLinkOpening {
  std::shared_ptr<platform::store::DocumentStore> store;
  Navigator* router = nullptr;
  std::function<void(const QString& textKey)> toast;
  std::function<void(const QUrl&)> reportVisit;

  // The app's own: the registered store, router and overlay.
  static ShareLinkOpening fromApp();
};

// The toast of a link whose id could never name a document: it opens nothing.
inline constexpr auto kShareLinkInvalidKey = "shareLinkInvalid";

// An http(s) link on an own host that names something to open.
bool shouldOpenShareLinkInApp(const QUrl& uri);

// What an own share link names besides a member's profile: a venue or an activity.
struct ShareLinkTarget {
  enum class Kind { None, Presence, Activity };
  Kind kind = Kind::None;
  QString id;
};
// None for a link that is not an own share link, and for one that names a member.
ShareLinkTarget classifyShareLink(const QUrl& uri);

// Opens the page an own share link names and completes when that page closes: true when the link
// was handled here (a page or a toast), false when the link is for the external opener.
QCoro::Task<bool> openShareLinkInApp(QString text, ShareLinkOpening opening);

// The host's profile page on the activity, reached from the web; marks the activity.
QCoro::Task<> openActivityHostPage(models::Activity activity, ShareLinkOpening opening);

// The activity's detail page for an id from outside the screens (a notice, a pushed answer): reads
// the activity once; false, with nothing opened, when the id names no live activity.
QCoro::Task<bool> openInvitationInfoById(QString activityId,
                                         std::shared_ptr<platform::store::DocumentStore> store,
                                         Navigator* router);

// Lets the app's link opener send own share links here.
void installShareLinkNavigator();

}  // namespace mrv
