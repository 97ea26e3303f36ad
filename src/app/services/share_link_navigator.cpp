/*
 * Turns an own share link into a page inside the app. The link is checked for host and landing
 * form, its visit is reported, and classify picks a venue or an activity; a link with neither is
 * tried as a member's public id. Ids are validated before they reach the store or a route. The
 * page functions wait for the page to close, and share marks are set before the push so that the
 * page can find them. ShareLinkOpening carries the dependencies, several of which may be empty.
 */
#include "app/services/share_link_navigator.h"

#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_growth_attribution_service.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_index_service.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/open_link.h"
#include "app/utils/web_share_url.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

using ShareKind = ShareLinkTarget::Kind;
using Classified = ShareLinkTarget;

// What an own link opens besides a profile: a venue, or an activity (also one inside a venue
// path, and one named only by the landing keys of the query).
Classified classify(const QUrl& uri) {
  // The order decides. An activity inside a venue path wins over the venue, and the path wins over
  // the query. A member path gives None at once, so stray query keys cannot turn a profile link
  // into something else.
  const WebSharePathIds ids = parseWebSharePathIds(uri);
  if (ids.presenceActivity) return {ShareKind::Activity, *ids.presenceActivity};
  if (ids.presence) return {ShareKind::Presence, *ids.presence};
  if (ids.activity) return {ShareKind::Activity, *ids.activity};
  if (ids.uid) return {};
  const ShareQueryParams params = mergeWebShareQueryParams(uri);
  const auto value = [&](const char* key) {
    return params.value(QString::fromLatin1(key)).trimmed();
  };
  // Venue keys come before activity keys: "?p=v1&a=7" opens venue v1. Blank values count as
  // absent.
  for (const char* key : {"commercial", "p"}) {
    if (!value(key).isEmpty()) return {ShareKind::Presence, value(key)};
  }
  // The key holds the bare place id, and the venue's document id adds a prefix: "pl=abc" gives
  // "google_place_abc".
  if (!value("pl").isEmpty())
    return {ShareKind::Presence, QStringLiteral("google_place_") + value("pl")};
  for (const char* key : {"id", "a", "activity"}) {
    if (!value(key).isEmpty()) return {ShareKind::Activity, value(key)};
  }
  return {};
}

}  // namespace

ShareLinkTarget classifyShareLink(const QUrl& uri) {
  return shouldOpenShareLinkInApp(uri) ? classify(uri) : ShareLinkTarget{};
}

ShareLinkOpening ShareLinkOpening::fromApp() {
  auto functions = PluginRegistry::instance().tryGet<platform::functions::CallableFunctions>();
  auto prefs = PluginRegistry::instance().tryGet<platform::Preferences>();
  return {.store = PluginRegistry::instance().tryGet<platform::store::DocumentStore>(),
          .router = registeredNavigator(),
          .toast = [](const QString& key) { OverlayService::instance().showToast(tr(key)); },
          .reportVisit =
              [functions, prefs](const QUrl& uri) {
                // Attribution is captured before the detached call starts, and skipped without
                // preferences. The closure shares ownership of both services, so they last as long
                // as it does.
                if (prefs) PendingGrowthAttributionService::captureFromUri(uri, *prefs);
                spawn(ShareLinkIndexService::recordVisitFromDeepLink(uri, functions),
                      QStringLiteral("ShareLinkIndexService.recordVisitFromDeepLink"));
              }};
}

bool shouldOpenShareLinkInApp(const QUrl& uri) {
  return !uri.host().isEmpty() && isOwnShareHost(uri) && isWebShareLandingUri(uri);
}

QCoro::Task<> openActivityHostPage(models::Activity activity, ShareLinkOpening opening) {
  // Marked even without a router. An activity without an id passes an empty string, which the mark
  // ignores.
  ActivityShareEntry::mark(activity.id.value_or(QString()));
  if (!opening.router) co_return;
  auto page = opening.router->pushAndAwaitClose(
      UserInfoRoute(activity.uid, activity.id, /*fromWeb=*/true, /*fromScanner=*/false));
  co_await std::move(page);
}

QCoro::Task<bool> openInvitationInfoById(QString activityId,
                                         std::shared_ptr<platform::store::DocumentStore> store,
                                         Navigator* router) {
  const QString id = activityId.trimmed();
  // Checked before the id is used as a document name, since it comes from outside.
  if (!store || !platform::store::isValidDocumentId(id)) co_return false;
  auto reading = store->collection(QStringLiteral("activities")).doc(id).get();
  const auto document = co_await std::move(reading);
  // A deleted_at field that is present but null still means a live activity.
  const auto* deleted = document.data().find(QStringLiteral("deleted_at"));
  if (!document.exists() || (deleted && !deleted->isNull())) co_return false;
  // Unlike openShareLinkInApp, this does not wait for the page to close, and the result is true
  // even without a router.
  if (router) router->push(InvitationInfoRoute(models::fromFirestore<models::Activity>(document)));
  co_return true;
}

QCoro::Task<bool> openShareLinkInApp(QString text, ShareLinkOpening opening) {
  const QUrl uri(text.trimmed(), QUrl::TolerantMode);
  if (!uri.isValid() || !shouldOpenShareLinkInApp(uri) || !opening.store) co_return false;
  // Reported before the id is examined, so a link that ends in a refusal toast counts as a visit
  // too.
  if (opening.reportVisit) opening.reportVisit(uri);

  const auto refuse = [&opening] {
    if (opening.toast) opening.toast(QString::fromLatin1(kShareLinkInvalidKey));
  };
  const Classified target = classify(uri);
  // The link's author chose the id: one that is no document id reaches neither a page nor the
  // store.
  if (target.kind != ShareKind::None && !platform::store::isValidDocumentId(target.id)) {
    refuse();
    co_return true;
  }
  if (target.kind == ShareKind::Presence) {
    if (opening.router) {
      auto page = opening.router->pushAndAwaitClose(CommercialPresenceProfileRoute(target.id));
      co_await std::move(page);
    }
    co_return true;
  }
  if (target.kind == ShareKind::Activity) {
    auto lookup = fetchActivityByIdForWeb(target.id, opening.store);
    const std::optional<models::Activity> activity = co_await std::move(lookup);
    // The host's page is opened by the host's uid, so an activity without one is treated like a
    // missing activity.
    if (activity && !activity->uid.isEmpty()) {
      auto open = openActivityHostPage(*activity, opening);
      co_await std::move(open);
    } else if (opening.toast) {
      opening.toast(QStringLiteral("activityNotExists"));
    }
    co_return true;
  }
  // Only the path can name a member here. With no id in it, false hands the link to the external
  // opener.
  const QString publicId = parseWebSharePathIds(uri).uid.value_or(QString()).trimmed();
  if (publicId.isEmpty()) co_return false;
  if (!platform::store::isValidDocumentId(publicId)) {
    refuse();
    co_return true;
  }
  // The link carries a public id, while the mark and the route need the auth uid, hence this
  // lookup.
  auto member = uidForPublicId(publicId, opening.store);
  const std::optional<QString> uid = co_await std::move(member);
  if (!uid) {
    if (opening.toast) opening.toast(QStringLiteral("searchIdNotFound"));
    co_return true;
  }
  ProfileShareEntry::mark(*uid);
  if (opening.router) {
    auto page = opening.router->pushAndAwaitClose(
        UserInfoRoute(*uid, std::nullopt, /*fromWeb=*/false, /*fromScanner=*/true));
    co_await std::move(page);
  }
  co_return true;
}

void installShareLinkNavigator() {
  setOwnLinkHandler(OwnLinkHandler{
      .shouldOpenInApp = [](const QUrl& uri) { return shouldOpenShareLinkInApp(uri); },
      .openInApp = [](const QString& text) -> QCoro::Task<bool> {
        return openShareLinkInApp(text, ShareLinkOpening::fromApp());
      }});
}

}  // namespace mrv
