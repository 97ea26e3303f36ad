#include "app/services/pending_web_activity_login_join_service.h"

#include "platform/prefs/preferences.h"
#include "platform/store/query_shape.h"

namespace mrv {
namespace {

// Lives for the run only: a mark must not outlast the sign-in that made it.
QString& autoOpenMark() {
  static QString mark;
  return mark;
}

QString preferenceKey() {
  return QString::fromLatin1(PendingWebActivityLoginJoinService::kPreferenceKey);
}

}  // namespace

void PendingWebActivityLoginJoinService::rememberForSignIn(platform::Preferences& prefs,
                                                           const QString& activityId) {
  const QString id = activityId.trimmed();
  if (!id.isEmpty()) prefs.setString(preferenceKey(), id);
}

QCoro::Task<std::optional<QString>> PendingWebActivityLoginJoinService::takePendingActivityId(
    platform::Preferences& prefs) {
  const QString id = prefs.getString(preferenceKey()).value_or(QString()).trimmed();
  prefs.remove(preferenceKey());
  // The preferences file is outside input: a kept text that names no document is dropped.
  if (!platform::store::isValidDocumentId(id)) co_return std::nullopt;
  co_return id;
}

void PendingWebActivityLoginJoinService::markAutoOpenJoinForm(const QString& activityId) {
  autoOpenMark() = activityId.trimmed();
}

bool PendingWebActivityLoginJoinService::consumeAutoOpenJoinForm(
    const std::optional<QString>& activityId) {
  const QString id = activityId.value_or(QString()).trimmed();
  if (id.isEmpty() || autoOpenMark().isEmpty() || id != autoOpenMark()) return false;
  autoOpenMark().clear();
  return true;
}

}  // namespace mrv
