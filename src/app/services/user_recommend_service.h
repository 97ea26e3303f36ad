#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mrv::platform {
class Preferences;
namespace functions {
class CallableFunctions;
}
}  // namespace mrv::platform

namespace mrv {

// Suggested people: members the signed-in member may want to befriend, worked out by the backend's
// suggestPeople step (it alone may read other members' friend edges) and answered with their
// public fields only. The last result is kept for the run, for the member it was made for, and on
// the device (the preferences), where the next run finds it before the backend answers.
class UserRecommendService {
 public:
  struct Hit {
    QString uid;
    QString username;
    QString photoUrl;
    bool isVerified = false;
    int mutualCount = 0;
    bool followsYou = false;
    double score = 0;
  };
  struct Load {
    QList<Hit> hits;  // best first, at most 20
    QStringList friendUids;
    QStringList followingUids;
  };
  struct Dependencies {
    // Null: the registered callable-functions client, looked up at the call.
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::function<std::optional<QString>()> signedInUid;
    // Null: the registered preferences, looked up at the call (none: nothing kept on the device).
    std::shared_ptr<platform::Preferences> prefs;
  };
  enum class Source {
    // The backend's step; what it answers is kept.
    Server,
    // Only what the device kept of the member's last answer (an empty result when nothing is).
    Cache,
  };

  explicit UserRecommendService(Dependencies dependencies);

  // The backend's reads end within 14 seconds; the call is given that long.
  static constexpr std::chrono::milliseconds kTimeLimit{14000};

  // Without a signed-in member: the empty result. From the server, a step that fails or is late
  // fails the load (what was kept stays); from the cache, an unreadable copy is no result.
  QCoro::Task<Load> loadSuggested(Source source = Source::Server);
  // The last result when it was made for `uid`.
  std::optional<Load> cachedFor(const QString& uid) const;

 private:
  std::shared_ptr<platform::Preferences> prefs() const;

  Dependencies m_deps;
  std::optional<std::pair<QString, Load>> m_last;
};

}  // namespace mrv
