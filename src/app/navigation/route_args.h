#pragma once

#include <QString>
#include <optional>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/room.h"
#include "app/models/venue.h"

namespace mrv {

// The list a member's connections page shows first.
enum class ProfileConnectionsTab { Friends, Followers, Places };
// "ProfileConnectionsTab.friends", ...
QString toString(ProfileConnectionsTab tab);

// The argument records of the routes that take arguments. Each has a view key that no caller
// sets; the debug texts print absent values as "null".

struct ActivityPreviewRouteArgs {
  std::optional<QString> key;
  models::Person member;
  QString toString() const;
};

struct ChatRoomRouteArgs {
  std::optional<QString> key;
  models::Room room;
  // A message of the room to bring into view when it opens.
  std::optional<QString> targetMessageId;
  QString toString() const;
};

struct CommercialPresenceProfileRouteArgs {
  std::optional<QString> key;
  QString presenceId;
  // Carried but never read: the venue page takes only the venue id.
  bool fromWeb = false;
  QString toString() const;
};

struct InvitationInfoRouteArgs {
  std::optional<QString> key;
  models::Activity activity;
  QString toString() const;
};

// The report page: the member reported and, when reported from a chat, the room.
struct FlagRouteArgs {
  std::optional<QString> key;
  QString reportedUid;
  QString roomId;
  QString toString() const;
};

struct ProfileConnectionsRouteArgs {
  std::optional<QString> key;
  QString profileUid;
  ProfileConnectionsTab initialTab = ProfileConnectionsTab::Friends;
  QString toString() const;
};

struct PresenceFollowersRouteArgs {
  std::optional<QString> key;
  QString presenceId;
  // The venue record when the opener has it; the page reads it otherwise.
  std::optional<models::Venue> presence;
  QString toString() const;
};

struct SearchStoreRouteArgs {
  std::optional<QString> key;
  // The tag of the search bar that flies into the page.
  QString heroTag;
  QString toString() const;
};

struct StoreGroupInfoRouteArgs {
  std::optional<QString> key;
  QString presenceId;
  QString roomId;
  QString toString() const;
};

struct UserInfoRouteArgs {
  std::optional<QString> key;
  QString uid;
  // The invitation through which the profile was reached.
  std::optional<QString> invitationId;
  std::optional<bool> fromWeb;
  std::optional<bool> fromScanner;
  QString toString() const;
};

struct VerificationCodeRouteArgs {
  std::optional<QString> key;
  QString phone;
  QString verificationId;
  // The account service's resend token: an opaque text.
  std::optional<QString> forceResendingToken;
  QString toString() const;
};

}  // namespace mrv
