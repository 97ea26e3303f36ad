#include "app/pages/email_auth/account_step.h"

#include "app/utils/auth_error_text.h"

namespace mrv {

QCoro::Task<std::optional<Error>> refusalOf(std::function<QCoro::Task<>()> step) {
  try {
    co_await step();
  } catch (const Error& error) {
    // A server out of reach is told on the form too, in the one text for it.
    if (!isAuthError(error) && !unreachableServerText(error)) throw;
    co_return error;
  }
  co_return std::nullopt;
}

}  // namespace mrv
