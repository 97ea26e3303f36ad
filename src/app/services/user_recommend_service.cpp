#include "app/services/user_recommend_service.h"

#include <QDebug>

#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/functions/callable_functions.h"

namespace mrv {
namespace {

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

}  // namespace

UserRecommendService::UserRecommendService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

QCoro::Task<UserRecommendService::Load> UserRecommendService::loadSuggested() {
  const auto uid = m_deps.signedInUid ? m_deps.signedInUid() : std::nullopt;
  if (!uid || uid->isEmpty()) co_return Load{};
  auto functions = m_deps.functions
                       ? m_deps.functions
                       : PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  QVariant answer;
  try {
    auto asking =
        withTimeout(functions->call(QStringLiteral("suggestPeople"), QVariantMap()), kTimeLimit);
    answer = co_await std::move(asking);
  } catch (const std::exception& error) {
    // Suggestions are a nicety: a failed or slow answer shows none, and the last one is kept.
    qWarning().noquote() << "user recommend: " << error.what();
    co_return Load{};
  }
  Load load = loadFrom(answer.toMap());
  m_last = std::make_pair(*uid, load);
  co_return load;
}

std::optional<UserRecommendService::Load> UserRecommendService::cachedFor(
    const QString& uid) const {
  if (!m_last || m_last->first != uid) return std::nullopt;
  return m_last->second;
}

}  // namespace mrv
