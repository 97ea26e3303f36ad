#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv::platform::appcheck {

// App attestation: a token that proves to the backend that calls come from this app.
class AppCheck {
 public:
  static constexpr const char* kInterfaceId = "marovine.app_check";

  virtual ~AppCheck() = default;
  virtual QCoro::Task<> activate() = 0;
  virtual QCoro::Task<QString> getToken(bool forceRefresh = false) = 0;
  // A token for one call, never cached.
  virtual QCoro::Task<QString> getLimitedUseToken() = 0;
};

// The embedded backend trusts the app it runs in, so every token is valid; it is still a fresh
// random text per refresh, so callers handle it as they would a real one.
class LocalAppCheck final : public AppCheck {
 public:
  QCoro::Task<> activate() override { co_return; }
  QCoro::Task<QString> getToken(bool forceRefresh = false) override;
  QCoro::Task<QString> getLimitedUseToken() override;

 private:
  QString m_token;
};

}  // namespace mrv::platform::appcheck
