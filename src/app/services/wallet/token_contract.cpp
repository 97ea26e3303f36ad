/*
 * Reads how many tokens an address holds by asking the chain's JSON-RPC endpoint. The address is
 * brought to one lower-case form, packed into the contract call's data and posted as an
 * `eth_call`; the hexadecimal word that comes back is turned into a number of whole tokens.
 * Endpoint and contract sit in one process-wide slot that starts from the build's values, while
 * the read itself works on the copy its caller passes in.
 */
#include "app/services/wallet/token_contract.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>
#include <utility>

#include "engine/error.h"
#include "platform/http/json_fetch.h"

namespace mrv::wallet {
namespace {

// keccak256("balanceOf(address)"), first four bytes.
constexpr auto kBalanceOfSelector = "0x70a08231";

WalletSettings& settingsSlot() {
  static WalletSettings settings{QUrl(QStringLiteral(MAROVINE_CHAIN_ENDPOINT)),
                                 QStringLiteral(MAROVINE_TOKEN_CONTRACT)};
  return settings;
}

}  // namespace

bool WalletSettings::isSet() const {
  return chainEndpoint.isValid() && !chainEndpoint.isEmpty() && isAddress(tokenContract);
}

const WalletSettings& walletSettings() {
  return settingsSlot();
}

// The swap leaves the previous settings in the by-value parameter, which is then returned. A
// reference obtained earlier from walletSettings() sees the new values, since the slot itself
// stays in place.
WalletSettings setWalletSettings(WalletSettings settings) {
  std::swap(settingsSlot(), settings);
  return settings;
}

bool isAddress(const QString& address) {
  static const QRegularExpression kShape(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
  return kShape.match(address).hasMatch();
}

// Adds the prefix but validates nothing: an empty string becomes "0x", which isAddress then
// refuses.
QString normalizedAddress(const QString& address) {
  const QString lower = address.toLower();
  return lower.startsWith(QLatin1String("0x")) ? lower : QStringLiteral("0x") + lower;
}

QString balanceOfCallData(const QString& address) {
  // 24 zeros and the 40 address digits make the 64 digits of one 32-byte word; mid(2) drops the
  // "0x".
  return QLatin1String(kBalanceOfSelector) + QString(24, QLatin1Char('0')) +
         normalizedAddress(address).mid(2);
}

// At least one digit is required, so a bare "0x" gives none rather than zero. "0xde0b6b3a7640000"
// adds up to 10^18 and comes out as 1.0. A double holds 53 significant bits, so larger raw amounts
// are rounded.
std::optional<double> tokensOfWord(const QString& word) {
  static const QRegularExpression kShape(QStringLiteral("^0x[0-9a-fA-F]{1,64}$"));
  if (!kShape.match(word).hasMatch()) return std::nullopt;
  double raw = 0;
  for (const QChar digit : QStringView(word).mid(2))
    raw = raw * 16 + QString(digit).toInt(nullptr, 16);
  return raw / std::pow(10.0, kTokenDecimals);
}

QCoro::Task<double> readTokenBalance(QNetworkAccessManager& network, WalletSettings settings,
                                     QString address) {
  if (!settings.isSet()) {
    throw Error(errc::kUnavailable, QStringLiteral("No chain endpoint or token contract is set"));
  }
  const QJsonObject call{{QStringLiteral("to"), normalizedAddress(settings.tokenContract)},
                         {QStringLiteral("data"), balanceOfCallData(address)}};
  const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), 1},
                            {QStringLiteral("method"), QStringLiteral("eth_call")},
                            {QStringLiteral("params"), QJsonArray{call, QStringLiteral("latest")}}};
  const platform::http::JsonReply reply =
      co_await platform::http::postJson(network, settings.chainEndpoint, request);
  if (reply.body.contains(QStringLiteral("error"))) {
    throw Error(errc::kInternal, QStringLiteral("The chain refused the balance read: ") +
                                     reply.body.value(QStringLiteral("error"))
                                         .toObject()
                                         .value(QStringLiteral("message"))
                                         .toString());
  }
  const auto tokens = tokensOfWord(reply.body.value(QStringLiteral("result")).toString());
  if (!tokens) throw Error(errc::kInternal, QStringLiteral("The chain answered no balance"));
  co_return *tokens;
}

}  // namespace mrv::wallet
