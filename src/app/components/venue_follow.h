#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace mrv {

class FollowedStoresService;

// The follow action of the venue pages: `follow` true follows, false unfollows, none toggles.
// Yields the follow state after the call. Asking for the state the member is already in writes
// and says nothing. A visitor without an account who asks to follow is asked to sign in (while
// `caller` is on screen) and nothing is remembered for after; a failure is said in a toast with the
// failure's own text and leaves the state as it was.
QCoro::Task<bool> toggleCommercialPresenceFollow(
    FollowedStoresService& followed, QString venueId, QPointer<QObject> caller,
    std::function<std::optional<QString>()> signedInUid, std::optional<bool> follow = {});

}  // namespace mrv
