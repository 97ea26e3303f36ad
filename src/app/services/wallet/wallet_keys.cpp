/*
 * Derives an Ethereum account from random bytes: entropy becomes a word phrase, the phrase a
 * 64-byte seed, the seed a master node, and one child node per path level leads to the account's
 * private key and address. Hashing and key stretching run on Qt, while the curve arithmetic is
 * looked up in a library at run time. Each step reports failure as an empty value that the next
 * one checks, so a missing word list or curve library ends in no wallet instead of a wrong one.
 */
#include "app/services/wallet/wallet_keys.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <iterator>

#include "engine/on_demand_library.h"

namespace mrv::wallet {
namespace {

constexpr int kSeedRounds = 2048;
constexpr int kSeedBytes = 64;
constexpr int kKeyBytes = 32;
constexpr int kWordBits = 11;

OnDemandLibrary& curve() {
  static OnDemandLibrary library(QStringLiteral("marovine_wallet_curve"));
  return library;
}

using AddToKey = int(unsigned char*, const unsigned char*);
using PublicKey = int(const unsigned char*, unsigned char*, unsigned char*);

struct Point {
  QByteArray compressed;
  QByteArray full;
};

// The curve function takes bare pointers and reads 32 bytes, so the key's length is checked before
// the call. The two buffers are sized for what it writes, 33 and 65 bytes. None stands for a
// missing library as well as for an invalid key.
std::optional<Point> pointOf(const QByteArray& key) {
  if (key.size() != kKeyBytes) return std::nullopt;
  const auto make = curve().function<PublicKey>("marovineWalletPublicKey");
  if (!make) return std::nullopt;
  Point point{QByteArray(33, '\0'), QByteArray(65, '\0')};
  if (!make(reinterpret_cast<const unsigned char*>(key.constData()),
            reinterpret_cast<unsigned char*>(point.compressed.data()),
            reinterpret_cast<unsigned char*>(point.full.data()))) {
    return std::nullopt;
  }
  return point;
}

// Most significant byte first, as the key tree hashes an index: hardened level 44 is 0x8000002c
// and gives the bytes 80 00 00 2c.
QByteArray bigEndian(quint32 value) {
  QByteArray bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xff);
  return bytes;
}

// Cuts a 64-byte HMAC-SHA512 digest in half: the left 32 bytes are the key (for a child, the
// amount to add to the parent's key), the right 32 the chain code.
KeyNode split(const QByteArray& digest) {
  return {digest.left(kKeyBytes), digest.mid(kKeyBytes)};
}

}  // namespace

const QStringList& englishWords() {
  static const QStringList words = [] {
    QFile file(QStringLiteral(":/marovine/wallet/english.txt"));
    if (!file.open(QIODevice::ReadOnly)) return QStringList();
    QStringList list =
        QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& word : list) word = word.trimmed();
    // All or nothing: an 11-bit index reaches 2047, so a shorter list would be read past its end.
    // The outcome is kept for the run, an empty list included.
    return list.size() == 2048 ? list : QStringList();
  }();
  return words;
}

QString phraseFromEntropy(const QByteArray& entropy) {
  const QStringList& words = englishWords();
  if (words.isEmpty() || entropy.size() < 16 || entropy.size() > 32 || entropy.size() % 4 != 0) {
    return {};
  }
  // The entropy's bits, then the first bits of its SHA-256 (one per 32 bits of entropy).
  const QByteArray checksum = QCryptographicHash::hash(entropy, QCryptographicHash::Sha256);
  // One checksum byte is enough, because the longest entropy, 32 bytes, needs just 8 checksum
  // bits.
  const QByteArray bits = entropy + checksum.left(1);
  // 16 bytes give 128 + 4 = 132 bits, which is 12 words of 11 bits; 32 bytes give 256 + 8 = 264
  // bits, which is 24 words.
  const int totalBits = static_cast<int>(entropy.size()) * 8 + static_cast<int>(entropy.size()) / 4;
  const auto bitAt = [&bits](int index) {
    return (static_cast<unsigned char>(bits[index / 8]) >> (7 - index % 8)) & 1;
  };
  QStringList phrase;
  for (int start = 0; start + kWordBits <= totalBits; start += kWordBits) {
    int index = 0;
    for (int bit = 0; bit < kWordBits; ++bit) index = (index << 1) | bitAt(start + bit);
    phrase.append(words[index]);
  }
  return phrase.join(QLatin1Char(' '));
}

// The normalization makes differently composed forms of the same text yield the same seed. Word
// list, rounds and salt prefix are fixed by the standard; changing one would make existing phrases
// open other wallets.
QByteArray seedFromPhrase(const QString& phrase, const QString& passphrase) {
  const QByteArray password = phrase.normalized(QString::NormalizationForm_KD).toUtf8();
  const QByteArray salt =
      (QStringLiteral("mnemonic") + passphrase).normalized(QString::NormalizationForm_KD).toUtf8();
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha512, password, salt, kSeedRounds,
                                            kSeedBytes);
}

std::optional<KeyNode> masterNode(const QByteArray& seed) {
  const KeyNode node = split(QMessageAuthenticationCode::hash(
      seed, QByteArrayLiteral("Bitcoin seed"), QCryptographicHash::Sha512));
  if (!pointOf(node.key)) return std::nullopt;  // zero, or past the curve's order
  return node;
}

std::optional<KeyNode> childNode(const KeyNode& parent, quint32 index) {
  QByteArray data;
  if (index >= kHardened) {
    // The zero byte brings the 32-byte private key to 33 bytes, the length of a compressed point,
    // so both kinds of child hash 37 bytes once the index is added.
    data = QByteArray(1, '\0') + parent.key;
  } else {
    const auto point = pointOf(parent.key);
    if (!point) return std::nullopt;
    data = point->compressed;
  }
  data += bigEndian(index);
  KeyNode child =
      split(QMessageAuthenticationCode::hash(data, parent.chainCode, QCryptographicHash::Sha512));
  const auto add = curve().function<AddToKey>("marovineWalletAddToKey");
  // The curve function adds in place, so it works on a copy; data() detaches it and the parent's
  // key stays as it was. Until the assignment below, child.key holds the amount to add.
  QByteArray key = parent.key;
  if (!add || key.size() != kKeyBytes ||
      !add(reinterpret_cast<unsigned char*>(key.data()),
           reinterpret_cast<const unsigned char*>(child.key.constData()))) {
    return std::nullopt;
  }
  child.key = key;
  return child;
}

// Walks from the master node one level at a time; "m" alone gives the master node. A level "44'"
// loses its mark and becomes 44 + 0x80000000.
std::optional<KeyNode> nodeAtPath(const QByteArray& seed, const QString& path) {
  QStringList levels = path.split(QLatin1Char('/'));
  if (levels.isEmpty() || levels.takeFirst() != QLatin1String("m")) return std::nullopt;
  std::optional<KeyNode> node = masterNode(seed);
  for (QString level : levels) {
    if (!node) return std::nullopt;
    quint32 offset = 0;
    if (level.endsWith(QLatin1Char('\'')) || level.endsWith(QLatin1Char('h'))) {
      offset = kHardened;
      level.chop(1);
    }
    bool ok = false;
    const quint32 index = level.toUInt(&ok);
    // Refusing numbers from kHardened up keeps the sum below within 32 bits and stops an unmarked
    // level from being hardened by its number alone.
    if (!ok || index >= kHardened) return std::nullopt;
    node = childNode(*node, index + offset);
  }
  return node;
}

std::optional<QByteArray> publicPoint(const QByteArray& key) {
  const auto point = pointOf(key);
  if (!point) return std::nullopt;
  // Drops the leading format byte of the 65-byte form; the address hash is taken over X and Y
  // alone.
  return point->full.mid(1);
}

QString checksummedAddress(const QString& address) {
  static const QRegularExpression kShape(QStringLiteral("^(0x)?[0-9a-fA-F]{40}$"));
  if (!kShape.match(address).hasMatch()) return {};
  const QString lower = address.right(40).toLower();
  const QByteArray hash =
      QCryptographicHash::hash(lower.toLatin1(), QCryptographicHash::Keccak_256).toHex();
  QString mixed = QStringLiteral("0x");
  for (int i = 0; i < lower.size(); ++i) {
    const QChar digit = lower[i];
    // The hash is lower-case hex text, where 'a' to 'f' sort after '9', so this tests for a hash
    // digit of 8 or more. An 'a' over hash digit 'c' becomes 'A', over '3' it stays 'a'; decimal
    // digits have no upper case and pass unchanged.
    mixed += hash[i] >= '8' ? digit.toUpper() : digit;
  }
  return mixed;
}

QString addressOfKey(const QByteArray& key) {
  const auto point = publicPoint(key);
  if (!point) return {};
  const QByteArray hash = QCryptographicHash::hash(*point, QCryptographicHash::Keccak_256);
  return checksummedAddress(QString::fromLatin1(hash.right(20).toHex()));
}

std::optional<WalletKeys> walletFromEntropy(const QByteArray& entropy) {
  const QString phrase = phraseFromEntropy(entropy);
  if (phrase.isEmpty()) return std::nullopt;
  const auto node = nodeAtPath(seedFromPhrase(phrase), QLatin1String(kAccountPath));
  if (!node) return std::nullopt;
  const QString address = addressOfKey(node->key);
  if (address.isEmpty()) return std::nullopt;
  return WalletKeys{phrase, QString::fromLatin1(node->key.toHex()), address};
}

QByteArray secureEntropy() {
  // The system generator reads the kernel's secure source.
  quint32 words[kEntropyBytes / 4];
  QRandomGenerator::system()->fillRange(words);
  // This constructor copies the bytes, so the result does not depend on the local array.
  QByteArray bytes(reinterpret_cast<const char*>(words), kEntropyBytes);
  std::fill(std::begin(words), std::end(words), 0u);
  return bytes;
}

}  // namespace mrv::wallet
