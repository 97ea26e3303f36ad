#pragma once

#include <QString>
#include <optional>

namespace mrv::platform {

// The two-letter country code (upper case) that a text names: a code itself, or a country's name
// or common short form in English, its own language or Chinese, standing in the text as whole
// words (anywhere, for scripts written without blanks); the longest name found wins. None when no
// country is named. The app's venues and members and the backend's steps read countries alike.
std::optional<QString> isoFromCountryHint(const QString& hint);

}  // namespace mrv::platform
