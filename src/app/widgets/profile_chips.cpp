/*
 * Turns member data into what small profile chips show, and paints the pill of the role chip.
 * Three lookup functions find a row in a fixed table and fill a ProfileChip; the methods callable
 * from QML wrap them and flatten the result into a map, empty when nothing was found.
 * RolePillPicture does not use the tables: it gets colour and opacity as properties and repaints
 * when either is changed.
 */
#include "app/widgets/profile_chips.h"

#include <QLinearGradient>
#include <QPainter>
#include <array>
#include <cmath>

#include "app/i18n/translator.h"
#include "app/theme/fonts.h"

namespace mrv {

using models::InternalRole;

ProfileChip roleChip(InternalRole role) {
  struct Row {
    const char* emoji;
    const char* key;    // a translation key, or empty
    const char* fixed;  // the label when it is not translated
    QRgb color;
  };
  // By the roles' stored order.
  static const std::array<Row, 8> table = {{
      {"👤", "roleUser", "", 0xFF757575},
      {"💰", "", "Investor", 0xFF00BCD4},
      {"✏️", "roleContentCreator", "", 0xFFFF9800},
      {"🎧", "roleSupport", "", 0xFF9C27B0},
      {"🛡️", "roleModerator", "", 0xFF4CAF50},
      {"⚙️", "roleAdmin", "", 0xFF2196F3},
      {"👑", "roleSuperAdmin", "", 0xFFFFD700},
      {"🧪", "", "测试员", 0xFF009688},
  }};
  // The enum's number is the row index, so the table must follow the enum's order. at() throws for
  // a number outside 0 to 7 instead of reading past the table.
  const Row& row = table.at(static_cast<size_t>(role));
  // An empty key begins with its terminating zero, which picks the fixed label.
  const QString label = *row.key ? mrv::tr(QLatin1String(row.key)) : QString::fromUtf8(row.fixed);
  return {.emoji = QString::fromUtf8(row.emoji), .label = label.toUpper(), .color = row.color};
}

std::optional<ProfileChip> mbtiChip(const QString& mbti) {
  struct Group {
    std::array<const char*, 4> types;
    QRgb color;
  };
  static const std::array<Group, 4> groups = {{
      {{"ENFJ", "INFJ", "INFP", "ENFP"}, 0xFF004B2A},
      {{"INTJ", "INTP", "ENTJ", "ENTP"}, 0xFF0F2FC7},
      {{"ISTJ", "ESTJ", "ISTP", "ESTP"}, 0xFF6B2F63},
      {{"ISFJ", "ESFJ", "ISFP", "ESFP"}, 0xFFFFEB3B},
  }};
  // " enfp " becomes "ENFP" before the comparison, and this cleaned form is also the label.
  const QString type = mbti.trimmed().toUpper();
  for (const Group& group : groups) {
    for (const char* member : group.types) {
      if (type == QLatin1String(member)) return ProfileChip{.label = type, .color = group.color};
    }
  }
  return std::nullopt;
}

std::optional<ProfileChip> zodiacChip(const QString& sign) {
  struct Sign {
    const char* name;
    const char* key;
    int codePoint;  // Material Design Icons "zodiac-…"
    QRgb color;
  };
  static const std::array<Sign, 12> table = {{
      {"Aquarius", "constellations_aquarius", 0xF0A7D, 0xFF18EEEE},
      {"Pisces", "constellations_pisces", 0xF0A84, 0xFFE040FB},
      {"Aries", "constellations_aries", 0xF0A7E, 0xFFF44336},
      {"Taurus", "constellations_taurus", 0xF0A87, 0xFFE5BE1A},
      {"Gemini", "constellations_gemini", 0xF0A81, 0xFF1DE9B6},
      {"Cancer", "constellations_cancer", 0xF0A7F, 0xFFCFD8DC},
      {"Leo", "constellations_leo", 0xF0A82, 0xFFFFA000},
      {"Virgo", "constellations_virgo", 0xF0A88, 0xFF26A69A},
      {"Libra", "constellations_libra", 0xF0A83, 0xFF304FFE},
      {"Scorpio", "constellations_scorpio", 0xF0A86, 0xFF000000},
      {"Sagittarius", "constellations_sagittarius", 0xF0A85, 0xFF80D8FF},
      {"Capricorn", "constellations_capricorn", 0xF0A80, 0xFF616161},
  }};
  const QString name = sign.trimmed();
  for (const Sign& entry : table) {
    // There is no case folding here: "Leo" matches and "leo" gives no chip. The match is on the
    // English name, whereas the label is translated.
    if (name == QLatin1String(entry.name)) {
      return ProfileChip{.codePoint = entry.codePoint,
                         .iconFamily = QLatin1String(fonts::kZodiacIconFamily),
                         .label = mrv::tr(QLatin1String(entry.key)),
                         .color = entry.color};
    }
  }
  return std::nullopt;
}

namespace {
QVariantMap toMap(const std::optional<ProfileChip>& chip) {
  if (!chip) return {};
  return {{QStringLiteral("emoji"), chip->emoji},
          {QStringLiteral("codePoint"), chip->codePoint},
          {QStringLiteral("iconFamily"), chip->iconFamily},
          {QStringLiteral("label"), chip->label},
          {QStringLiteral("color"), chip->color}};
}
}  // namespace

RolePillPicture::RolePillPicture(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  connect(this, &RolePillPicture::lookChanged, this, [this] { update(); });
}

void RolePillPicture::paint(QPainter* painter) {
  const QRectF pill =
      boundingRect().adjusted(kShadowMargin, kShadowMargin, -kShadowMargin, -kShadowMargin);
  // An item 20 or less wide or high leaves no room for a pill between its two margins.
  if (pill.isEmpty()) return;
  // Half the height gives round ends, capped at 100: a height of 30 gives 15.
  const auto radiusOf = [](const QRectF& r) { return std::min(100.0, r.height() / 2); };
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  // The blur as nine layers, from 5 beyond the pill to 3 inside it, whose alphas add up to 0.3
  // where they all overlap.
  constexpr int kLayers = 9;
  constexpr qreal kOuter = 5;
  constexpr qreal kInner = 3;
  QColor layer = m_color;
  // Painted over one another, nine layers let 0.7 of the ground through if each lets through the
  // ninth root of 0.7, about 0.961. The alpha of one layer is thus about 0.039, and not 0.3 / 9.
  layer.setAlphaF(static_cast<float>(1 - std::pow(0.7, 1.0 / kLayers)));
  painter->setBrush(layer);
  for (int i = 0; i < kLayers; ++i) {
    // Runs evenly from 5 to -3: 5 for i = 0, 1 for i = 4 and -3 for i = 8. With the offset, the
    // lowest edge is 5 + 2 = 7 below the pill, inside the margin of 10.
    const qreal grow = kOuter - (kOuter + kInner) * i / (kLayers - 1);
    const QRectF r = pill.translated(0, 2).adjusted(-grow, -grow, grow, grow);
    painter->drawRoundedRect(r, radiusOf(r), radiusOf(r));
  }
  QLinearGradient fill(pill.topLeft(), pill.bottomRight());
  QColor from = m_color;
  from.setAlphaF(static_cast<float>(m_alpha));
  QColor to = m_color;
  to.setAlphaF(static_cast<float>(0.8 * m_alpha));
  fill.setColorAt(0, from);
  fill.setColorAt(1, to);
  painter->setBrush(fill);
  painter->drawRoundedRect(pill, radiusOf(pill), radiusOf(pill));
}

QVariantMap ProfileChips::role(const QString& role) {
  // indexOf() gives the name's position among the enum's values, below 0 if it is unknown; the
  // cast needs these positions to equal the enum's numbers.
  const int index = enumDescriptor(InternalRole{}).indexOf(role);
  return toMap(roleChip(index < 0 ? InternalRole::user : static_cast<InternalRole>(index)));
}

QVariantMap ProfileChips::mbti(const QString& mbti) {
  return toMap(mbtiChip(mbti));
}

QVariantMap ProfileChips::zodiac(const QString& sign) {
  return toMap(zodiacChip(sign));
}

}  // namespace mrv
