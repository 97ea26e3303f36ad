#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv {

// What a guest left on this device before signing up: a name, a photo and the guest actions
// (an activity RSVP, a venue chat join, a friend request) that the new member's account takes
// over after sign-in. The record keeps only ids, in the preferences, for seven days; each action's
// link secret lives in the secure key store and goes only to the step that links the action.
class GuestSignupPrefillService {
 public:
  static constexpr auto kPrefKey = "guest_signup_prefill_v1";
  static constexpr qint64 kActiveMillis = 604'800'000;

  struct Guest {
    QString displayName;
    QString photoUrl;
    std::optional<QString> activityId;
    std::optional<QString> rsvpId;
    std::optional<QString> linkSecret;
    std::optional<QString> profileFriendIntentId;
    std::optional<QString> profileFriendIntentSecret;
    std::optional<QString> targetProfileUid;
    std::optional<QString> presenceId;
    std::optional<QString> presenceJoinId;
    std::optional<QString> presenceLinkSecret;
  };

  // A guest form's record; a blank id or secret keeps the stored one.
  static QCoro::Task<> save(Guest guest);
  // An RSVP carried by an app link, with the link's source and step of the web flow (a missing
  // one keeps the stored one). It is linked only once the member who signs in confirms it: a
  // link can be forwarded, and its RSVP is not necessarily theirs.
  static QCoro::Task<> mergeRsvpFromDeepLink(QString activityId, QString linkSecret, QString rsvpId,
                                             std::optional<QString> deepLinkSource = {},
                                             std::optional<QString> deepLinkStep = {});
  static bool hasActiveGuestSignupPrefill();
  // A guest record of the active prefill with its secret ("activity", "presence" or "profile"),
  // which proves to the backend that this device made it.
  struct GuestRecord {
    QString kind;
    QString id;
    QString secret;
  };
  static QCoro::Task<std::optional<GuestRecord>> activeGuestRecord();
  // Links the guest actions to the signed-in member, fills a blank name and photo, then clears the
  // record; with no member loaded yet it keeps the record for the next call.
  static QCoro::Task<> applyAfterLogin(bool isNewUser);
  static QCoro::Task<> clear();
};

}  // namespace mrv
