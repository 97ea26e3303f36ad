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
  // Indexes a link the member is about to share. The backend reads the label and the avatar from
  // the shared record; `sourceType` is "activity", "profile" or "commercial_presence".
  static QCoro::Task<> upsertGeneratedLink(
      QString sourceId, QString sourceType, QUrl shareUri,
      std::shared_ptr<platform::functions::CallableFunctions> functions);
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

// Sharing an activity from this desktop, which has no share sheet: the activity's readable name
// made sure of, its attributed link built and recorded in the link index, then copied to the
// clipboard with a notice. Gives the link; nothing for an activity without an id. The name and the
// index are the backend's: without them the link carries the activity id and is not indexed.
// A member's profile is shared the same way: its link (by public ID) indexed and copied. Gives the
// link; nothing for a member without a public ID.
class ProfileShareSheet {
 public:
  static QCoro::Task<QString> openForActivity(QString activityId);
  // A member's profile link, by the member's public ID, indexed and copied the same way; nothing
  // for a member without one.
  static QCoro::Task<QString> openForPerson(QString publicId);
};

}  // namespace mrv
