/*
 * Makes a member's wallet, keeps its secrets in the device key store and shows the token balance.
 * On start-up two independent tasks run: one loads the stored phrase and key into memory, the
 * other waits for sign-in and reads the balance over the network. Creating a wallet writes the key
 * store first, then saves the address on the member, then reloads the secrets. Since the object
 * may be destroyed while a coroutine is suspended, those that touch its fields after a wait hold a
 * QPointer and test it first.
 */
#include "app/services/wallet/wallet_logic.h"

#include <QDebug>
#include <QJSEngine>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QPointer>

#include "app/models/person.h"
#include "app/services/launch_hints_service.h"
#include "app/services/user_service.h"
#include "app/services/wallet/wallet_keys.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/keystore/secure_store.h"

namespace mrv {

// The member is looked up at each call, so a sign-in or sign-out after construction is seen. The
// chain settings are copied here, and a later setWalletSettings does not reach an existing wallet.
WalletLogic::Dependencies WalletLogic::Dependencies::fromApp() {
  return {
      .keys = PluginRegistry::instance().tryGet<platform::SecureStore>(),
      .currentMember = []() -> std::optional<models::Person> {
        const auto* users = ServiceRegistry::instance().tryFind<UserService>();
        return users ? users->current() : std::nullopt;
      },
      .saveAddress = [](QString address) -> QCoro::Task<> {
        auto save = ServiceRegistry::instance().find<UserService>().updateUser(
            models::Person::Changes{.web3Address = address});
        co_await std::move(save);
      },
      .network = std::make_shared<QNetworkAccessManager>(),
      .settings = wallet::walletSettings(),
      .entropy = &wallet::secureEntropy,
      .awaitStartupLogin = &LaunchHintsService::awaitRegisteredStartupLogin,
  };
}

WalletLogic::WalletLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent), m_deps(std::move(dependencies)) {}

WalletLogic::~WalletLogic() = default;

WalletLogic* WalletLogic::create(QQmlEngine*, QJSEngine*) {
  ServiceRegistry& registry = ServiceRegistry::instance();
  WalletLogic* logic = registry.tryFind<WalletLogic>();
  if (!logic) logic = &registry.put(std::make_shared<WalletLogic>(Dependencies::fromApp()));
  // The registry owns the object; without this the QML engine would take ownership of what a
  // singleton factory returns and could delete it.
  QJSEngine::setObjectOwnership(logic, QJSEngine::CppOwnership);
  return logic;
}

void WalletLogic::onReady() {
  spawn(getWallet(), QStringLiteral("WalletLogic.getWallet"));
  spawn(getBalance(), QStringLiteral("WalletLogic.getBalance"));
}

// The address is returned after both writes have finished, so a failed write throws before the
// caller can save an address whose secrets were not stored. The local copy of the store pointer
// keeps the store alive across the waits.
QCoro::Task<QString> WalletLogic::createWallet() {
  const auto keys = m_deps.keys;
  if (!keys) throw Error(errc::kUnavailable, QStringLiteral("This device has no secure key store"));
  const std::optional<wallet::WalletKeys> made = wallet::walletFromEntropy(m_deps.entropy());
  if (!made) throw Error(errc::kUnavailable, QStringLiteral("This build cannot make wallet keys"));
  co_await keys->write(QLatin1String(kPrivateKeyEntry), made->privateKeyHex);
  co_await keys->write(QLatin1String(kMnemonicEntry), made->phrase);
  co_return made->address;
}

QCoro::Task<> WalletLogic::checkWallet() {
  const std::optional<models::Person> member = m_deps.currentMember();
  if (!member) {
    qDebug().noquote() << "❌ User not logged in, skipping wallet check";
    co_return;
  }
  // An existing address ends the check, so a member's wallet is not replaced by a new one.
  if (!member->web3Address.isEmpty()) co_return;
  QPointer<WalletLogic> alive(this);
  try {
    auto creating = createWallet();
    const QString address = co_await std::move(creating);
    if (!alive) co_return;
    auto saving = m_deps.saveAddress(address);
    co_await std::move(saving);
    if (alive) spawn(getWallet(), QStringLiteral("WalletLogic.getWallet"));
  } catch (const Error& error) {
    // The error names what failed; it never carries a key.
    qDebug().noquote() << "❌ Wallet creation failed: " + error.message();
  }
}

QCoro::Task<> WalletLogic::getWallet() {
  const auto keys = m_deps.keys;
  if (!keys) co_return;
  QPointer<WalletLogic> alive(this);
  // Both entries are read before either field changes, so walletChanged announces the phrase and
  // key together, and a read that throws leaves the old pair in place.
  const std::optional<QString> phrase = co_await keys->read(QLatin1String(kMnemonicEntry));
  const std::optional<QString> key = co_await keys->read(QLatin1String(kPrivateKeyEntry));
  if (!alive) co_return;
  m_mnemonic = phrase.value_or(QString());
  m_privateKey = key.value_or(QString());
  emit walletChanged();
}

QCoro::Task<> WalletLogic::getBalance() {
  QPointer<WalletLogic> alive(this);
  // Read one frame after start-up, while a signed-in member is usually still being loaded: its
  // balance would otherwise show 0.00 for the whole run.
  if (m_deps.awaitStartupLogin) {
    auto signIn = m_deps.awaitStartupLogin();
    co_await std::move(signIn);
    if (!alive) co_return;
  }
  // Asked for after the sign-in wait, since a member fetched earlier could still be missing.
  const std::optional<models::Person> member = m_deps.currentMember();
  if (!member) {
    qDebug().noquote() << "❌ User not logged in, skipping wallet balance check";
    co_return;
  }
  if (!balanceAvailable()) co_return;
  const double tokens = co_await getTokenBalance(member->web3Address);
  if (!alive) co_return;
  // The shortest text that reads back as the same number, with one decimal at least (0.0, 12.5).
  m_balance = QString::number(tokens, 'g', QLocale::FloatingPointShortest);
  // A whole number such as 12 becomes "12.0"; text with an exponent, such as "1e+20", is left
  // alone, as a ".0" after it would not be a number.
  if (!m_balance.contains(QLatin1Char('.')) && !m_balance.contains(QLatin1Char('e')))
    m_balance += QStringLiteral(".0");
  emit balanceChanged();
}

// An empty address normalizes to "0x", fails the check and gives 0.0 without a request. A failed
// read is reported and leaves m_tokenBalance untouched, so the result is the last balance read, or
// 0 before the first one.
QCoro::Task<double> WalletLogic::getTokenBalance(QString address) {
  const QString normalized = wallet::normalizedAddress(address);
  if (!wallet::isAddress(normalized)) co_return 0.0;
  if (!m_deps.settings.isSet()) co_return m_tokenBalance;
  // A shared copy, so the network manager outlives the request even if this object is destroyed
  // meanwhile.
  const auto network = m_deps.network;
  QPointer<WalletLogic> alive(this);
  try {
    const double tokens = co_await wallet::readTokenBalance(*network, m_deps.settings, normalized);
    if (alive) m_tokenBalance = tokens;
  } catch (const Error& error) {
    recordNonFatalError(QStringLiteral("Token balance read failed: ") + error.message(), {});
  }
  co_return alive ? m_tokenBalance : 0.0;
}

}  // namespace mrv
