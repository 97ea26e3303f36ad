#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <memory>

namespace mrv::platform::functions {
class CallableFunctions;
}

namespace mrv {

// The link index and click reports. Neither operation fails towards its caller: a failure is
// logged and the share or the navigation goes on.
class ShareLinkIndexService {
 public:
  // Indexes a link the member is about to share. The backend reads the label from the shared
  // record, and keeps `profileAvatarUrl` (a member's resolved cover) only when that record holds
  // it; `sourceType` is "activity", "profile" or "commercial_presence".
  static QCoro::Task<> upsertGeneratedLink(
      QString sourceId, QString sourceType, QUrl shareUri,
      std::shared_ptr<platform::functions::CallableFunctions> functions,
      QString profileAvatarUrl = {});
  // Reports a click on an opened link that carries an attribution (a source or a key).
  static QCoro::Task<> recordVisitFromDeepLink(
      QUrl uri, std::shared_ptr<platform::functions::CallableFunctions> functions);
};

// The activity's readable share name, made once by the backend; nothing when it cannot be had
// (the link then carries the activity id).
class ActivityShareSlug {
 public:
  static QCoro::Task<std::optional<QString>> ensureForActivity(
      QString activityId, std::shared_ptr<platform::functions::CallableFunctions> functions);
};

}  // namespace mrv
