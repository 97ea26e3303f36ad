#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

#include "app/look_and_feel_fixture.h"
#include "app/widgets/dashed_circle_painter.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class SharedElementsTest : public test::LookAndFeelTest {
 protected:
  QQuickItem* load(const QByteArray& body, QSize size = QSize(430, 300)) {
    harness.reset();  // one engine at a time, as in the app
    harness = std::make_unique<test::QmlHarness>(size);
    const QByteArray qml =
        "import QtQuick\nimport Marovine\nRectangle {\n color: Theme.pageBackground\n" + body +
        "\n}\n";
    EXPECT_TRUE(harness->loadData(qml)) << harness->errors().toStdString();
    return harness->root();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  void TearDown() override {
    harness.reset();  // before the theme the views bind to goes away
    LookAndFeelTest::TearDown();
  }

  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(SharedElementsTest, IconChipTextIsDarkGreyOnLightColoursAndWhiteOtherwise) {
  struct Case {
    const char* color;
    QRgb text;
  };
  const Case cases[] = {
      {"#FFFFFFFF", 0xFF1D1D1D}, {"#FFFFEB3B", 0xFF1D1D1D}, {"#FFDEDEDE", 0xFF1D1D1D},
      {"#FF03A9F4", 0xFFFFFFFF}, {"#FFF50057", 0xFFFFFFFF}, {"#FF6200EA", 0xFFFFFFFF},
      {"#FF000000", 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    load(
        QByteArray("IconChip { objectName: \"chip\"; codePoint: 0xE58E; label: \"27\"; color: \"") +
        c.color + "\" }");
    QQuickItem* chip = find(QStringLiteral("chip"));
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->property("contentColor").value<QColor>().rgba(), c.text) << c.color;
    EXPECT_EQ(find(QStringLiteral("iconChipLabel"))->property("color").value<QColor>().rgba(),
              c.text)
        << c.color;
  }
}

TEST_F(SharedElementsTest, TheGenderChipOfASecretGenderShowsTheCombinedSignAndTheAge) {
  load(R"(
Column {
    GenderChip { objectName: "secret"; gender: "secret"; age: 0 }
    GenderChip { objectName: "male"; gender: "male"; age: 31 }
    GenderChip { objectName: "female"; gender: "female"; age: 25 }
})");
  QQuickItem* secret = find(QStringLiteral("secret"));
  EXPECT_EQ(secret->property("codePoint").toInt(), 0xE58D);
  EXPECT_EQ(secret->property("label").toString(), QStringLiteral("0"));
  EXPECT_EQ(secret->property("color").value<QColor>().rgba(), 0xFF6200EAu);
  EXPECT_EQ(find(QStringLiteral("male"))->property("color").value<QColor>().rgba(), 0xFF03A9F4u);
  EXPECT_EQ(find(QStringLiteral("female"))->property("codePoint").toInt(), 0xE590);
  for (const char* name : {"secret", "male", "female"}) {
    EXPECT_EQ(find(QLatin1String(name))->property("contentColor").value<QColor>().rgba(),
              0xFFFFFFFFu)
        << name;
  }
}

// A round button at (100, 100) that counts its taps.
constexpr char kCountingFab[] = R"(
GlassRoundFab {
    objectName: "fab"; x: 100; y: 100; codePoint: 0xE145
    property int taps: 0
    onClicked: taps += 1
})";

TEST_F(SharedElementsTest, AHiddenGlassRoundFabTakesNoTapsEvenWhileSlidingOut) {
  load(kCountingFab);
  QQuickItem* fab = find(QStringLiteral("fab"));
  harness->click(fab);
  EXPECT_EQ(fab->property("taps").toInt(), 1);
  fab->setProperty("shown", false);
  harness->click(fab);  // it has not moved yet: the slide takes 250 ms
  EXPECT_EQ(fab->property("taps").toInt(), 1);
  fab->setProperty("shown", true);
  harness->click(fab);
  EXPECT_EQ(fab->property("taps").toInt(), 2);
}

// A page of two black quarters and two white ones behind two buttons, one told what lies
// behind it. The vertical edge between the quarters runs through the top of the halo ring (blurred
// there), the horizontal one passes the button's corner outside its circle (sharp there).
TEST_F(SharedElementsTest, AGlassRoundFabBlursWhatLiesBehindItWithinItsCircleOnly) {
  load(R"(
Item {
    anchors.fill: parent
    Rectangle {
        id: page
        objectName: "page"
        anchors.fill: parent
        color: "white"
        property color ink: "black"
        Repeater {
            model: [Qt.rect(0, 0, 82, 45), Qt.rect(82, 45, 348, 255), Qt.rect(242, 0, 188, 45)]
            Rectangle {
                x: modelData.x; y: modelData.y; width: modelData.width; height: modelData.height
                color: page.ink
            }
        }
    }
    GlassRoundFab { x: 40; y: 40; backdrop: page }
    GlassRoundFab { x: 200; y: 40 }
})");
  harness->waitForFrame();
  QImage shot = harness->grab();
  const qreal ratio = shot.devicePixelRatio();
  const auto grey = [&](int x, int y) { return qGray(shot.pixel(int(x * ratio), int(y * ratio))); };
  // The pixels between dark and light along 12 px from (x, y), across or down.
  const auto ramp = [&](int x, int y, bool down) {
    int between = 0;
    for (int i = 0; i < 12; ++i) {
      const int g = down ? grey(x, y + i) : grey(x + i, y);
      between += g > 60 && g < 190 ? 1 : 0;
    }
    return between;
  };
  // The vertical edge at 82 (and at 242 for the other button) across the top of the ring, 6 px
  // inside the circle.
  // A sigma of 3 spreads the step from a quarter to three quarters over about 4 px.
  EXPECT_GE(ramp(76, 46, false), 3) << "behind the ring the edge is blurred";
  EXPECT_LE(ramp(236, 46, false), 1) << "without a backdrop nothing is blurred";
  // The horizontal edge at 45 down the left of the square, outside the circle.
  EXPECT_LE(ramp(44, 39, true), 1) << "outside the circle the page is sharp";

  // The blur follows the page as it changes.
  find(QStringLiteral("page"))->setProperty("ink", QColor(Qt::red));
  harness->waitForFrame();
  shot = harness->grab();
  const QRgb ring = shot.pixel(int(84 * ratio), int(46 * ratio));
  EXPECT_GT(qRed(ring) - qGreen(ring), 40) << std::hex << ring;
}

// The ripple starts where the press went down, measured from the disc's centre, and a press on
// the halo beyond the disc starts it on the disc's edge.
TEST_F(SharedElementsTest, AGlassRoundFabRippleStartsAtThePressInsideTheDisc) {
  load(kCountingFab);
  QQuickItem* fab = find(QStringLiteral("fab"));
  QQuickItem* ripple = find(QStringLiteral("glassRoundFabRipple"));
  struct Case {
    QPoint press;  // in the button, whose centre is (42, 42)
    QPointF origin;
  };
  const Case cases[] = {
      {{42, 42}, {0, 0}},
      {{52, 30}, {10, -12}},
      {{80, 42}, {30, 0}},  // on the halo: the disc's radius is 30
      {{42, 2}, {0, -30}},
  };
  int taps = 0;
  for (const Case& c : cases) {
    const QPoint at = fab->mapToScene(c.press).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    const QPointF origin = ripple->property("origin").toPointF();
    EXPECT_NEAR(origin.x(), c.origin.x(), 1e-6) << c.press.x() << "," << c.press.y();
    EXPECT_NEAR(origin.y(), c.origin.y(), 1e-6) << c.press.x() << "," << c.press.y();
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(fab->property("taps").toInt(), ++taps);
  }
}

TEST_F(SharedElementsTest, AHighlightedShadowButtonIgnoresTapsAndAQuietContinueButtonStillRuns) {
  load(R"(
Column {
    width: 430
    ShadowButton {
        objectName: "shadow"; width: parent.width; label: "Google"
        property int taps: 0
        onClicked: taps += 1
    }
    ContinueButton {
        objectName: "continue"; width: parent.width; text: "Continue"; active: false
        property int taps: 0
        onClicked: taps += 1
    }
})");
  QQuickItem* shadow = find(QStringLiteral("shadow"));
  harness->click(shadow);
  EXPECT_EQ(shadow->property("taps").toInt(), 1);
  shadow->setProperty("highlighted", true);
  harness->click(shadow);
  EXPECT_EQ(shadow->property("taps").toInt(), 1);
  EXPECT_EQ(find(QStringLiteral("shadowButtonFace"))->property("color").value<QColor>(),
            theme().primary());

  QQuickItem* next = find(QStringLiteral("continue"));
  harness->click(next);
  EXPECT_EQ(next->property("taps").toInt(), 1);
}

TEST_F(SharedElementsTest, AFormFieldTakesTextValidatesAndSaves) {
  load(R"(
FreeTextFormField {
    objectName: "form"; width: 400; label: "Public id"; maximumLength: 8
    validator: text => text.length < 3 ? "Too short" : ""
    property string savedText: ""
    onSaved: text => savedText = text
})");
  QQuickItem* form = find(QStringLiteral("form"));
  QQuickItem* field = find(QStringLiteral("freeTextField"));
  EXPECT_FALSE(field->hasActiveFocus());  // it never takes focus on its own
  field->forceActiveFocus();
  harness->typeText(QStringLiteral("ab"));
  QVariant valid;
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "validate", Q_RETURN_ARG(QVariant, valid)));
  EXPECT_FALSE(valid.toBool());
  EXPECT_TRUE(find(QStringLiteral("freeTextFieldError"))->isVisible());
  harness->typeText(QStringLiteral("cdefghijk"));
  EXPECT_EQ(form->property("text").toString(), QStringLiteral("abcdefgh"));  // at most 8
  ASSERT_TRUE(QMetaObject::invokeMethod(form, "validate", Q_RETURN_ARG(QVariant, valid)));
  EXPECT_TRUE(valid.toBool());
  EXPECT_FALSE(find(QStringLiteral("freeTextFieldError"))->isVisible());
  QMetaObject::invokeMethod(form, "save");
  EXPECT_EQ(form->property("savedText").toString(), QStringLiteral("abcdefgh"));
}

TEST_F(SharedElementsTest, DashedCircleGeometryAndClampedFraction) {
  const auto geometry = DashedCircleGeometry::compute(QSizeF(40, 30), 1.6, 20, 0.5);
  EXPECT_NEAR(geometry.circle.width(), 28.4, 1e-9);
  EXPECT_NEAR(geometry.circle.center().x(), 20, 1e-9);
  EXPECT_NEAR(geometry.circle.center().y(), 15, 1e-9);
  ASSERT_EQ(geometry.dashes.size(), 20);
  EXPECT_DOUBLE_EQ(geometry.dashes[0].first, -90);  // the first at the top
  EXPECT_DOUBLE_EQ(geometry.dashes[1].first, -72);
  EXPECT_DOUBLE_EQ(geometry.dashes[0].second, 9);
  EXPECT_NEAR(DashedCircleGeometry::compute(QSizeF(40, 40), 1.6, 20, 0.01).dashes[0].second, 0.9,
              1e-9);
  EXPECT_NEAR(DashedCircleGeometry::compute(QSizeF(40, 40), 1.6, 20, 1.5).dashes[0].second, 17.1,
              1e-9);
  EXPECT_TRUE(DashedCircleGeometry::compute(QSizeF(40, 40), 1.6, 0, 0.5).dashes.isEmpty());
}

TEST_F(SharedElementsTest, AColorfulContainerClipsItsChildToTheCircleAndTheChildStillTakesTaps) {
  load(R"(
ColorfulContainer {
    objectName: "container"; x: 20; y: 20; width: 60; height: 60; plain: true
    Rectangle {
        objectName: "child"; anchors.fill: parent; color: "#FFFF0000"
        property int taps: 0
        MouseArea { anchors.fill: parent; onClicked: parent.taps += 1 }
    }
})");
  QQuickItem* clip = find(QStringLiteral("colorfulContainerClip"));
  ASSERT_NE(clip, nullptr);
  if (!clip->property("ready").toBool()) {
    QSignalSpy ready(clip, SIGNAL(readyChanged()));
    ASSERT_TRUE(ready.wait(5000));
  }
  harness->waitForFrame();
  const QImage shot = harness->grab();
  const qreal ratio = shot.devicePixelRatio();
  const auto at = [&](int x, int y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
  EXPECT_EQ(at(50, 50), QColor(0xFF, 0, 0));  // the centre shows the child
  EXPECT_NE(at(22, 22).red(), 255);           // the corner of the square does not
  EXPECT_EQ(at(22, 22), theme().surface());
  harness->click(find(QStringLiteral("container")));
  EXPECT_EQ(find(QStringLiteral("child"))->property("taps").toInt(), 1);
}

}  // namespace
}  // namespace mrv
