#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace mrv::platform::functions {
class CallableFunctions;
}

namespace mrv {

// Suggested people: members the signed-in member may want to befriend, worked out by the backend's
// suggestPeople step (it alone may read other members' friend edges) and answered with their
// public fields only. The last result is kept for the run, for the member it was made for.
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
  };

  explicit UserRecommendService(Dependencies dependencies);

  // The backend's reads end within 14 seconds; the call is given that long.
  static constexpr std::chrono::milliseconds kTimeLimit{14000};

  // Without a signed-in member, or when the step fails or is late: the empty result, not
  // remembered (the last one stays).
  QCoro::Task<Load> loadSuggested();
  // The last result when it was made for `uid`.
  std::optional<Load> cachedFor(const QString& uid) const;

 private:
  Dependencies m_deps;
  std::optional<std::pair<QString, Load>> m_last;
};

}  // namespace mrv
