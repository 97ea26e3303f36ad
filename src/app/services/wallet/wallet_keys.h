#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace mrv::wallet {

// A member's wallet keys by the published standards: the recovery phrase and its seed (BIP-39,
// English word list), the key tree (BIP-32) along the Ethereum account path (BIP-44), and the
// account address with its mixed-case checksum (EIP-55). Nothing here logs or keeps a key.
// BIP-39 and BIP-32 are written here on Qt's hashes, HMAC and PBKDF2 because Debian packages no C
// library for them; only the curve arithmetic (secp256k1) comes from a library.

inline constexpr auto kAccountPath = "m/44'/60'/0'/0/0";
inline constexpr int kEntropyBytes = 16;  // a 12-word phrase

// The 2048 words, in order; empty when the list is missing from the build.
const QStringList& englishWords();

// The phrase of 16 to 32 bytes of entropy (a multiple of 4); empty for any other length.
QString phraseFromEntropy(const QByteArray& entropy);
// The 64-byte seed of a phrase and passphrase, both taken in their compatibility decomposition.
QByteArray seedFromPhrase(const QString& phrase, const QString& passphrase = {});

// One node of the key tree: a 32-byte private key and its 32-byte chain code.
struct KeyNode {
  QByteArray key;
  QByteArray chainCode;
};
// Indexes from this one up are hardened.
inline constexpr quint32 kHardened = 0x80000000u;

std::optional<KeyNode> masterNode(const QByteArray& seed);
// None for the rare index whose key falls outside the curve's order (the standard skips it).
std::optional<KeyNode> childNode(const KeyNode& parent, quint32 index);
// A path such as "m/44'/60'/0'/0/0" ("'" or "h" marks a hardened level); none for a path that does
// not parse.
std::optional<KeyNode> nodeAtPath(const QByteArray& seed, const QString& path);

// The 64 bytes X||Y of the key's public point; none for a key that is no valid secret.
std::optional<QByteArray> publicPoint(const QByteArray& key);
// "0x" and the 40 digits of an address in their checksum case; empty for anything that is not
// "0x" (optional) followed by 40 hexadecimal digits.
QString checksummedAddress(const QString& address);
// The account address of a private key: the last 20 bytes of the Keccak-256 of its public point.
QString addressOfKey(const QByteArray& key);

struct WalletKeys {
  QString phrase;
  QString privateKeyHex;  // 64 lower-case digits, no "0x"
  QString address;        // checksummed
};
// The keys of a new wallet made from `entropy` (kEntropyBytes from the system's secure random
// source in the app); none when the crypto library is missing.
std::optional<WalletKeys> walletFromEntropy(const QByteArray& entropy);
// Fresh entropy from the system's secure random source.
QByteArray secureEntropy();

}  // namespace mrv::wallet
