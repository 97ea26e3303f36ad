/*
 * Folds the text's bytes into a 32-bit hash, relying on unsigned wrap-around.
 */
#include "engine/short_token.h"

namespace mrv {

QString shortToken(const QString& text) {
  constexpr quint32 kOffsetBasis = 2166136261u;
  constexpr quint32 kPrime = 16777619u;
  quint32 hash = kOffsetBasis;
  for (const char byte : text.trimmed().toUtf8()) {
    // The cast keeps a byte such as 0xC3 at 195; a signed char would extend its sign into the
    // upper bits and change the token.
    hash ^= static_cast<quint8>(byte);
    hash *= kPrime;
  }
  return QString::number(hash, 36);
}

}  // namespace mrv
