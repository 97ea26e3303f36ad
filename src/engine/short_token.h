#pragma once

#include <QString>

namespace mrv {

// A short, stable token of a text: the 32-bit FNV-1a hash of its trimmed UTF-8 bytes in lower-case
// base 36 (1 to 7 characters of 0-9 and a-z). The app's share links and the backend's share
// names are both built on it, so it lives where both deliverables reach it.
QString shortToken(const QString& text);

}  // namespace mrv
