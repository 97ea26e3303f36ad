/*
 * Carries share link attribution from the moment a link is opened to the first sign-in that can
 * record it. captureFromUri writes the values to the preferences; the constructor adds a step to
 * the session's sign-in, and that step reads them back and writes one document named by the uid.
 * The preferences are cleared only once a document is known to exist or has been written, so a
 * flush that throws leaves them for a later sign-in.
 */
#include "app/services/pending_growth_attribution_service.h"

#include <QDebug>

#include "app/services/user_service.h"
#include "app/utils/web_share_url.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;

// The order must match the `values` array in captureFromUri, which pairs the two by index.
constexpr const char* kKeys[] = {PendingGrowthAttributionService::kSourceKey,
                                 PendingGrowthAttributionService::kMediumKey,
                                 PendingGrowthAttributionService::kCampaignKey,
                                 PendingGrowthAttributionService::kAttributionKey};

// An absent key reads as an empty text, so the flush treats both as no value.
QString stored(const platform::Preferences& prefs, const char* key) {
  return prefs.getString(QLatin1String(key)).value_or(QString());
}

void clearPrefs(platform::Preferences& prefs) {
  for (const char* key : kKeys) prefs.remove(QLatin1String(key));
}

QString orNull(const QString& value) {
  return value.isEmpty() ? QStringLiteral("null") : value;
}

}  // namespace

PendingGrowthAttributionService::PendingGrowthAttributionService(
    UserService& session, std::shared_ptr<platform::Preferences> prefs)
    : m_prefs(std::move(prefs)) {
  m_signedInStep = session.signedInSteps().add(
      [this](const MemberSignedIn& event) { return flushAtSignIn(event); });
}

void PendingGrowthAttributionService::captureFromUri(const QUrl& uri,
                                                     platform::Preferences& prefs) {
  const ShareAttribution found = readShareAttribution(mergeWebShareQueryParams(uri));
  // A medium or campaign alone is not kept; the flush applies the same condition before it records
  // anything.
  if (found.source.isEmpty() && found.key.isEmpty()) return;
  const QString values[] = {found.source, found.medium, found.campaign, found.key};
  for (int i = 0; i < 4; ++i) {
    // Skipping leaves the earlier value in place: after a link with source a and medium b, one
    // with only source c leaves c and b stored.
    if (values[i].isEmpty()) continue;
    // A store that keeps nothing ends the capture: what it did keep stays, and the capture does
    // not claim the rest.
    if (!prefs.setString(QLatin1String(kKeys[i]), values[i])) {
      qWarning().noquote() << QStringLiteral("PendingGrowthAttribution: the preferences kept no %1")
                                  .arg(QLatin1String(kKeys[i]));
      return;
    }
  }
  qDebug().noquote() << QStringLiteral("PendingGrowthAttribution: captured utm_source=%1 mv_src=%2")
                            .arg(orNull(found.source), orNull(found.key));
}

QCoro::Task<> PendingGrowthAttributionService::tryFlushToFirestore(
    QString uid, platform::Preferences& prefs, platform::store::DocumentStore store) {
  const QString source = stored(prefs, kSourceKey);
  const QString medium = stored(prefs, kMediumKey);
  const QString campaign = stored(prefs, kCampaignKey);
  const QString key = stored(prefs, kAttributionKey);
  if (source.isEmpty() && key.isEmpty()) co_return;
  const auto document = store.collection(QLatin1String(kCollection)).doc(uid);
  auto reading = document.get();
  const auto existing = co_await std::move(reading);
  // The account has its record, so the pending values are dropped unwritten and the next sign-in
  // has nothing to flush.
  if (existing.exists()) {
    clearPrefs(prefs);
    co_return;
  }
  // The source wins and the key stands in for it. With no source and key k1, both
  // acquisition_source and mv_src become k1 and utm_source is left out.
  const QString acquisition = source.isEmpty() ? key : source;
  MapValue record{{QStringLiteral("acquisition_source"), acquisition},
                  {QStringLiteral("recorded_at"), FieldValue::serverTimestamp()}};
  const std::pair<const char*, QString> optional[] = {
      {"utm_source", source}, {"utm_medium", medium}, {"utm_campaign", campaign}, {"mv_src", key}};
  for (const auto& [field, value] : optional) {
    if (!value.isEmpty()) record.insert(QString::fromLatin1(field), value);
  }
  auto writing = document.set(record, SetOptions::merged());
  co_await std::move(writing);
  // Reached only when the write did not throw; clearing earlier would lose the values on a failed
  // write.
  clearPrefs(prefs);
  qDebug().noquote()
      << QStringLiteral("PendingGrowthAttribution: flushed acquisition_source=%1").arg(acquisition);
}

QCoro::Task<> PendingGrowthAttributionService::flushAtSignIn(const MemberSignedIn& event) {
  try {
    // Looked up inside the guard: a host without a store fails this flush only, and the values
    // stay for a later sign-in.
    const auto store = PluginRegistry::instance().tryGet<platform::store::DocumentStore>();
    // Thrown to land in the catch below, so a missing store is logged like a failed read or write.
    if (!store) throw Error(errc::kUnavailable, QStringLiteral("no document store"));
    // The uid is copied into the flush's own parameter here, so nothing reads `event` after the
    // coroutine suspends.
    auto flushing = tryFlushToFirestore(event.uid, *m_prefs, *store);
    co_await std::move(flushing);
  } catch (const std::exception&) {
    // The failure stops here and does not reach the sign-in that runs this step.
    qWarning().noquote() << QStringLiteral("⚠️ PendingGrowthAttribution flush: ") +
                                describeException(std::current_exception());
  }
}

}  // namespace mrv
