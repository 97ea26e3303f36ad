#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace mrv::wallet {

// Where the app's token lives: the chain's JSON-RPC endpoint and the ERC-20 contract's address.
// Given to the build (MAROVINE_CHAIN_ENDPOINT, MAROVINE_TOKEN_CONTRACT); a build without them
// reads no balance.
struct WalletSettings {
  QUrl chainEndpoint;
  QString tokenContract;

  bool isSet() const;
};

const WalletSettings& walletSettings();
// Gives the previous settings, so a test can put them back.
WalletSettings setWalletSettings(WalletSettings settings);

// The token's 18 decimals, fixed (the contract's `decimals` is not asked).
inline constexpr int kTokenDecimals = 18;

// "0x" and 40 hexadecimal digits.
bool isAddress(const QString& address);
// Lower case with "0x" in front, as the balance read takes an address.
QString normalizedAddress(const QString& address);
// The call data of `balanceOf(address)`: its selector and the address as one 32-byte word.
QString balanceOfCallData(const QString& address);
// A uint256 answer ("0x" and up to 64 digits) in whole tokens; none for anything else.
std::optional<double> tokensOfWord(const QString& word);

// The token balance of `address` in whole tokens, through one `eth_call` at the latest block.
// Fails with "unavailable" without settings, "network-request-failed" when the endpoint does not
// answer, and "internal" when it answers with an error or with no number.
QCoro::Task<double> readTokenBalance(QNetworkAccessManager& network, WalletSettings settings,
                                     QString address);

}  // namespace mrv::wallet
