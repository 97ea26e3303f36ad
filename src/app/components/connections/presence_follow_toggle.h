#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv {

// Follows or unfollows a venue for the signed-in member (the opposite of the current state unless
// `follow` names the state wanted) and answers whether it is followed afterwards. A visitor
// without an account is asked to sign in and answered false. The outcome is told in a toast; a
// failed write answers the state unchanged.
QCoro::Task<bool> toggleCommercialPresenceFollow(QString venueId,
                                                 std::optional<bool> follow = std::nullopt);

}  // namespace mrv
