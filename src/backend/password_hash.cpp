/*
 * Hashes and checks passwords and makes random tokens, codes and digests, all through libsodium.
 * Each public function calls ensureSodium first, so callers have no setup to do. Nothing but that
 * start-up result is shared between calls.
 */
#include "backend/password_hash.h"

#include <sodium.h>
#include <QByteArray>

#include "engine/error.h"

namespace mrv::backend {
namespace {
// Runs once per process, and a failure is remembered: each later call throws too. sodium_init
// gives 1 when already started, so only negative values are errors.
void ensureSodium() {
  static const int ready = sodium_init();
  if (ready < 0)
    throw Error(errc::kUnavailable, QStringLiteral("the crypto library could not start"));
}
}  // namespace

QString hashPassword(const QString& password, PasswordHashCost cost) {
  ensureSodium();
  const QByteArray utf8 = password.toUtf8();
  char out[crypto_pwhash_STRBYTES];
  const bool minimal = cost == PasswordHashCost::Minimal;
  const unsigned long long ops =
      minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  // Draws a new salt itself, so the same password gives another text each time.
  if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()), ops,
                        mem) != 0) {
    throw Error(errc::kUnavailable, QStringLiteral("not enough memory to hash a password"));
  }
  return QString::fromLatin1(out);
}

// Salt and cost come from the stored text, so hashes made at another cost still verify.
bool verifyPassword(const QString& password, const QString& hash) {
  ensureSodium();
  const QByteArray utf8 = password.toUtf8();
  const QByteArray stored = hash.toLatin1();
  return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                  static_cast<unsigned long long>(utf8.size())) == 0;
}

// Gives two characters per byte: 16 bytes become 32.
QString randomHex(int bytes) {
  ensureSodium();
  QByteArray raw(bytes, Qt::Uninitialized);
  randombytes_buf(raw.data(), static_cast<size_t>(raw.size()));
  return QString::fromLatin1(raw.toHex());
}

QString randomUid() {
  ensureSodium();
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr int kUidLength = 28;
  QString uid;
  uid.reserve(kUidLength);
  // The size less one leaves out the closing null, so 62 characters are drawn from evenly.
  for (int i = 0; i < kUidLength; ++i)
    uid.append(QLatin1Char(kAlphabet[randombytes_uniform(sizeof(kAlphabet) - 1)]));
  return uid;
}

// A text, since leading zeros count.
QString randomDigits(int count) {
  ensureSodium();
  QString digits;
  for (int i = 0; i < count; ++i)
    digits.append(QLatin1Char(static_cast<char>('0' + randombytes_uniform(10))));
  return digits;
}

QString sha256Hex(const QString& text) {
  ensureSodium();
  const QByteArray utf8 = text.toUtf8();
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(utf8.constData()),
                     static_cast<unsigned long long>(utf8.size()));
  return QString::fromLatin1(
      QByteArray(reinterpret_cast<const char*>(digest), sizeof(digest)).toHex());
}

}  // namespace mrv::backend
