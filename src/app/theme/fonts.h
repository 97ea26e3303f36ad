#pragma once

#include <QString>
#include <QStringList>

namespace mrv::fonts {

inline constexpr auto kTextFamily = "Poppins";
inline constexpr auto kIconFamily = "Material Symbols Outlined";
// Families that draw what Poppins has no glyph for, the fixed Chinese texts above all. They come
// from the system (scripts/install-deps installs WenQuanYi Micro Hei), not from assets/.
QStringList cjkFallbackFamilies();

// Adds the shipped font files (compiled into the App library) to the application's font
// database and sets the CJK fallbacks, once per process; later calls return the first result.
// Needs a QGuiApplication.
bool ensureLoaded();

// The families the shipped files registered, for diagnostics and tests.
QStringList loadedFamilies();

}  // namespace mrv::fonts
