// The root controller: links from outside (shared items, venue pages, web RSVPs) and the pages
// they open.
#include "app/pages/root/root_logic.h"

#include <QPointer>

#include "app/models/activity.h"
#include "app/navigation/routes.h"
#include "app/pages/root/root_logic_support.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/session_restore_service.h"
#include "app/services/share_entries.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using platform::store::MapValue;
using root_detail::describeCurrent;
using root_detail::log;

// An id of exactly this length is looked up as an activity document in openActivity, and only such
// an id can bring a web RSVP with it. Ids of other lengths are tried as a member's public id
// first.
constexpr qsizetype kActivityIdLength = 20;

// Blanks are trimmed, so a parameter holding only spaces reads as empty, and callers need no more
// than isEmpty() to pass over it.
QString queryValue(const QUrl& link, const char* key) {
  return mergeWebShareQueryParams(link).value(QString::fromLatin1(key)).trimmed();
}

}  // namespace

// Needs a signed-in member. The waiting activity is marked before it is opened, so the mark is
// already set when its page comes up.
QCoro::Task<> RootLogic::resumePendingWebActivityLoginJoin() {
  if (!m_deps.authUid() || !m_deps.preferences) co_return;
  QPointer<RootLogic> alive(this);
  auto take = PendingWebActivityLoginJoinService::takePendingActivityId(*m_deps.preferences);
  const std::optional<QString> activityId = co_await std::move(take);
  // The controller may have gone during the wait, and openActivity reads its members.
  if (!activityId || !alive) co_return;
  PendingWebActivityLoginJoinService::markAutoOpenJoinForm(*activityId);
  auto open = openActivity(*activityId);
  co_await std::move(open);
}

// The path wins over the query, and a place id is the last resort. With p=x and pl=abc the result
// is x; with pl=abc alone it is google_place_abc.
std::optional<QString> RootLogic::commercialPresenceIdFromShareUri(const QUrl& link) {
  if (const auto presence = parseWebSharePathIds(link).presence) return presence;
  for (const char* key : {"commercial", "p"}) {
    if (const QString value = queryValue(link, key); !value.isEmpty()) return value;
  }
  if (const QString place = queryValue(link, "pl"); !place.isEmpty())
    return QStringLiteral("google_place_") + place;
  return std::nullopt;
}

// The id parameter comes before anything in the path, and in the path a uid comes before an
// activity.
std::optional<QString> RootLogic::shareItemIdFromUri(const QUrl& link) {
  if (const QString id = queryValue(link, "id"); !id.isEmpty()) return id;
  const WebSharePathIds ids = parseWebSharePathIds(link);
  if (ids.uid) return ids.uid;
  return ids.activity;
}

// Links that lead to the same target share a key whatever else they carry: id=A with a source and
// id=A without one both give item_id:A. The presence is tried first, as in
// handleIncomingShareItemUri, so p=x with id=y gives commercial:x. An empty key means there is
// nothing to open.
QString RootLogic::canonicalShareItemKey(const QUrl& link) {
  if (link.host() == QLatin1String("apple-signin")) return {};
  if (const auto presence = commercialPresenceIdFromShareUri(link))
    return QStringLiteral("commercial:") + *presence;
  if (const auto item = shareItemIdFromUri(link)) return QStringLiteral("item_id:") + *item;
  return {};
}

// Tested and updated without a wait in between: of two identical links only the first passes.
bool RootLogic::markShareItemLinkIfNew(const QUrl& link) {
  const QString key = canonicalShareItemKey(link);
  if (key.isEmpty()) return false;
  const qint64 now = clock().nowMillis();
  // Only the last accepted link is remembered, so A, B, A in quick succession all pass. A skipped
  // link does not renew the time: the window runs from the accepted one, and a repeat exactly at
  // its end passes again.
  if (key == m_lastLinkKey && now - m_lastLinkAtMs < kDuplicateLinkWindow.count()) {
    log(QStringLiteral("RootLogic: skip duplicate share deep link (%1)").arg(key));
    return false;
  }
  m_lastLinkKey = key;
  m_lastLinkAtMs = now;
  return true;
}

QCoro::Task<> RootLogic::handleIncomingShareItemUri(QUrl link) {
  // Every link is reported, including those that are then dropped as duplicates or lead nowhere.
  if (m_deps.opening.reportVisit) m_deps.opening.reportVisit(link);
  if (link.host() == QLatin1String("apple-signin")) co_return;
  const std::optional<QString> presence = commercialPresenceIdFromShareUri(link);
  const std::optional<QString> item = shareItemIdFromUri(link);
  if (!presence && !item) co_return;
  // This comes before the first wait and before the id is checked, so a malformed link that
  // arrives twice within the window shows its message once.
  if (!markShareItemLinkIfNew(link)) co_return;
  // The link's author chose the id: one that is no document id opens nothing, and the member
  // hears why.
  if (!platform::store::isValidDocumentId(presence ? *presence : item->trimmed())) {
    if (m_deps.opening.toast) m_deps.opening.toast(QString::fromLatin1(kShareLinkInvalidKey));
    co_return;
  }
  // Reached only by a link with a usable id, and before any page opens.
  if (auto* restore = ServiceRegistry::instance().tryFind<SessionRestoreService>())
    restore->setExternalLaunchIntent();
  // A link that names both a presence and an item opens the presence alone.
  if (presence) {
    OverlayService::instance().dismissAllLoading();
    if (m_deps.opening.router) {
      auto page =
          m_deps.opening.router->pushAndAwaitClose(CommercialPresenceProfileRoute(*presence));
      co_await std::move(page);
    }
    co_return;
  }
  // The guest record is merged before the page opens. A failed merge is logged inside, so the
  // activity still opens.
  auto persist = persistWebGuestLinkFromDeepLinkIfPresent(*item, link);
  co_await std::move(persist);
  OverlayService::instance().dismissAllLoading();
  auto open = openActivity(*item);
  co_await std::move(open);
}

// A web RSVP that an activity link hands over joins the guest record, to be taken over once the
// visitor signs up. The RSVP id comes from the link: one that names no document is left out.
QCoro::Task<> RootLogic::persistWebGuestLinkFromDeepLinkIfPresent(QString itemId, QUrl link) {
  if (itemId.trimmed().size() != kActivityIdLength) co_return;
  const QString rsvpId = queryValue(link, "web_rsvp");
  const QString secret = queryValue(link, "guest_link");
  // The RSVP id and its secret are of use only together; with one missing, nothing is merged.
  if (rsvpId.isEmpty() || secret.isEmpty()) co_return;
  // A missing or blank parameter is passed on as nullopt, not as an empty string.
  const auto optionalValue = [&link](const char* key) -> std::optional<QString> {
    const QString value = queryValue(link, key);
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
  };
  try {
    // The throw lands in the catch below, so a bad RSVP id is logged like a failed merge and never
    // stops the caller.
    if (!platform::store::isValidDocumentId(rsvpId))
      throw Error(errc::kInvalidArgument, QStringLiteral("the RSVP id is no document id"));
    auto merging = GuestSignupPrefillService::mergeRsvpFromDeepLink(
        itemId.trimmed(), secret, rsvpId, optionalValue("source"), optionalValue("step"));
    co_await std::move(merging);
  } catch (...) {
    log(QStringLiteral("persist web guest deep link: ") + describeCurrent());
  }
}

QCoro::Task<> RootLogic::openActivity(QString itemId) {
  const QString id = itemId.trimmed();
  // A text that is no document id reaches the store neither as a path nor as a value.
  if (!platform::store::isValidDocumentId(id) || !m_deps.opening.store) co_return;
  // The steps below work from this copy and do not read m_deps again after a wait.
  ShareLinkOpening opening = m_deps.opening;
  // An id of this length is settled inside this branch and never tried as a public id.
  if (id.size() == kActivityIdLength) {
    try {
      auto read = opening.store->collection(QStringLiteral("activities")).doc(id).get();
      const auto document = co_await std::move(read);
      // With no document under the id, the web lookup gets a try. A result without a uid counts as
      // not found.
      if (!document.exists()) {
        auto lookup = fetchActivityByIdForWeb(id, opening.store);
        const std::optional<models::Activity> web = co_await std::move(lookup);
        if (web && !web->uid.isEmpty()) {
          auto open = openActivityHostPage(*web, opening);
          co_await std::move(open);
        } else {
          log(QStringLiteral("Document does not exist."));
        }
        co_return;
      }
      // A deleted activity keeps its document and is told by deleted_at. A field that is present
      // but null still counts as not deleted.
      MapValue data = document.data();
      if (const auto* deleted = data.find(QStringLiteral("deleted_at"));
          deleted && !deleted->isNull()) {
        if (opening.toast) opening.toast(QStringLiteral("activityNotExists"));
        co_return;
      }
      // The id is put into the data for fromJson and set again on the result, so the activity
      // carries the document's id whatever the stored fields say.
      data.insert(QStringLiteral("id"), id);
      models::Activity activity = models::Activity::fromJson(data);
      activity.id = id;
      auto open = openActivityHostPage(activity, opening);
      co_await std::move(open);
    } catch (...) {
      log(QStringLiteral("Error retrieving document: ") + describeCurrent());
    }
    co_return;
  }
  // Any other length may be a member's public id or an activity's web id; the member is tried
  // first, and a match ends the search.
  auto member = uidForPublicId(id, opening.store);
  const std::optional<QString> uid = co_await std::move(member);
  if (uid) {
    // Marked before the route is pushed, so the mark is there when the profile page starts.
    ProfileShareEntry::mark(*uid);
    if (opening.router) {
      auto page = opening.router->pushAndAwaitClose(
          UserInfoRoute(*uid, std::nullopt, /*fromWeb=*/false, /*fromScanner=*/true));
      co_await std::move(page);
    }
    co_return;
  }
  auto lookup = fetchActivityByIdForWeb(id, opening.store);
  const std::optional<models::Activity> web = co_await std::move(lookup);
  // The member hears that nothing was found only after both lookups have failed.
  if (web && !web->uid.isEmpty()) {
    auto open = openActivityHostPage(*web, opening);
    co_await std::move(open);
  } else if (opening.toast) {
    opening.toast(QStringLiteral("searchIdNotFound"));
  }
}

}  // namespace mrv
