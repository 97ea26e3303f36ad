#pragma once

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

#include "engine/error.h"

namespace mrv {

// Runs one step of the account pages: a refusal of the account service (isAuthError), or a failure
// for a network server out of reach (unreachableServerText), comes back as the result, to be shown
// by the page's table; any other failure, of the store or a server-side step included, goes on to
// the caller.
QCoro::Task<std::optional<Error>> refusalOf(std::function<QCoro::Task<>()> step);

}  // namespace mrv
