#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <exception>

namespace mrv {

// The toast of a failed follow from a member list: friends already, a member who does not take
// this follower, or the failure's own text.
QString followFailureText(const std::exception& error);

// Follows the member `uid` as the signed-in member and tells the outcome in a toast: true when
// the follow holds afterwards. A failure is told, not passed on.
QCoro::Task<bool> followMemberFromList(QString uid);

}  // namespace mrv
