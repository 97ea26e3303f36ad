#include "app/theme/color_scheme.h"

namespace mrv {
namespace {

const char* const kRoleNames[] = {
#define MRV_ROLE_NAME(name) #name,
#define MRV_DERIVED_ROLE_NAME(name, from) #name,
    MRV_SET_COLOR_ROLES(MRV_ROLE_NAME) MRV_DERIVED_COLOR_ROLES(MRV_DERIVED_ROLE_NAME)
#undef MRV_ROLE_NAME
#undef MRV_DERIVED_ROLE_NAME
};
static_assert(std::size(kRoleNames) == kColorRoleCount);

// The two schemes, in the order of MRV_SET_COLOR_ROLES.
constexpr std::array<QRgb, kSetColorRoleCount> kLight = {
    0xFF181C20, 0xFFF5F7FD, 0xFFDEDEDE, 0xFF4B4B4B,  // primary, on primary, (on) primary container
    0xFFCCC2DC, 0xFF332D41, 0xFF4B4B4B, 0xFFDEDEDE,  // secondary ...
    0xFFDEDEDE, 0xFF6C2624, 0xFF6C2624, 0xFFFFFFFF, 0xFFEADDFF,  // tertiary ... tertiary fixed
    0xFFDC362E, 0xFFFFFFFF,                                      // error, on error
    0xFFF5F7FD, 0xFF4B4B4B, 0xFFDEDEDE, 0xFFF5F7FD,              // surface, on surface, dim, bright
    0xFFFFFFFF, 0xFFF2F3F9, 0xFFECEEF4, 0xFFE6E8EE, 0xFFE6E0E9,  // surface containers
    0xFF000000, 0xFF000000,                                      // shadow, scrim
    0xFF4B4B4B, 0xFFF5F7FD,                                      // inverse surface, on inverse
};
constexpr std::array<QRgb, kSetColorRoleCount> kDark = {
    0xFFF5F7FD, 0xFF141218, 0xFF332D41, 0xFFE9DDFF, 0xFFCBC2DB, 0xFF332D41, 0xFF4A4458,
    0xFFE8DEF8, 0xFF332D41, 0xFFEADDFF, 0xFFEADDFF, 0xFF000000, 0xFFEADDFF, 0xFFFFB4AB,
    0xFF690005, 0xFF141218, 0xFFF5F7FD, 0xFF141218, 0xFF37393E, 0xFF0F0D13, 0xFF1D1B20,
    0xFF211F24, 0xFF2B2930, 0xFF36343B, 0xFF000000, 0xFF000000, 0xFFE6E1E6, 0xFF141218,
};

// A table: several roles derive from the same one, so cases repeat on purpose.
// NOLINTBEGIN(bugprone-branch-clone)
ColorRole derivedFrom(ColorRole role) {
  switch (role) {
#define MRV_DERIVED_CASE(name, from) \
  case ColorRole::name:              \
    return ColorRole::from;
    MRV_DERIVED_COLOR_ROLES(MRV_DERIVED_CASE)
#undef MRV_DERIVED_CASE
    default:
      return role;
  }
}
// NOLINTEND(bugprone-branch-clone)

}  // namespace

const ColorScheme& ColorScheme::light() {
  static const ColorScheme scheme(false, kLight);
  return scheme;
}

const ColorScheme& ColorScheme::dark() {
  static const ColorScheme scheme(true, kDark);
  return scheme;
}

QColor ColorScheme::color(ColorRole role) const {
  const ColorRole source = isSetRole(role) ? role : derivedFrom(role);
  return QColor::fromRgba(m_values[static_cast<size_t>(source)]);
}

QString ColorScheme::roleName(ColorRole role) {
  return QLatin1String(kRoleNames[static_cast<int>(role)]);
}

std::optional<ColorRole> ColorScheme::roleByName(const QString& name) {
  for (int i = 0; i < kColorRoleCount; ++i) {
    if (name == QLatin1String(kRoleNames[i])) return static_cast<ColorRole>(i);
  }
  return std::nullopt;
}

}  // namespace mrv
