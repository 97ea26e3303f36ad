/*
 * Resolves the applied mode and the desktop's appearance into light or dark and tells bindings
 * when that result flips. The constructor builds the text styles from a table and wires the
 * source's signals; applyMode() and the source's darkChanged both hand the earlier result to
 * updateDark(), which compares it with the present one. The component colours are worked out on
 * each call from a role, a literal or isDark().
 */
#include "app/theme/theme.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <algorithm>
#include <cmath>

#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/text_style.h"
#include "app/utils/graphemes.h"
#include "engine/service_registry.h"

namespace mrv {
namespace {

// One row of the type scale. The ratio times the size gives the line height in pixels: for
// displayLarge, 57 * (64 / 57) = 64.
struct StyleEntry {
  const char* name;
  qreal size;
  int weight;
  qreal letterSpacing;
  qreal lineHeightRatio;
};

constexpr int kRegular = 400;
constexpr int kMedium = 500;

// The type scale: Material 3's in Poppins, with display small at 34 and medium, headline medium
// and title large medium, and label small at 9.5.
constexpr StyleEntry kTypeScale[] = {
    {"displayLarge", 57, kRegular, -0.25, 64.0 / 57}, {"displayMedium", 45, kRegular, 0, 52.0 / 45},
    {"displaySmall", 34, kMedium, 0, 44.0 / 36},      {"headlineLarge", 32, kRegular, 0, 1.25},
    {"headlineMedium", 28, kMedium, 0, 36.0 / 28},    {"headlineSmall", 24, kRegular, 0, 32.0 / 24},
    {"titleLarge", 22, kMedium, 0, 28.0 / 22},        {"titleMedium", 16, kMedium, 0.15, 1.5},
    {"titleSmall", 14, kMedium, 0.1, 20.0 / 14},      {"bodyLarge", 16, kRegular, 0.5, 1.5},
    {"bodyMedium", 14, kRegular, 0.25, 20.0 / 14},    {"bodySmall", 12, kRegular, 0.4, 16.0 / 12},
    {"labelLarge", 14, kMedium, 0.1, 20.0 / 14},      {"labelMedium", 12, kMedium, 0.5, 16.0 / 12},
    {"labelSmall", 9.5, kMedium, 0.5, 16.0 / 11},
};
// Matches the length of m_styles, which the constructor uses to index this table. It checks the
// count only, not the order the getters rely on.
static_assert(std::size(kTypeScale) == 15);

// Both literals need their alpha byte (0xFF in front), because fromRgba() reads it; without it the
// colour would be fully transparent.
QColor pick(bool dark, QRgb light, QRgb darkValue) {
  return QColor::fromRgba(dark ? darkValue : light);
}

}  // namespace

Theme::Theme(std::unique_ptr<SystemAppearance> appearance)
    : m_appearance(appearance ? std::move(appearance) : std::make_unique<FixedAppearance>(false)) {
  for (size_t i = 0; i < m_styles.size(); ++i) {
    const StyleEntry& entry = kTypeScale[i];
    // The theme is the parent and deletes the styles, so m_styles holds plain pointers.
    m_styles[i] = new TextStyle(QLatin1String(entry.name), entry.size, entry.weight,
                                entry.letterSpacing, entry.lineHeightRatio, this);
  }
  connect(m_appearance.get(), &SystemAppearance::darkChanged, this, [this](bool nowDark) {
    // The source has already changed when it signals, so in system mode isDark() would give the
    // new result; the old one is the opposite of nowDark. In a fixed mode the source has no
    // influence, and updateDark() then finds no difference.
    const bool wasDark = m_mode == Mode::System ? !nowDark : isDark();
    emit systemDarkChanged();
    updateDark(wasDark);
  });
  connect(m_appearance.get(), &SystemAppearance::reducedMotionChanged, this,
          &Theme::reduceMotionChanged);
}

Theme::~Theme() = default;

Theme& Theme::instance() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (Theme* theme = registry.tryFind<Theme>()) return *theme;
  return registry.put(std::make_shared<Theme>(SystemAppearance::createDefault()),
                      PutOptions{.permanent = true});
}

Theme* Theme::create(QQmlEngine*, QJSEngine*) {
  fonts::ensureLoaded();
  Theme* theme = &instance();
  // QML would otherwise take ownership of the object a singleton factory returns and delete it
  // with the engine, while the registry still holds it.
  QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
  return theme;
}

void Theme::applyMode(Mode mode) {
  if (m_mode == mode) return;
  // Must be read before m_mode changes, or updateDark() would compare the new result with itself.
  const bool wasDark = isDark();
  m_mode = mode;
  emit modeChanged();
  updateDark(wasDark);
}

bool Theme::systemDark() const {
  return m_appearance->isDark();
}

bool Theme::reduceMotion() const {
  return m_appearance->reducedMotion();
}

bool Theme::isDark() const {
  switch (m_mode) {
    case Mode::Light:
      return false;
    case Mode::Dark:
      return true;
    case Mode::System:
      break;
  }
  return systemDark();
}

void Theme::updateDark(bool wasDark) {
  if (isDark() != wasDark) emit schemeChanged();
}

QString Theme::fontFamily() const {
  return QLatin1String(fonts::kTextFamily);
}
QString Theme::iconFamily() const {
  return QLatin1String(fonts::kIconFamily);
}

QString Theme::iconFamilyOfGrade(int grade) {
  return fonts::iconFamily(grade);
}

QString Theme::icon(int codePoint) {
  const char32_t cp = static_cast<char32_t>(codePoint);
  return QString::fromUcs4(&cp, 1);
}

QColor Theme::withOpacity(const QColor& color, qreal opacity) {
  QColor result = color;
  // Scales the alpha the colour already has: 0.5 at opacity 0.5 gives 0.25. The clamp keeps an
  // opacity above 1 or below 0 within range.
  result.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
  return result;
}

qreal Theme::letterSpacingFor(qreal spacing, const QString& text) {
  if (spacing == 0) return spacing;
  for (const char32_t c : text.toUcs4()) {
    const QChar::Direction direction = QChar::direction(c);
    // One such letter anywhere is enough, so mixed Latin and Arabic text is drawn unspaced
    // throughout.
    if (direction == QChar::DirR || direction == QChar::DirAL) return 0;
  }
  return spacing;
}

QString Theme::initialOf(const QString& text) {
  // Trimming first keeps a leading space from becoming the initial.
  return leadingGraphemes(text.trimmed(), 1).toUpper();
}

qreal Theme::luminance(const QColor& color) {
  const auto channel = [](qreal c) {
    // Undoes the sRGB curve before weighting. White gives 1 in each channel, and the weights add
    // up to 1; alpha plays no part.
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
         0.0722 * channel(color.blueF());
}

QColor Theme::appBarBackground() const {
  return withOpacity(surface(), 0.78);
}
// The dark theme keeps the toolkit's default filled button: primary on on-primary.
QColor Theme::filledButtonBackground() const {
  return isDark() ? primary() : QColor::fromRgba(0xFF4B4B4B);
}
QColor Theme::filledButtonForeground() const {
  return isDark() ? onPrimary() : QColor::fromRgba(0xFFF5F7FD);
}
QColor Theme::cardColor() const {
  return pick(isDark(), 0xFFDEDEDE, 0xFF332D41);
}
QColor Theme::tabUnselectedLabel() const {
  return withOpacity(QColor::fromRgba(0xFF4B4B4B), 0.72);
}
QColor Theme::navigationBarIndicator() const {
  return pick(isDark(), 0xFF4B4B4B, 0xFFE6E1E6);
}
QColor Theme::chipShadow() const {
  return pick(isDark(), 0xFF4B4B4B, 0xFFF5F7FD);
}
QColor Theme::chipIconColor() const {
  return pick(isDark(), 0xFF4B4B4B, 0xFFE9DDFF);
}
QColor Theme::segmentedBorder() const {
  return withOpacity(QColor::fromRgba(0xFF4B4B4B), 0.5);
}
QColor Theme::sliderInactiveTrack() const {
  return withOpacity(onSurface(), 0.5);
}
QColor Theme::switchOutlineDisabled() const {
  return withOpacity(onSurface(), 0.38);
}
QColor Theme::elevatedButtonBackground() const {
  return pick(isDark(), 0xFFF5F7FD, 0xFF211F24);
}

}  // namespace mrv
