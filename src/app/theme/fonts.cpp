#include "app/theme/fonts.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QResource>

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
    ":/marovine/fonts/MaterialDesignIcons-Zodiac.ttf",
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

// The files are compiled in uncompressed (src/app/CMakeLists.txt), so the font database can use
// the bytes where they lie in the library: only the pages of the tables and glyphs it reads
// become resident. Reading them as files would keep a heap copy of each (the icon font alone is
// 800 KB) for the life of the process. A compressed one still loads, through a copy.
int addFont(const QString& file) {
  const QResource resource(file);
  if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
    return QFontDatabase::addApplicationFontFromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(resource.data()), static_cast<qsizetype>(resource.size())));
  }
  return QFontDatabase::addApplicationFont(file);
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
    const int id = addFont(QLatin1String(file));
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
