#include "app/theme/fonts.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>

namespace mrv::fonts {
namespace {

// Compiled into the App library from assets/fonts (see assets/README.md).
const char* const kFontFiles[] = {
    ":/marovine/fonts/Poppins-Regular.ttf",
    ":/marovine/fonts/Poppins-Medium.ttf",
    ":/marovine/fonts/Poppins-SemiBold.ttf",
    ":/marovine/fonts/Poppins-Bold.ttf",
    ":/marovine/fonts/MaterialSymbolsOutlined.ttf",
    ":/marovine/fonts/MaterialSymbolsOutlined-Grade200.ttf",
};

struct LoadState {
  bool done = false;
  bool ok = false;
  QStringList families;
};

LoadState& state() {
  static LoadState s;
  return s;
}

}  // namespace

QStringList cjkFallbackFamilies() {
  return {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
          QStringLiteral("Noto Sans SC"), QStringLiteral("Droid Sans Fallback")};
}

QString iconFamily(int grade) {
  return QLatin1String(grade == 200 ? kIconGrade200Family : kIconFamily);
}

bool ensureLoaded() {
  LoadState& s = state();
  if (s.done) return s.ok;
  s.done = true;
  s.ok = true;
  for (const char* file : kFontFiles) {
    const int id = QFontDatabase::addApplicationFont(QLatin1String(file));
    if (id < 0) {
      qWarning().noquote() << "❌ Cannot load the font" << file;
      s.ok = false;
      continue;
    }
    for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
      if (!s.families.contains(family)) s.families.append(family);
    }
  }
  // Poppins has only Latin glyphs: texts in Chinese (and the other CJK languages) fall back to
  // these, in order, before the system's general fallback.
  QFont::insertSubstitutions(QLatin1String(kTextFamily), cjkFallbackFamilies());
  return s.ok;
}

QStringList loadedFamilies() {
  return state().families;
}

}  // namespace mrv::fonts
