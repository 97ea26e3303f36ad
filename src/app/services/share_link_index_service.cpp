/*
 * Sends share links and their clicks to backend callables, and asks for an activity's share name.
 * Both link operations merge the link's query parameters, read the attribution from them and send
 * the canonical URL, so a generated link and its later click are named the same way. Exceptions
 * end in a debug log line, and the slug lookup then answers nullopt.
 */
#include "app/services/share_link_index_service.h"

#include <QDebug>
#include <QVariantMap>

#include "app/utils/share_link_attribution.h"
#include "app/utils/share_link_config.h"
#include "app/utils/web_share_url.h"
#include "engine/error.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

QVariantMap paramsOf(const ShareQueryParams& params) {
  QVariantMap out;
  for (auto it = params.cbegin(); it != params.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

// A link of the app's own scheme counts only by its query, read as a landing link on the web
// host.
std::optional<QUrl> webFormOf(const QUrl& uri) {
  const QString scheme = uri.scheme().toLower();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) return uri;
  if (!uri.hasQuery() || uri.query().isEmpty()) return std::nullopt;
  QUrl web;
  web.setScheme(QStringLiteral("https"));
  web.setHost(shareLinkConfig().webHost);
  web.setPath(QStringLiteral("/"));
  // The query is moved in encoded form, so a %26 inside a value stays part of that value instead
  // of splitting the pair.
  web.setQuery(uri.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return web;
}

}  // namespace

QCoro::Task<> ShareLinkIndexService::upsertGeneratedLink(
    QString sourceId, QString sourceType, QUrl shareUri,
    std::shared_ptr<platform::functions::CallableFunctions> functions, QString profileAvatarUrl) {
  try {
    const ShareQueryParams params = mergeWebShareQueryParams(shareUri);
    const ShareAttribution attribution = readShareAttribution(params);
    QVariantMap request{{QStringLiteral("url"), canonicalShareUrl(shareUri)},
                        {QStringLiteral("source_type"), sourceType.trimmed()},
                        {QStringLiteral("source_id"), sourceId.trimmed()},
                        {QStringLiteral("utm_source"), attribution.source},
                        {QStringLiteral("utm_medium"), attribution.medium},
                        {QStringLiteral("utm_campaign"), attribution.campaign},
                        {QStringLiteral("mv_src"), attribution.key},
                        {QStringLiteral("params"), paramsOf(params)}};
    if (const QString avatar = profileAvatarUrl.trimmed();
        avatar.startsWith(QLatin1String("https://")))
      request.insert(QStringLiteral("profile_avatar_url"), avatar);
    auto call = functions->call(QStringLiteral("indexShareLink"), request);
    co_await std::move(call);
  } catch (...) {
    qDebug().noquote() << "ShareLinkIndexService.upsertGeneratedLink error: " +
                              describeException(std::current_exception());
  }
}

QCoro::Task<> ShareLinkIndexService::recordVisitFromDeepLink(
    QUrl uri, std::shared_ptr<platform::functions::CallableFunctions> functions) {
  try {
    const std::optional<QUrl> web = webFormOf(uri);
    // Ends quietly for a link with no web form and for a missing callable client, so callers may
    // pass a null pointer.
    if (!web || !functions) co_return;
    const ShareAttribution attribution = readShareAttribution(mergeWebShareQueryParams(*web));
    // Links without attribution are not counted.
    if (attribution.key.isEmpty() && attribution.source.isEmpty()) co_return;
    auto call = functions->call(QStringLiteral("recordShareLinkClickCallable"),
                                QVariantMap{{QStringLiteral("url"), canonicalShareUrl(*web)}});
    // {"ok": false} is a link the index does not hold; the hosted service's web fallback does not
    // exist here, so the answer ends the report either way.
    co_await std::move(call);
  } catch (...) {
    qDebug().noquote() << "ShareLinkIndexService.recordVisitFromDeepLink: " +
                              describeException(std::current_exception());
  }
}

// Gives nullopt for a blank id, a null client, a failed call and an empty slug alike; callers
// cannot tell these apart.
QCoro::Task<std::optional<QString>> ActivityShareSlug::ensureForActivity(
    QString activityId, std::shared_ptr<platform::functions::CallableFunctions> functions) {
  const QString id = activityId.trimmed();
  if (id.isEmpty() || !functions) co_return std::nullopt;
  try {
    auto call = functions->call(QStringLiteral("ensureActivityShareSlug"),
                                QVariantMap{{QStringLiteral("activity_id"), id}});
    const QVariant answer = co_await std::move(call);
    // An answer that is no map, or has no "slug", turns into an empty string through the QVariant
    // conversions and so falls through to nullopt.
    const QString slug = answer.toMap().value(QStringLiteral("slug")).toString().trimmed();
    if (!slug.isEmpty()) co_return slug;
  } catch (...) {
    qDebug().noquote() << "ActivityShareSlug.ensureForActivity: " +
                              describeException(std::current_exception());
  }
  co_return std::nullopt;
}

}  // namespace mrv
