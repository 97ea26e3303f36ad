#pragma once

#include <memory>

#include "platform/keystore/secure_store.h"

namespace mrv::platform {

// The desktop keyring (Secret Service, KWallet) through QtKeychain. A machine where no keyring
// answers (a headless session) keeps its secrets in an owner-only file of the profile instead,
// for the rest of the run.
class KeychainSecureStore : public SecureStore {
 public:
  KeychainSecureStore(QString serviceName, QString fallbackFile);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  QString m_service;
  FileSecureStore m_fallback;
  bool m_useFallback = false;
};

}  // namespace mrv::platform
