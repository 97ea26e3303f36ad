#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace mrv::backend {

class FunctionHost;

// What a signed-out visitor may do from a share link, all through one step
// (`submitWebGuestJoin`): answer an activity that is open to strangers, join a venue's chat, or
// ask a member for friendship, each with a name and a photo. The step checks the target, re-encodes
// the photo as a JPEG under a size cap, writes the photo once under the new document's id, keeps
// only a hash of the link secret it hands back, and is rate-limited per target and overall.
//
// The linking steps (`linkWebGuestRsvpToUser`, `linkPresenceWebGuestJoinToUser`,
// `linkWebGuestProfileFriendIntentToUser`) give a guest record to the signed-in member who shows
// its secret; `lookupAccountRegistrationHint` tells a visitor who shows a guest record's secret
// whether an e-mail address or phone number already has an account, and nothing else.
void registerGuestSteps(FunctionHost& host, const QString& backendFile);

// The guest photo as stored: a JPEG at most kGuestPhotoMaxWidth wide (and twice that high) at
// quality 85; nothing when `bytes` is no picture, a picture too large to decode, or encodes above
// kGuestPhotoMaxStoredBytes.
inline constexpr int kGuestPhotoMaxWidth = 512;
inline constexpr qsizetype kGuestPhotoMaxUploadBytes = 4 * 1024 * 1024;
inline constexpr qsizetype kGuestPhotoMaxStoredBytes = 512 * 1024;
std::optional<QByteArray> reencodeGuestPhoto(const QByteArray& bytes);

// Guest records one target takes per hour, and all targets per minute.
inline constexpr int kGuestJoinsPerTargetHour = 20;
inline constexpr int kGuestJoinsPerMinute = 60;
// Registration lookups per guest record per hour.
inline constexpr int kHintLookupsPerHour = 5;

}  // namespace mrv::backend
