#pragma once

#include <QString>
#include <QStringList>

namespace mrv::fonts {

inline constexpr auto kTextFamily = "Poppins";
inline constexpr auto kIconFamily = "Material Symbols Outlined";
// The same icons at grade 200 (heavier strokes at the same weight), a family of its own since a
// static instance holds one grade.
inline constexpr auto kIconGrade200Family = "Material Symbols Outlined Grade 200";
// The twelve zodiac-sign glyphs of Material Design Icons (the profile's zodiac chip), by code
// point.
inline constexpr auto kZodiacIconFamily = "Material Design Icons";
// The family that draws icons at `grade`: the shipped instances are grades 0 and 200, and any
// other grade is drawn with grade 0.
QString iconFamily(int grade);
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
