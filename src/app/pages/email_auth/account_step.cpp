#include "app/pages/email_auth/account_step.h"

namespace mrv {

QCoro::Task<std::optional<Error>> refusalOf(std::function<QCoro::Task<>()> step) {
  try {
    co_await step();
  } catch (const Error& error) {
    co_return error;
  }
  co_return std::nullopt;
}

}  // namespace mrv
