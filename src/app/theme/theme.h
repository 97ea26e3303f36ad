/*
 * Gives views and C++ code one object that answers questions of look at the moment they are asked.
 * isDark() resolves the mode and the system appearance, scheme() turns that into a ColorScheme,
 * and the colour getters look up a role in it or adapt one. No colour is cached, so correct
 * updates depend on the signals: a property whose value differs between the schemes has to notify
 * with schemeChanged, while CONSTANT suits values that stay the same. A new mode or a change at
 * the source reaches that signal through updateDark().
 */
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QString>
#include <memory>

#include "app/theme/color_scheme.h"

// Named only as pointer parameters of create(), so the declarations are enough here.
class QQmlEngine;
class QJSEngine;

namespace mrv {

// Only pointers to these two types appear below. Code that uses the members of a style or of the
// appearance has to include their own headers.
class SystemAppearance;
class TextStyle;

// The one Theme singleton of the views: every colour role of the current scheme,
// the type scale and the component settings. The applied mode (light, dark or follow the system)
// picks the scheme; ThemeModeLogic applies it, the system appearance feeds system mode. Every
// colour property notifies with schemeChanged, so bindings re-evaluate when the scheme switches.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

  Q_PROPERTY(Mode mode READ mode NOTIFY modeChanged)
  Q_PROPERTY(bool dark READ isDark NOTIFY schemeChanged)
  Q_PROPERTY(bool systemDark READ systemDark NOTIFY systemDarkChanged)
  // The desktop asks for reduced motion: what moves on its own (a slideshow's advance) stays.
  Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY reduceMotionChanged)
  Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
  Q_PROPERTY(QString iconFamily READ iconFamily CONSTANT)

  // Colour roles set by both schemes.
  Q_PROPERTY(QColor primary READ primary NOTIFY schemeChanged)
  Q_PROPERTY(QColor onPrimary READ onPrimary NOTIFY schemeChanged)
  Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor onPrimaryContainer READ onPrimaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor secondary READ secondary NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSecondary READ onSecondary NOTIFY schemeChanged)
  Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSecondaryContainer READ onSecondaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor tertiary READ tertiary NOTIFY schemeChanged)
  Q_PROPERTY(QColor onTertiary READ onTertiary NOTIFY schemeChanged)
  Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor onTertiaryContainer READ onTertiaryContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor tertiaryFixed READ tertiaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor error READ error NOTIFY schemeChanged)
  Q_PROPERTY(QColor onError READ onError NOTIFY schemeChanged)
  Q_PROPERTY(QColor surface READ surface NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSurface READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceDim READ surfaceDim NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceBright READ surfaceBright NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceContainerLowest READ surfaceContainerLowest NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceContainerLow READ surfaceContainerLow NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceContainer READ surfaceContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceContainerHigh READ surfaceContainerHigh NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceContainerHighest READ surfaceContainerHighest NOTIFY schemeChanged)
  Q_PROPERTY(QColor shadow READ shadow NOTIFY schemeChanged)
  Q_PROPERTY(QColor scrim READ scrim NOTIFY schemeChanged)
  Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor onInverseSurface READ onInverseSurface NOTIFY schemeChanged)
  // Roles the schemes leave unset, derived as the toolkit derives them.
  Q_PROPERTY(QColor outline READ outline NOTIFY schemeChanged)
  Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSurfaceVariant READ onSurfaceVariant NOTIFY schemeChanged)
  Q_PROPERTY(QColor errorContainer READ errorContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor onErrorContainer READ onErrorContainer NOTIFY schemeChanged)
  Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY schemeChanged)
  Q_PROPERTY(QColor inversePrimary READ inversePrimary NOTIFY schemeChanged)
  Q_PROPERTY(QColor primaryFixed READ primaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor primaryFixedDim READ primaryFixedDim NOTIFY schemeChanged)
  Q_PROPERTY(QColor onPrimaryFixed READ onPrimaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor onPrimaryFixedVariant READ onPrimaryFixedVariant NOTIFY schemeChanged)
  Q_PROPERTY(QColor secondaryFixed READ secondaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor secondaryFixedDim READ secondaryFixedDim NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSecondaryFixed READ onSecondaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor onSecondaryFixedVariant READ onSecondaryFixedVariant NOTIFY schemeChanged)
  Q_PROPERTY(QColor tertiaryFixedDim READ tertiaryFixedDim NOTIFY schemeChanged)
  Q_PROPERTY(QColor onTertiaryFixed READ onTertiaryFixed NOTIFY schemeChanged)
  Q_PROPERTY(QColor onTertiaryFixedVariant READ onTertiaryFixedVariant NOTIFY schemeChanged)

  // The type scale.
  Q_PROPERTY(mrv::TextStyle* displayLarge READ displayLarge CONSTANT)
  Q_PROPERTY(mrv::TextStyle* displayMedium READ displayMedium CONSTANT)
  Q_PROPERTY(mrv::TextStyle* displaySmall READ displaySmall CONSTANT)
  Q_PROPERTY(mrv::TextStyle* headlineLarge READ headlineLarge CONSTANT)
  Q_PROPERTY(mrv::TextStyle* headlineMedium READ headlineMedium CONSTANT)
  Q_PROPERTY(mrv::TextStyle* headlineSmall READ headlineSmall CONSTANT)
  Q_PROPERTY(mrv::TextStyle* titleLarge READ titleLarge CONSTANT)
  Q_PROPERTY(mrv::TextStyle* titleMedium READ titleMedium CONSTANT)
  Q_PROPERTY(mrv::TextStyle* titleSmall READ titleSmall CONSTANT)
  Q_PROPERTY(mrv::TextStyle* bodyLarge READ bodyLarge CONSTANT)
  Q_PROPERTY(mrv::TextStyle* bodyMedium READ bodyMedium CONSTANT)
  Q_PROPERTY(mrv::TextStyle* bodySmall READ bodySmall CONSTANT)
  Q_PROPERTY(mrv::TextStyle* labelLarge READ labelLarge CONSTANT)
  Q_PROPERTY(mrv::TextStyle* labelMedium READ labelMedium CONSTANT)
  Q_PROPERTY(mrv::TextStyle* labelSmall READ labelSmall CONSTANT)

  // Component settings (colours follow the scheme).
  Q_PROPERTY(QColor pageBackground READ surface NOTIFY schemeChanged)
  Q_PROPERTY(QColor appBarBackground READ appBarBackground NOTIFY schemeChanged)
  Q_PROPERTY(qreal appBarElevation READ zero CONSTANT)
  Q_PROPERTY(bool appBarCenterTitle READ no CONSTANT)
  Q_PROPERTY(QColor appBarIconColor READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(int iconWeight READ iconWeight CONSTANT)
  Q_PROPERTY(int iconOpticalSize READ iconOpticalSize CONSTANT)
  Q_PROPERTY(QColor iconColor READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(qreal textFieldRadius READ textFieldRadius CONSTANT)
  Q_PROPERTY(QColor textFieldBorder READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(qreal textFieldPaddingH READ textFieldPaddingH CONSTANT)
  Q_PROPERTY(qreal textFieldPaddingV READ textFieldPaddingV CONSTANT)
  Q_PROPERTY(QColor filledButtonBackground READ filledButtonBackground NOTIFY schemeChanged)
  Q_PROPERTY(QColor filledButtonForeground READ filledButtonForeground NOTIFY schemeChanged)
  Q_PROPERTY(QColor cardColor READ cardColor NOTIFY schemeChanged)
  Q_PROPERTY(QColor tabSelectedLabel READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor tabUnselectedLabel READ tabUnselectedLabel CONSTANT)
  Q_PROPERTY(qreal navigationBarHeight READ navigationBarHeight CONSTANT)
  Q_PROPERTY(QColor navigationBarBackground READ surface NOTIFY schemeChanged)
  Q_PROPERTY(qreal navigationBarElevation READ navigationBarElevation CONSTANT)
  Q_PROPERTY(QColor navigationBarShadow READ black CONSTANT)
  Q_PROPERTY(QColor navigationBarIndicator READ navigationBarIndicator NOTIFY schemeChanged)
  Q_PROPERTY(QColor navigationBarSelectedIcon READ surface NOTIFY schemeChanged)
  Q_PROPERTY(int navigationBarSelectedIconGrade READ navigationBarSelectedIconGrade CONSTANT)
  Q_PROPERTY(QColor navigationBarIcon READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor chipBackground READ cardColor NOTIFY schemeChanged)
  Q_PROPERTY(QColor chipDeleteIcon READ chipIconColor NOTIFY schemeChanged)
  Q_PROPERTY(QColor chipShadow READ chipShadow NOTIFY schemeChanged)
  Q_PROPERTY(qreal chipPadding READ chipPadding CONSTANT)
  Q_PROPERTY(qreal chipElevation READ chipElevation CONSTANT)
  Q_PROPERTY(qreal chipIconSize READ chipIconSize CONSTANT)
  Q_PROPERTY(QColor chipIconColor READ chipIconColor NOTIFY schemeChanged)
  Q_PROPERTY(QColor segmentedSelectedBackground READ primary NOTIFY schemeChanged)
  Q_PROPERTY(QColor segmentedSelectedForeground READ surface NOTIFY schemeChanged)
  Q_PROPERTY(QColor segmentedBackground READ surface NOTIFY schemeChanged)
  Q_PROPERTY(QColor segmentedForeground READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(qreal segmentedIconSize READ segmentedIconSize CONSTANT)
  Q_PROPERTY(QColor segmentedBorder READ segmentedBorder CONSTANT)
  Q_PROPERTY(qreal sliderTrackHeight READ sliderTrackHeight CONSTANT)
  Q_PROPERTY(QColor sliderActiveTrack READ primary NOTIFY schemeChanged)
  Q_PROPERTY(QColor sliderThumb READ primary NOTIFY schemeChanged)
  Q_PROPERTY(QColor sliderInactiveTrack READ sliderInactiveTrack NOTIFY schemeChanged)
  Q_PROPERTY(QColor switchTrackSelected READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor switchTrack READ transparent CONSTANT)
  Q_PROPERTY(QColor switchOutlineSelected READ transparent CONSTANT)
  Q_PROPERTY(QColor switchOutlineDisabled READ switchOutlineDisabled NOTIFY schemeChanged)
  Q_PROPERTY(QColor switchOutline READ onSurface NOTIFY schemeChanged)
  Q_PROPERTY(QColor elevatedButtonBackground READ elevatedButtonBackground NOTIFY schemeChanged)
  Q_PROPERTY(bool bottomSheetDragHandle READ yes CONSTANT)
  Q_PROPERTY(qreal dividerSpace READ dividerSpace CONSTANT)

 public:
  // System defers to the appearance source; Light and Dark override it whatever the desktop says.
  enum class Mode { System, Light, Dark };
  // Registers the enum with the meta-object system, which lets QML use its names with the mode
  // property.
  Q_ENUM(Mode)

  // Without a source (null) the system appearance reads as light. Not default-constructible, so
  // that QML takes the one instance from create().
  explicit Theme(std::unique_ptr<SystemAppearance> appearance);
  // Defined in theme.cpp, where SystemAppearance is a complete type; the unique_ptr member could
  // not delete it from this header.
  ~Theme() override;

  // The process's theme, kept in the service registry (created there with the desktop's
  // appearance source at the first call). Tests put their own first.
  static Theme& instance();
  // QML's singleton factory: instance(); also loads the fonts, as the first view needs them.
  static Theme* create(QQmlEngine* engine, QJSEngine* script);

  // The mode as applied, which may be System; use isDark() for the light or dark it results in.
  Mode mode() const { return m_mode; }
  // Switches the scheme at once when the result differs (ThemeModeLogic's "apply").
  void applyMode(Mode mode);
  // The resolved result that the schemes hang on. With mode Light it is false even on a dark
  // desktop; only in mode System does it follow systemDark().
  bool isDark() const;
  // What the desktop asks for, whatever the mode. It is read from the source on each call, so it
  // can differ from isDark() while Light or Dark is applied.
  bool systemDark() const;
  // Independent of the mode and the scheme; it passes on the source's present answer.
  bool reduceMotion() const;
  // Chosen anew on each call, so a getter called from a schemeChanged handler already reads the
  // new scheme. Code that keeps the reference across a switch goes on reading the old one.
  const ColorScheme& scheme() const {
    return isDark() ? ColorScheme::dark() : ColorScheme::light();
  }
  // The common path of the generated role getters below, and the way for C++ code to look up a
  // role held in a variable.
  QColor color(ColorRole role) const { return scheme().color(role); }
  // Lends the source without giving it away: the pointer is valid as long as the theme lives, and
  // it is not null because the constructor replaces a missing source.
  SystemAppearance* appearance() const { return m_appearance.get(); }

  QString fontFamily() const;
  QString iconFamily() const;
  // The family that draws icons at `grade` (0, or 200 for the navigation bar's selected icons).
  Q_INVOKABLE static QString iconFamilyOfGrade(int grade);
  // The text of one Material Symbols glyph, for a Text in iconFamily.
  Q_INVOKABLE static QString icon(int codePoint);
  // The colour with its alpha multiplied by `opacity`.
  Q_INVOKABLE static QColor withOpacity(const QColor& color, qreal opacity);
  // Relative luminance (WCAG), 0 for black to 1 for white.
  Q_INVOKABLE static qreal luminance(const QColor& color);
  // The letter spacing to draw `text` with in a style of `spacing`: none for a text with
  // right-to-left letters, since spaced Arabic letters no longer join.
  Q_INVOKABLE static qreal letterSpacingFor(qreal spacing, const QString& text);
  // The first character a reader sees in `text` (a whole emoji, a letter with its marks),
  // upper-cased, for an avatar's initial; empty for an empty text.
  Q_INVOKABLE static QString initialOf(const QString& text);

// Writes one getter per role. For primary it becomes QColor primary() const { return
// color(ColorRole::primary); }, so a role's name must be the same in the list, in ColorRole and in
// the READ part of its property.
#define MRV_THEME_GETTER(name)     \
  QColor name() const {            \
    return color(ColorRole::name); \
  }
// The derived list passes two arguments per role. The getter needs only the first, because it asks
// the scheme for a derived role by name just as for a set one.
#define MRV_THEME_DERIVED_GETTER(name, from) MRV_THEME_GETTER(name)
  // A role added to a list gains its C++ getter here, but QML sees it only once a Q_PROPERTY above
  // names it as well.
  MRV_SET_COLOR_ROLES(MRV_THEME_GETTER)
  MRV_DERIVED_COLOR_ROLES(MRV_THEME_DERIVED_GETTER)
#undef MRV_THEME_GETTER
#undef MRV_THEME_DERIVED_GETTER

  TextStyle* displayLarge() const {
    // The index is the row in kTypeScale of theme.cpp, counted from 0. Moving or inserting a row
    // there gives this and the following getters another style without a compile error, so table
    // and getters must change together.
    return m_styles[0];
  }
  TextStyle* displayMedium() const {
    return m_styles[1];
  }
  TextStyle* displaySmall() const {
    return m_styles[2];
  }
  TextStyle* headlineLarge() const {
    return m_styles[3];
  }
  TextStyle* headlineMedium() const {
    return m_styles[4];
  }
  TextStyle* headlineSmall() const {
    return m_styles[5];
  }
  TextStyle* titleLarge() const {
    // Row 6, for example, is titleLarge at 22 pixels with medium weight and a line height of 22 *
    // (28 / 22) = 28.
    return m_styles[6];
  }
  TextStyle* titleMedium() const {
    return m_styles[7];
  }
  TextStyle* titleSmall() const {
    return m_styles[8];
  }
  TextStyle* bodyLarge() const {
    return m_styles[9];
  }
  TextStyle* bodyMedium() const {
    return m_styles[10];
  }
  TextStyle* bodySmall() const {
    return m_styles[11];
  }
  TextStyle* labelLarge() const {
    return m_styles[12];
  }
  TextStyle* labelMedium() const {
    return m_styles[13];
  }
  TextStyle* labelSmall() const {
    // The last index of the fifteen. This is the one style with a fractional size, 9.5, so its
    // font is set in points instead of pixels.
    return m_styles[14];
  }
  // All styles in the order of the getters above, for code that walks the whole scale. The theme
  // owns the objects, so callers must not delete them.
  const std::array<TextStyle*, 15>& textStyles() const {
    return m_styles;
  }

  // The page's surface colour at 78 % of its alpha, so content behind the bar shows through.
  QColor appBarBackground() const;
  // Must be used with filledButtonForeground(): both switch between a fixed light-theme colour and
  // a role on the same test, so each pair belongs together.
  QColor filledButtonBackground() const;
  QColor filledButtonForeground() const;
  // Also serves as the chip background, so a change here recolours chips too.
  QColor cardColor() const;
  // Built from a fixed grey in both schemes, which is why its property can be CONSTANT. If it came
  // to depend on isDark(), the property would need schemeChanged, or bindings would keep their
  // first value.
  QColor tabUnselectedLabel() const;
  QColor navigationBarIndicator() const;
  QColor chipShadow() const;
  // Read by two properties, the chip's icon and its delete icon, which therefore cannot differ.
  QColor chipIconColor() const;
  // Like tabUnselectedLabel(), the same in both schemes and exposed as CONSTANT.
  QColor segmentedBorder() const;
  // Half-transparent onSurface. It follows the scheme through that role and so needs
  // schemeChanged, although it never tests isDark() itself.
  QColor sliderInactiveTrack() const;
  QColor switchOutlineDisabled() const;
  QColor elevatedButtonBackground() const;
  // These measures are the same in both schemes, so their properties are CONSTANT and need no
  // signal. Being static, they can also be used from C++ without a theme; the property system
  // calls them through the object all the same.
  static constexpr int iconWeight() {
    return 300;
  }
  static constexpr int iconOpticalSize() {
    return 24;
  }
  static constexpr qreal textFieldRadius() {
    return 2;
  }
  static constexpr qreal textFieldPaddingH() {
    return 20;
  }
  static constexpr qreal textFieldPaddingV() {
    return 16;
  }
  static constexpr qreal navigationBarHeight() {
    return 70;
  }
  static constexpr qreal navigationBarElevation() {
    return 4;
  }
  // A grade to pass to iconFamilyOfGrade(), which takes it as one of its two known values.
  static constexpr int navigationBarSelectedIconGrade() {
    return 200;
  }
  static constexpr qreal chipPadding() {
    return 8;
  }
  static constexpr qreal chipElevation() {
    return 10;
  }
  static constexpr qreal chipIconSize() {
    return 12;
  }
  static constexpr qreal segmentedIconSize() {
    return 24;
  }
  static constexpr qreal sliderTrackHeight() {
    return 1;
  }
  static constexpr qreal dividerSpace() {
    return 1;
  }

 signals:
  // Sent after the new mode is stored and before schemeChanged, so a handler that reads dark
  // already gets the new result.
  void modeChanged();
  // From applyMode() it comes only when the light or dark result flips: going from System to Dark
  // on a dark desktop sends modeChanged alone.
  void schemeChanged();
  // Passed on from the source in any mode, also when a fixed Light or Dark keeps the scheme as it
  // is.
  void systemDarkChanged();
  // Relays the source's signal without its value; a receiver reads reduceMotion() instead.
  void reduceMotionChanged();

 private:
  // This and the next four give a fixed value to properties, which need a function to read. They
  // can be private because the generated property code belongs to the class.
  static constexpr qreal zero() {
    return 0;
  }
  static constexpr bool no() {
    return false;
  }
  static constexpr bool yes() {
    return true;
  }
  static QColor black() {
    return QColor(Qt::black);
  }
  // Black with alpha 0, so it draws nothing; the selected switch's outline and the unselected
  // track use it.
  static QColor transparent() {
    return QColor(Qt::transparent);
  }
  // Expects the result from before the change and must be called after it, since it compares the
  // argument with the present isDark() and emits schemeChanged on a difference.
  void updateDark(bool wasDark);

  // Not null once constructed, which systemDark() and reduceMotion() rely on when they use it
  // without a check.
  std::unique_ptr<SystemAppearance> m_appearance;
  // Follows the desktop until applyMode() is called; applying System first therefore changes
  // nothing and emits nothing.
  Mode m_mode = Mode::System;
  // Plain pointers to children of this object, filled once in the constructor and not replaced
  // later, as the CONSTANT style properties require.
  std::array<TextStyle*, 15> m_styles{};
};

}  // namespace mrv
