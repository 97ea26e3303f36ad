#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv::platform {
class Preferences;
}

namespace mrv {

// The activity a visitor was joining when asked to sign in: kept in the preferences until the
// root screen takes it after a sign-in, then a mark in memory that lets the join request sheet of
// that activity open by itself, once.
class PendingWebActivityLoginJoinService {
 public:
  static constexpr auto kPreferenceKey = "pending_web_activity_login_join_v1";

  // The guest form leaves the activity here when the visitor may join it only as a member.
  static void rememberForSignIn(platform::Preferences& prefs, const QString& activityId);
  // Reads and removes the preference: the trimmed id, or nothing when absent or blank.
  static QCoro::Task<std::optional<QString>> takePendingActivityId(platform::Preferences& prefs);

  // Replaces any earlier mark.
  static void markAutoOpenJoinForm(const QString& activityId);
  // True at most once per mark, and only for the marked activity; another id leaves the mark.
  static bool consumeAutoOpenJoinForm(const std::optional<QString>& activityId);
};

}  // namespace mrv
