#pragma once

#include <QColor>
#include <QString>
#include <array>
#include <optional>

namespace mrv {

// The colour roles of the theme. The first block is set by both schemes; the second block is
// left unset by the design and derived from the set roles as the toolkit derives an unset
// role (outline and on-surface variant from on surface, error container from error, ...).
// clang-format off
#define MRV_SET_COLOR_ROLES(X)                                                                \
  X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer)                           \
  X(secondary) X(onSecondary) X(secondaryContainer) X(onSecondaryContainer)                   \
  X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer) X(tertiaryFixed)      \
  X(error) X(onError) X(surface) X(onSurface) X(surfaceDim) X(surfaceBright)                  \
  X(surfaceContainerLowest) X(surfaceContainerLow) X(surfaceContainer)                        \
  X(surfaceContainerHigh) X(surfaceContainerHighest) X(shadow) X(scrim) X(inverseSurface)     \
  X(onInverseSurface)

#define MRV_DERIVED_COLOR_ROLES(X)                                                            \
  X(outline, onSurface) X(outlineVariant, onSurface) X(onSurfaceVariant, onSurface)           \
  X(errorContainer, error) X(onErrorContainer, onError) X(surfaceTint, primary)               \
  X(inversePrimary, onPrimary) X(primaryFixed, primary) X(primaryFixedDim, primary)           \
  X(onPrimaryFixed, onPrimary) X(onPrimaryFixedVariant, onPrimary)                            \
  X(secondaryFixed, secondary) X(secondaryFixedDim, secondary)                                \
  X(onSecondaryFixed, onSecondary) X(onSecondaryFixedVariant, onSecondary)                    \
  X(tertiaryFixedDim, tertiary) X(onTertiaryFixed, onTertiary)                                \
  X(onTertiaryFixedVariant, onTertiary)
// clang-format on

enum class ColorRole {
#define MRV_ROLE_ENUM(name) name,
#define MRV_DERIVED_ROLE_ENUM(name, from) name,
  MRV_SET_COLOR_ROLES(MRV_ROLE_ENUM) MRV_DERIVED_COLOR_ROLES(MRV_DERIVED_ROLE_ENUM)
#undef MRV_ROLE_ENUM
#undef MRV_DERIVED_ROLE_ENUM
};

inline constexpr int kSetColorRoleCount = 28;
inline constexpr int kColorRoleCount = kSetColorRoleCount + 18;

// One of the two fixed colour schemes.
class ColorScheme {
 public:
  static const ColorScheme& light();
  static const ColorScheme& dark();

  bool isDark() const { return m_dark; }
  QColor color(ColorRole role) const;
  // Whether the schemes set the role (false: derived from another role).
  static bool isSetRole(ColorRole role) { return static_cast<int>(role) < kSetColorRoleCount; }
  // The role's name as the QML property of Theme spells it ("surfaceContainerLow").
  static QString roleName(ColorRole role);
  static std::optional<ColorRole> roleByName(const QString& name);

 private:
  ColorScheme(bool dark, const std::array<QRgb, kSetColorRoleCount>& values)
      : m_dark(dark), m_values(values) {}

  bool m_dark;
  std::array<QRgb, kSetColorRoleCount> m_values;
};

}  // namespace mrv
