#pragma once

#include <QString>

namespace mrv {

// The full-address rule of the address fields (sign-in, register, reset): the value as typed.
bool isFullEmailAddress(const QString& value);
// The looser rule that only decides whether the sign-in form looks complete: trimmed, and at most
// four characters after the last dot.
bool looksLikeReadyEmail(const QString& value);

}  // namespace mrv
