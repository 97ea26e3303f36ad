#include "app/services/auth_sign_out.h"

#include <QDebug>

#include "engine/async.h"
#include "engine/error.h"
#include "platform/auth/auth.h"

namespace mrv {
namespace {

constexpr Millis kSignOutRetryPause{150};
constexpr int kSignOutTries = 3;

}  // namespace

QCoro::Task<> signOutWithRetries(std::shared_ptr<platform::auth::Auth> auth) {
  if (!auth) co_return;
  for (int attempt = 1; attempt <= kSignOutTries; ++attempt) {
    try {
      auto call = withTimeout(auth->signOut(), kAuthSignOutLimit);
      co_await std::move(call);
    } catch (const TimeoutError&) {
      qWarning().noquote() << "⚠️ Sign-out from the account service, try" << attempt
                           << "timed out";
    } catch (const Error&) {
      qWarning().noquote() << "⚠️ Sign-out from the account service, try" << attempt << ":"
                           << describeException(std::current_exception());
    }
    if (!auth->currentUser()) break;
    qWarning().noquote() << "⚠️ signOut still has user" << auth->currentUser()->uid;
    if (attempt < kSignOutTries) co_await clock().sleep(kSignOutRetryPause);
  }
  // Signing out of the Google and Facebook sign-in clients follows here once those plug-ins exist.
}

QCoro::Task<> signOutBounded(std::shared_ptr<platform::auth::Auth> auth) {
  try {
    auto signOut = withTimeout(signOutWithRetries(std::move(auth)), kSignOutLimit);
    co_await std::move(signOut);
  } catch (const TimeoutError&) {
    qWarning().noquote() << "⚠️ sign-out timed out, leaving remote cleanup in background";
  }
}

QCoro::Task<> signOutAbsorbingFailures(std::shared_ptr<platform::auth::Auth> auth,
                                       bool retriesFirst) {
  if (!auth) co_return;
  if (retriesFirst) {
    try {
      auto signOut = withTimeout(signOutWithRetries(auth), kSignOutLimit);
      co_await std::move(signOut);
      co_return;
    } catch (const Error&) {
      // Timed out: the plain sign-out below is the last word.
    }
  }
  try {
    auto plain = withTimeout(auth->signOut(), kAuthSignOutLimit);
    co_await std::move(plain);
  } catch (const Error&) {
    // Nothing is left to try; the local teardown is done either way.
  }
}

}  // namespace mrv
