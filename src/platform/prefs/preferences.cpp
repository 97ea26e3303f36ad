/*
 * Reads a preference as a double, widening a stored whole number, which beyond 2^53 in size may
 * come back rounded.
 */
#include "platform/prefs/preferences.h"

namespace mrv::platform {

std::optional<double> Preferences::getDouble(const QString& key) const {
  const auto stored = value(key);
  if (!stored) return std::nullopt;
  if (const auto* d = std::get_if<double>(&*stored)) return *d;
  if (const auto* i = std::get_if<qint64>(&*stored)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace mrv::platform
