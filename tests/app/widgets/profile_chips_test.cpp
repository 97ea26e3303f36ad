#include <gtest/gtest.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQuickItem>
#include <QRawFont>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/theme/fonts.h"
#include "app/widgets/profile_chips.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using models::InternalRole;

class ProfileChipsTest : public test::LookAndFeelTest {
 protected:
  QQuickItem* load(const QByteArray& body) {
    harness.reset();
    harness = std::make_unique<test::QmlHarness>(QSize(300, 100));
    EXPECT_TRUE(harness->loadData("import QtQuick\nimport Marovine\nItem {\n" + body + "\n}\n"))
        << harness->errors().toStdString();
    return test::findItem(harness->root(), QStringLiteral("chip"));
  }
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(ProfileChipsTest, EachRoleHasItsEmojiUpperCaseLabelAndColour) {
  struct Case {
    InternalRole role;
    const char* emoji;
    const char* label;
    QRgb color;
  };
  const Case cases[] = {
      {InternalRole::user, "👤", "USER", 0xFF757575},
      {InternalRole::investor, "💰", "INVESTOR", 0xFF00BCD4},
      {InternalRole::contentCreator, "✏️", "CONTENT CREATOR", 0xFFFF9800},
      {InternalRole::support, "🎧", "SUPPORT", 0xFF9C27B0},
      {InternalRole::moderator, "🛡️", "MODERATOR", 0xFF4CAF50},
      {InternalRole::admin, "⚙️", "ADMIN", 0xFF2196F3},
      {InternalRole::superAdmin, "👑", "SUPER ADMIN", 0xFFFFD700},
      {InternalRole::tester, "🧪", "测试员", 0xFF009688},
  };
  for (const Case& c : cases) {
    const ProfileChip chip = roleChip(c.role);
    EXPECT_EQ(chip.emoji, QString::fromUtf8(c.emoji)) << c.label;
    EXPECT_EQ(chip.label, QString::fromUtf8(c.label));
    EXPECT_EQ(chip.color.rgba(), c.color) << c.label;
  }
  // The tester and investor labels are the same text in every language.
  for (const char* locale : {"zh_CN", "de_DE"}) {
    Translator::instance().locale().set(TranslationLocale::fromName(QString::fromLatin1(locale)));
    EXPECT_EQ(roleChip(InternalRole::tester).label, QString::fromUtf8("测试员")) << locale;
    EXPECT_EQ(roleChip(InternalRole::investor).label, QStringLiteral("INVESTOR")) << locale;
  }
  Translator::instance().locale().set(Translator::fallbackLocale());
  // Three of them carry the emoji variation selector.
  EXPECT_TRUE(roleChip(InternalRole::moderator).emoji.endsWith(QChar(0xFE0F)));

  // The view takes the role by its stored name; a name it does not know is a plain member.
  for (const auto& [name, label] :
       {std::pair{"tester", "测试员"}, std::pair{"investor", "INVESTOR"},
        std::pair{"nobody", "USER"}}) {
    load(QByteArray("RoleChip { objectName: \"chip\"; role: \"") + name + "\" }");
    EXPECT_EQ(test::findItem(harness->root(), QStringLiteral("roleChipLabel"))
                  ->property("text")
                  .toString(),
              QString::fromUtf8(label))
        << name;
  }
}

TEST_F(ProfileChipsTest, MbtiAndZodiacChipsShowOnlyValuesOfTheirTables) {
  struct Case {
    const char* element;
    const char* value;
    const char* label;  // nullptr: an empty box of size zero
    QRgb color;
  };
  const Case cases[] = {
      {"MBTIChip", " infp ", "INFP", 0xFF004B2A},
      {"MBTIChip", "ENTJ", "ENTJ", 0xFF0F2FC7},
      {"MBTIChip", "estp", "ESTP", 0xFF6B2F63},
      {"MBTIChip", "ISFJ", "ISFJ", 0xFFFFEB3B},
      {"MBTIChip", "ABCD", nullptr, 0},
      {"MBTIChip", "", nullptr, 0},
      {"ZodiacChip", "Leo", "Leo", 0xFFFFA000},
      {"ZodiacChip", " Scorpio ", "Scorpio", 0xFF000000},
      {"ZodiacChip", "leo", nullptr, 0},
      {"ZodiacChip", "LEO", nullptr, 0},
      {"ZodiacChip", "", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " \"" + c.value + "\"");
    QQuickItem* chip =
        load(QByteArray(c.element) + " { objectName: \"chip\"; " +
             (QByteArray(c.element) == "MBTIChip" ? "mbti" : "sign") + ": \"" + c.value + "\" }");
    ASSERT_NE(chip, nullptr);
    if (!c.label) {
      EXPECT_EQ(chip->implicitWidth(), 0);
      EXPECT_EQ(chip->implicitHeight(), 0);
      continue;
    }
    EXPECT_GT(chip->implicitWidth(), 0);
    EXPECT_EQ(test::findItem(chip, QStringLiteral("iconChipLabel"))->property("text").toString(),
              QString::fromLatin1(c.label));
    const QString face = QByteArray(c.element) == "MBTIChip" ? QStringLiteral("mbtiChipFace")
                                                             : QStringLiteral("zodiacChipFace");
    EXPECT_EQ(test::findItem(chip, face)->property("color").value<QColor>().rgba(), c.color);
  }
}

TEST_F(ProfileChipsTest, EverySignHasItsGlyphInTheShippedZodiacFont) {
  ASSERT_TRUE(fonts::ensureLoaded());
  QFont font(QLatin1String(fonts::kZodiacIconFamily));
  font.setPixelSize(14);
  const QRawFont zodiac = QRawFont::fromFont(font);
  ASSERT_EQ(zodiac.familyName(), QLatin1String(fonts::kZodiacIconFamily));
  QSet<int> glyphs;
  for (const char* sign : {"Aquarius", "Pisces", "Aries", "Taurus", "Gemini", "Cancer", "Leo",
                           "Virgo", "Libra", "Scorpio", "Sagittarius", "Capricorn"}) {
    const auto chip = zodiacChip(QLatin1String(sign));
    ASSERT_TRUE(chip) << sign;
    EXPECT_EQ(chip->label, QLatin1String(sign)) << "its English name in English";
    EXPECT_TRUE(zodiac.supportsCharacter(static_cast<uint>(chip->codePoint))) << sign;
    glyphs.insert(chip->codePoint);
  }
  EXPECT_EQ(glyphs.size(), 12) << "one glyph per sign";
}

// The pill's fill runs from the colour at the pulse's alpha (top-left) to 0.8 of it
// (bottom-right), over a shadow of the colour at 0.3 where the shadow is full.
TEST_F(ProfileChipsTest, TheRolePillsFillFadesAlongItsDiagonalAtThePulsesAlpha) {
  RolePillPicture pill;
  const qreal m = RolePillPicture::kShadowMargin;
  pill.setSize(QSizeF(120 + 2 * m, 28 + 2 * m));
  pill.setProperty("color", QColor(0xFF2196F3));
  for (const qreal alpha : {0.7, 1.0}) {
    pill.setProperty("alpha", alpha);
    QImage image(pill.size().toSize(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    pill.paint(&painter);
    painter.end();
    // Two points on the pill's middle line, near its two ends, where the shadow is full.
    const QPointF start(m, m), end(m + 120, m + 28);
    for (const QPointF p : {QPointF(m + 20, m + 14), QPointF(m + 100, m + 14)}) {
      const QPointF d = end - start;
      const qreal t = QPointF::dotProduct(p - start, d) / QPointF::dotProduct(d, d);
      const qreal fill = alpha * (1 - 0.2 * t);
      const qreal expected = fill + 0.3 * (1 - fill);
      const QColor pixel = image.pixelColor(p.toPoint());
      EXPECT_NEAR(pixel.alphaF(), expected, 0.02) << alpha << " at " << t;
      EXPECT_NEAR(pixel.blueF(), QColor(0xFF2196F3).blueF(), 0.02);
    }
    // Beyond the pill, only the shadow: fainter, and the offset puts more of it below.
    EXPECT_LT(image.pixelColor(QPoint(int(m + 60), int(m + 28 + 3))).alphaF(), 0.3);
    EXPECT_GT(image.pixelColor(QPoint(int(m + 60), int(m + 28 + 3))).alphaF(),
              image.pixelColor(QPoint(int(m + 60), int(m - 3))).alphaF());
  }
}

}  // namespace
}  // namespace mrv
