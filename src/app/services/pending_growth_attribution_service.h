#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv::platform {
class Preferences;
}
namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

class UserService;
struct MemberSignedIn;

// Where a visitor first came from: the source, medium, campaign and attribution key of the share
// links opened on this device, kept in the preferences until a sign-in, then recorded once per
// account in "growth_attribution/<uid>". The first record of an account is never replaced.
class PendingGrowthAttributionService : public Service {
 public:
  static constexpr auto kSourceKey = "pga_v1_utm_source";
  static constexpr auto kMediumKey = "pga_v1_utm_medium";
  static constexpr auto kCampaignKey = "pga_v1_utm_campaign";
  static constexpr auto kAttributionKey = "pga_v1_mv_src";
  static constexpr auto kCollection = "growth_attribution";

  // Takes part in every sign-in of `session`: the pending values are recorded then. A failure is
  // only logged, and the values stay for the next sign-in.
  PendingGrowthAttributionService(UserService& session,
                                  std::shared_ptr<platform::Preferences> prefs);

  // Keeps the values a link carries when it has a source or an attribution key; values the link
  // lacks stay as an earlier link left them. A write the preferences refuse ends it there.
  static void captureFromUri(const QUrl& uri, platform::Preferences& prefs);
  // Records the pending values for `uid` unless the account has its record already, then forgets
  // them; nothing pending without a source or a key. Read and write failures reach the caller.
  static QCoro::Task<> tryFlushToFirestore(QString uid, platform::Preferences& prefs,
                                           platform::store::DocumentStore store);

 private:
  QCoro::Task<> flushAtSignIn(const MemberSignedIn& event);

  std::shared_ptr<platform::Preferences> m_prefs;
  Subscription m_signedInStep;
};

}  // namespace mrv
