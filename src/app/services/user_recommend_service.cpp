/*
 * Gets people suggestions from the backend, or from the JSON text of its last answer in the
 * preferences. Both ways decode through loadFrom, so a kept answer reads like a fresh one. A
 * server load files its result under the uid it asked for, in m_last and in the preferences. A
 * cache load leaves m_last alone, so cachedFor has nothing until a server load has succeeded in
 * this run.
 */
#include "app/services/user_recommend_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

// Missing fields fall back to an empty string, false or 0, so an empty map gives an empty Load.
// Hits keep the order of the answer.
UserRecommendService::Load loadFrom(const QVariantMap& answer) {
  UserRecommendService::Load load;
  for (const QVariant& item : answer.value(QStringLiteral("people")).toList()) {
    const QVariantMap p = item.toMap();
    load.hits.append({.uid = p.value(QStringLiteral("uid")).toString(),
                      .username = p.value(QStringLiteral("username")).toString(),
                      .photoUrl = p.value(QStringLiteral("photo_url")).toString(),
                      .isVerified = p.value(QStringLiteral("is_verified")).toBool(),
                      .mutualCount = p.value(QStringLiteral("mutual_count")).toInt(),
                      .followsYou = p.value(QStringLiteral("follows_you")).toBool(),
                      .score = p.value(QStringLiteral("score")).toDouble()});
  }
  load.friendUids = answer.value(QStringLiteral("friend_uids")).toStringList();
  load.followingUids = answer.value(QStringLiteral("following_uids")).toStringList();
  return load;
}

QString keptKey(const QString& uid) {
  return QStringLiteral("userRecommend.lastAnswer.") + uid;
}

}  // namespace

UserRecommendService::UserRecommendService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

std::shared_ptr<platform::Preferences> UserRecommendService::prefs() const {
  return m_deps.prefs ? m_deps.prefs : PluginRegistry::instance().tryGet<platform::Preferences>();
}

QCoro::Task<UserRecommendService::Load> UserRecommendService::loadSuggested(Source source) {
  const auto uid = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!uid || uid->isEmpty()) co_return Load{};
  if (source == Source::Cache) {
    const auto kept = prefs();
    const std::optional<QString> text = kept ? kept->getString(keptKey(*uid)) : std::nullopt;
    if (!text) co_return Load{};
    // Text that does not parse gives a null document, whose object is empty, so the result is an
    // empty Load and no error.
    co_return loadFrom(QJsonDocument::fromJson(text->toUtf8()).object().toVariantMap());
  }
  auto functions = m_deps.functions
                       ? m_deps.functions
                       : PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  auto asking =
      withTimeout(functions->call(QStringLiteral("suggestPeople"), QVariantMap()), kTimeLimit);
  // A failure or timeout throws here, before m_last and the preferences are written.
  const QVariantMap answer = (co_await std::move(asking)).toMap();
  Load load = loadFrom(answer);
  // Uses the uid read before the wait, so an answer that arrives after a change of member is still
  // filed under the one who asked.
  m_last = std::make_pair(*uid, load);
  // The answer holds the members' public fields only: kept as it came, for the next run.
  if (const auto kept = prefs()) {
    kept->setString(
        keptKey(*uid),
        QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(answer)).toJson(QJsonDocument::Compact)));
  }
  co_return load;
}

std::optional<UserRecommendService::Load> UserRecommendService::cachedFor(
    const QString& uid) const {
  if (!m_last || m_last->first != uid) return std::nullopt;
  return m_last->second;
}

}  // namespace mrv
