#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/wallet/token_contract.h"
#include "engine/service_registry.h"

class QNetworkAccessManager;
class QQmlEngine;
class QJSEngine;

namespace mrv::platform {
class SecureStore;
}
namespace mrv::models {
struct Person;
}

namespace mrv {

// The member's wallet: made on this device the first time a signed-in member without an address
// starts the app, its recovery phrase and key kept only in the device's secure key store, its
// address saved on the member record; and the balance of the app's token at that address. One
// instance lives in the service registry for the whole run.
class WalletLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString balance READ balance NOTIFY balanceChanged)
  // False in a build without a chain endpoint: there is no balance to show.
  Q_PROPERTY(bool balanceAvailable READ balanceAvailable CONSTANT)

 public:
  static constexpr auto kPrivateKeyEntry = "private_key";
  static constexpr auto kMnemonicEntry = "mnemonic";

  struct Dependencies {
    std::shared_ptr<platform::SecureStore> keys;
    std::function<std::optional<models::Person>()> currentMember;
    // Saves the member's `web3_address`.
    std::function<QCoro::Task<>(QString)> saveAddress;
    std::shared_ptr<QNetworkAccessManager> network;
    wallet::WalletSettings settings;
    std::function<QByteArray()> entropy;
    // The start-up sign-in, which the balance waits for: the member is loaded only after it.
    std::function<QCoro::Task<>()> awaitStartupLogin;

    // The device's key store, the member service and the build's chain settings.
    static Dependencies fromApp();
  };

  explicit WalletLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~WalletLogic() override;

  // The registered wallet (start-up registers it); one made from the app's parts only when none is.
  static WalletLogic* create(QQmlEngine* engine, QJSEngine* script);

  const QString& mnemonic() const { return m_mnemonic; }
  const QString& privateKey() const { return m_privateKey; }
  QString balance() const { return m_balance; }
  bool balanceAvailable() const { return m_deps.settings.isSet(); }
  double tokenBalance() const { return m_tokenBalance; }

  // A new wallet: both key store entries written (the key first); the result is its address.
  // Fails with "unavailable" when this build cannot make keys.
  QCoro::Task<QString> createWallet();
  // The signed-in member without an address gets a wallet, saved on the member record. Never
  // fails outward: a failure is logged and the next start tries again.
  QCoro::Task<> checkWallet();
  // The stored phrase and key, empty when this device holds none.
  QCoro::Task<> getWallet();
  // The signed-in member's token balance, as the shortest decimal text.
  QCoro::Task<> getBalance();
  // The balance of `address` in whole tokens: 0 without a request for an address that is not
  // one; on a failure, the last balance read.
  QCoro::Task<double> getTokenBalance(QString address);

 signals:
  void balanceChanged();
  void walletChanged();

 protected:
  void onReady() override;

 private:
  Dependencies m_deps;
  QString m_mnemonic;
  QString m_privateKey;
  QString m_balance = QStringLiteral("0.00");
  double m_tokenBalance = 0;
};

}  // namespace mrv
