/*
 * Compares the theme's colour roles, component colours and text styles with values written out
 * here, in the light and the dark scheme. Tests choose a scheme with applyMode on the fixture's
 * theme() and then read properties by name. One test draws a small QML scene as well, to show that
 * bindings follow a switch of scheme.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>

#include "app/look_and_feel_fixture.h"
#include "app/theme/color_scheme.h"
#include "app/theme/text_style.h"
#include "app/theme/theme.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// The name serves twice, as the property read from the theme and as the text given to
// ColorScheme::roleByName, so both must spell a role the same way. Colours are 0xAARRGGBB.
struct RoleCase {
  const char* role;
  QRgb light;
  QRgb dark;
};

// The scheme table, written out again so that a slip in either copy shows.
const RoleCase kRoles[] = {
    {"primary", 0xFF181C20, 0xFFF5F7FD},
    {"onPrimary", 0xFFF5F7FD, 0xFF141218},
    {"primaryContainer", 0xFFDEDEDE, 0xFF332D41},
    {"onPrimaryContainer", 0xFF4B4B4B, 0xFFE9DDFF},
    {"secondary", 0xFFCCC2DC, 0xFFCBC2DB},
    {"onSecondary", 0xFF332D41, 0xFF332D41},
    {"secondaryContainer", 0xFF4B4B4B, 0xFF4A4458},
    {"onSecondaryContainer", 0xFFDEDEDE, 0xFFE8DEF8},
    {"tertiary", 0xFFDEDEDE, 0xFF332D41},
    {"onTertiary", 0xFF6C2624, 0xFFEADDFF},
    {"tertiaryContainer", 0xFF6C2624, 0xFFEADDFF},
    {"onTertiaryContainer", 0xFFFFFFFF, 0xFF000000},
    {"tertiaryFixed", 0xFFEADDFF, 0xFFEADDFF},
    {"error", 0xFFDC362E, 0xFFFFB4AB},
    {"onError", 0xFFFFFFFF, 0xFF690005},
    {"surface", 0xFFF5F7FD, 0xFF141218},
    {"onSurface", 0xFF4B4B4B, 0xFFF5F7FD},
    {"surfaceDim", 0xFFDEDEDE, 0xFF141218},
    {"surfaceBright", 0xFFF5F7FD, 0xFF37393E},
    {"surfaceContainerLowest", 0xFFFFFFFF, 0xFF0F0D13},
    {"surfaceContainerLow", 0xFFF2F3F9, 0xFF1D1B20},
    {"surfaceContainer", 0xFFECEEF4, 0xFF211F24},
    {"surfaceContainerHigh", 0xFFE6E8EE, 0xFF2B2930},
    {"surfaceContainerHighest", 0xFFE6E0E9, 0xFF36343B},
    {"shadow", 0xFF000000, 0xFF000000},
    {"scrim", 0xFF000000, 0xFF000000},
    {"inverseSurface", 0xFF4B4B4B, 0xFFE6E1E6},
    {"onInverseSurface", 0xFFF5F7FD, 0xFF141218},
};

class ColorSchemeTest : public test::LookAndFeelTest {};

TEST_F(ColorSchemeTest, BothSchemesHaveEveryRole) {
  for (const auto mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    theme().applyMode(mode);
    const bool dark = mode == Theme::Mode::Dark;
    EXPECT_EQ(theme().isDark(), dark);
    for (const RoleCase& c : kRoles) {
      // Every role runs through the same few checks, so a failure needs the role and scheme in its
      // message to be traced to a row.
      SCOPED_TRACE(std::string(c.role) + (dark ? " dark" : " light"));
      // An unknown property name gives an invalid QVariant. The assert then ends the test with
      // that name, rather than letting an empty colour be compared.
      const QVariant value = theme().property(c.role);
      ASSERT_TRUE(value.isValid()) << "Theme has no property " << c.role;
      EXPECT_EQ(value.value<QColor>().rgba(), dark ? c.dark : c.light);
      // The second route to the same colour, past the theme and straight to the scheme. A theme
      // property wired to the wrong role fails above while this check still passes, which tells
      // the two mistakes apart.
      const auto role = ColorScheme::roleByName(QLatin1String(c.role));
      ASSERT_TRUE(role.has_value());
      EXPECT_TRUE(ColorScheme::isSetRole(*role));
      EXPECT_EQ((dark ? ColorScheme::dark() : ColorScheme::light()).color(*role).rgba(),
                dark ? c.dark : c.light);
    }
  }
  // Ties the table to the enum: a role added to the set ones without a row here makes the counts
  // differ.
  EXPECT_EQ(std::size(kRoles), size_t(kSetColorRoleCount));
}

TEST_F(ColorSchemeTest, UnsetRolesTakeWhatTheToolkitDerives) {
  // Each pair is an unset role and the role whose colour it must equal. In the light scheme
  // outline must be 0xFF4B4B4B, the value onSurface has in the table above.
  const std::pair<const char*, const char*> derived[] = {
      {"outline", "onSurface"},         {"onSurfaceVariant", "onSurface"},
      {"errorContainer", "error"},      {"onErrorContainer", "onError"},
      {"surfaceTint", "primary"},       {"inversePrimary", "onPrimary"},
      {"tertiaryFixedDim", "tertiary"},
  };
  for (const auto mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    theme().applyMode(mode);
    // Relies on the enum listing the set roles first, so that the unset ones run from
    // kSetColorRoleCount up to kColorRoleCount. This loop asks only for a valid colour; the pairs
    // below check which one.
    for (int i = kSetColorRoleCount; i < kColorRoleCount; ++i) {
      const QString name = ColorScheme::roleName(static_cast<ColorRole>(i));
      EXPECT_TRUE(theme().property(name.toLatin1()).value<QColor>().isValid())
          << name.toStdString();
    }
    for (const auto& [role, from] : derived) {
      EXPECT_EQ(theme().property(role).value<QColor>(), theme().property(from).value<QColor>())
          << role;
    }
  }
}

// The literals repeat rows of the role table. The navigation bar indicator, for example, has the
// inverseSurface value in both schemes: 0xFF4B4B4B in light and 0xFFE6E1E6 in dark.
TEST_F(ColorSchemeTest, ComponentSettingsFollowTheScheme) {
  theme().applyMode(Theme::Mode::Light);
  EXPECT_EQ(theme().property("cardColor").value<QColor>().rgba(), 0xFFDEDEDEu);
  EXPECT_EQ(theme().property("filledButtonBackground").value<QColor>().rgba(), 0xFF4B4B4Bu);
  EXPECT_EQ(theme().property("navigationBarIndicator").value<QColor>().rgba(), 0xFF4B4B4Bu);
  // Alpha loses precision when it is stored as a whole number: in eight bits 0.78 becomes 199/255,
  // about 0.7804. Hence a tolerance instead of equality.
  EXPECT_NEAR(theme().property("appBarBackground").value<QColor>().alphaF(), 0.78, 0.01);
  EXPECT_EQ(theme().property("navigationBarHeight").toReal(), 70);
  theme().applyMode(Theme::Mode::Dark);
  EXPECT_EQ(theme().property("cardColor").value<QColor>().rgba(), 0xFF332D41u);
  EXPECT_EQ(theme().property("elevatedButtonBackground").value<QColor>().rgba(), 0xFF211F24u);
  EXPECT_EQ(theme().property("chipIconColor").value<QColor>().rgba(), 0xFFE9DDFFu);
  EXPECT_EQ(theme().property("navigationBarIndicator").value<QColor>().rgba(), 0xFFE6E1E6u);
}

TEST_F(ColorSchemeTest, TheTypeScaleIsThePartsTable) {
  // Line height is an absolute height, not a multiple of the size. Two rows scale it from another
  // size: displaySmall gives 34 * 44 / 36, about 41.56, and labelSmall gives 9.5 * 16 / 11, about
  // 13.82.
  struct Style {
    const char* name;
    qreal size;
    int weight;
    qreal spacing;
    qreal lineHeight;
  };
  const Style styles[] = {
      {"displayLarge", 57, 400, -0.25, 64},
      {"displayMedium", 45, 400, 0, 52},
      {"displaySmall", 34, 500, 0, 34 * 44.0 / 36},
      {"headlineLarge", 32, 400, 0, 40},
      {"headlineMedium", 28, 500, 0, 36},
      {"headlineSmall", 24, 400, 0, 32},
      {"titleLarge", 22, 500, 0, 28},
      {"titleMedium", 16, 500, 0.15, 24},
      {"titleSmall", 14, 500, 0.1, 20},
      {"bodyLarge", 16, 400, 0.5, 24},
      {"bodyMedium", 14, 400, 0.25, 20},
      {"bodySmall", 12, 400, 0.4, 16},
      {"labelLarge", 14, 500, 0.1, 20},
      {"labelMedium", 12, 500, 0.5, 16},
      {"labelSmall", 9.5, 500, 0.5, 9.5 * 16 / 11},
  };
  for (const Style& s : styles) {
    SCOPED_TRACE(s.name);
    // The cast gives null when the property is missing or holds another type, so the assert has to
    // come before the reads below.
    auto* style = theme().property(s.name).value<TextStyle*>();
    ASSERT_NE(style, nullptr);
    EXPECT_DOUBLE_EQ(style->size(), s.size);
    EXPECT_EQ(style->weight(), s.weight);
    EXPECT_DOUBLE_EQ(style->letterSpacing(), s.spacing);
    EXPECT_NEAR(style->lineHeight(), s.lineHeight, 1e-9);
    EXPECT_EQ(style->font().family(), QStringLiteral("Poppins"));
    EXPECT_EQ(style->font().weight(), s.weight);
  }
}

TEST_F(ColorSchemeTest, BindingsReevaluateWhenTheSchemeSwitches) {
  test::QmlHarness harness(QSize(100, 100));
  // The chip has no position and so sits at the top left, 50 by 50. Pixel (10, 10) therefore reads
  // Theme.primary and pixel (80, 80) reads Theme.surface behind it.
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.surface
    Rectangle { objectName: "chip"; width: 50; height: 50; color: Theme.primary }
}
)")) << harness.errors().toStdString();
  theme().applyMode(Theme::Mode::Light);
  // New colours reach the window with the next frame, so a grab without this wait could still show
  // the old ones.
  ASSERT_TRUE(harness.waitForFrame());
  EXPECT_EQ(harness.grab().pixel(10, 10), 0xFF181C20u);
  EXPECT_EQ(harness.grab().pixel(80, 80), 0xFFF5F7FDu);
  theme().applyMode(Theme::Mode::Dark);
  ASSERT_TRUE(harness.waitForFrame());
  EXPECT_EQ(harness.grab().pixel(10, 10), 0xFFF5F7FDu);
  EXPECT_EQ(harness.grab().pixel(80, 80), 0xFF141218u);
}

TEST_F(ColorSchemeTest, LuminanceAndOpacityHelpers) {
  EXPECT_NEAR(Theme::luminance(Qt::white), 1.0, 1e-9);
  EXPECT_NEAR(Theme::luminance(Qt::black), 0.0, 1e-9);
  // A plain average of the channels, (3 + 169 + 244) / 3 / 255, is about 0.54 and would fail here;
  // the channels have to be weighted.
  EXPECT_LT(Theme::luminance(QColor::fromRgba(0xFF03A9F4)), 0.5);
  EXPECT_NEAR(Theme::withOpacity(QColor::fromRgba(0xFF4B4B4B), 0.72).alphaF(), 0.72, 0.005);
  EXPECT_EQ(Theme::icon(0xE86C), QString(QChar(0xE86C)));
  EXPECT_EQ(Theme::icon(0xF0000).size(), 2);  // outside the basic plane: a surrogate pair
}

}  // namespace
}  // namespace mrv
