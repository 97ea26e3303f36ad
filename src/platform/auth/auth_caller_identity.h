#pragma once

#include "platform/caller_identity.h"

namespace mrv::platform::auth {

// The caller of the cloud services is whoever is signed in to the registered Auth; with no Auth
// registered (or nobody signed in) the caller is signed out.
class AuthCallerIdentity final : public CallerIdentity {
 public:
  QCoro::Task<Caller> currentCaller() override;
  QCoro::Task<Caller> refreshedCaller() override;
  std::optional<QString> knownUid() const override;

 private:
  QCoro::Task<Caller> caller(bool forceRefresh);
};

}  // namespace mrv::platform::auth
