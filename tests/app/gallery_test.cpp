/*
 * Draws groups of shared elements and saves a light and a dark picture of each for people to look
 * at; the pictures aren't compared with anything. Each test hands its QML to render(), which
 * builds a new theme logic and a new window for both modes, waits for content that arrives late,
 * lets the test adjust the view and then grabs it. A test fails only when the QML doesn't load, a
 * clipped picture doesn't arrive or the file can't be written.
 */
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <functional>

#include "app/components/error_report_card_state.h"
#include "app/look_and_feel_fixture.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/utils/diagnostic_clipboard.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

// Renders every shared element in light and dark to build/test-output/gallery/, so that the look
// can be checked at a glance.
class GalleryTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // The last report is kept outside the cards, so one left by an earlier test could otherwise
    // show up in these pictures.
    ErrorReportCardState::forgetLastReport();
    setDiagnosticClipboardWriter([](const QString&) {});  // the gallery's error cards copy nothing
  }
  void TearDown() override {
    harness.reset();
    // An empty function takes the silent writer away again, as the setting is shared by the whole
    // process.
    setDiagnosticClipboardWriter({});
    LookAndFeelTest::TearDown();
  }
  // `prepare` runs on the loaded view before each grab.
  void render(const QString& name, const QByteArray& body, QSize size,
              const std::function<void(QQuickItem*)>& prepare = {}) {
    // The codes are the stored theme modes: 1 gives the light picture and 2 the dark one, as the
    // file name below shows.
    for (const int code : {1, 2}) {
      SCOPED_TRACE(name.toStdString());
      // The old window goes before the theme logic is removed, since its elements are bound to the
      // theme.
      harness.reset();
      ServiceRegistry::instance().remove<ThemeModeLogic>();
      // Preferences in memory keep the run independent of stored settings. The mode is written
      // before the logic is made, so the logic can start in it.
      auto prefs = std::make_shared<test::MemoryPreferences>();
      prefs->setInt(QStringLiteral("themeMode"), code);
      ServiceRegistry::instance().put(std::make_shared<ThemeModeLogic>(prefs));
      // Made after the new logic is registered, so the QML never sees the previous mode.
      harness = std::make_unique<test::QmlHarness>(size);
      const QByteArray qml =
          "import QtQuick\nimport Marovine\nRectangle {\n color: Theme.pageBackground\n" + body +
          "\n}\n";
      ASSERT_TRUE(harness->loadData(qml)) << harness->errors().toStdString();
      // Comes before the adjustments, so that prepare works on a complete view.
      waitForClippedPictures(harness->root());
      if (prepare) {
        prepare(harness->root());
        // Changes made by prepare reach the window only with another frame; without this the grab
        // could still show the old state.
        harness->waitForFrame();
      }
      // For the name elements this gives gallery/elements-light.png and gallery/elements-dark.png
      // under the output folder.
      const QString file =
          QStringLiteral("%1/gallery/%2-%3.png")
              .arg(outputDir(), name, code == 2 ? QStringLiteral("dark") : QStringLiteral("light"));
      ASSERT_TRUE(harness->grabTo(file)) << file.toStdString();
    }
  }

  // Colourful containers draw a grabbed picture of their child, which comes with a later frame.
  void waitForClippedPictures(QQuickItem* item) {
    if (item->objectName() == QLatin1String("colorfulContainerClip") &&
        !item->property("ready").toBool()) {
      // The signal can't slip by between the check above and the spy, because no events are
      // handled in between.
      QSignalSpy ready(item, SIGNAL(readyChanged()));
      ASSERT_TRUE(ready.wait(5000));
    }
    // Goes down through all visual children, so containers nested in other elements are waited for
    // too, one after the other.
    for (QQuickItem* child : item->childItems()) waitForClippedPictures(child);
  }

  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(GalleryTest, ChipsButtonsAndFields) {
  // Puts variants side by side: chips with and without a symbol, an unstated gender with age 0,
  // plain and coloured containers, and active and inactive buttons. The search hero is shown at
  // rest and then at the start, middle and end of its flight, with flightValue set by hand so that
  // nothing moves during the grab.
  render(QStringLiteral("elements"), R"(
Column {
    x: 16; y: 16; width: 398; spacing: 14
    Row {
        spacing: 8
        GenderChip { gender: "male"; age: 31 }
        GenderChip { gender: "female"; age: 25 }
        GenderChip { gender: "secret"; age: 0 }
        IconChip { codePoint: 0xE87A; label: "Explore"; color: "#FFFFEB3B" }
        IconChip { label: "No symbol"; color: Theme.cardColor }
    }
    Row {
        spacing: 8
        TextChip { text: "Hiking" }
        TextChip { text: "Fixed height"; fixedHeight: 32 }
    }
    InfoChipset { width: 398; codePoint: 0xE0F0; texts: ["Hiking", "Jazz", "Board games", "Coffee", "Photography", "Cooking"] }
    InfoItem { width: 398; codePoint: 0xE7FD; ThemedText { width: parent.width; wrapMode: Text.Wrap; textStyle: Theme.labelMedium; text: "A profile line with a longer text that wraps onto a second line." } }
    Row {
        spacing: 16
        DashedCircle { size: 56; color: Theme.onSurface; Icon { codePoint: 0xE145; size: 24 } }
        DashedCircle { size: 56; color: Theme.primary; dashFraction: 0.99 }
        ColorfulContainer { width: 56; height: 56; Icon { anchors.centerIn: parent; codePoint: 0xE52F; size: 30; color: Theme.onTertiaryContainer } }
        ColorfulContainer { width: 56; height: 56; plain: true; Icon { anchors.centerIn: parent; codePoint: 0xE52F; size: 30; color: Theme.withOpacity(Theme.onSurface, 0.2) } }
        GlassRoundFab { codePoint: 0xE8B6 }
    }
    BreathingFade { minimumOpacity: 0.45; period: 1000; TextChip { text: "Breathing"; fixedHeight: 32 } }
    Row {
        spacing: 12
        Md3SearchHero { width: 120; height: 48; tag: "search"; Rectangle { width: 120; height: 48; radius: 24; color: Theme.surfaceContainerHigh; ThemedText { anchors.centerIn: parent; text: "At rest" } } }
        Md3SearchHero { width: 80; height: 48; flying: true; flightValue: 0 }
        Md3SearchHero { width: 80; height: 48; flying: true; flightValue: 0.5 }
        Md3SearchHero { width: 80; height: 48; flying: true; flightValue: 1 }
    }
    NumField { width: 398; initialValue: 10; minimum: 2; maximum: 20 }
    ShadowButton { width: 398; label: "Continue with e-mail"; leading: Component { Icon { codePoint: 0xE0BE } } }
    ShadowButton { width: 398; label: "Selected"; highlighted: true }
    ContinueButton { width: 398; text: "Continue" }
    ContinueButton { width: 398; text: "Continue"; active: false }
    FreeTextFormField { width: 398; label: "E-mail"; text: "ada@example.org" }
    Row {
        spacing: 12
        ThemeMiniSwitch { }
        ThemedText { text: Theme.dark ? "Dark" : "Light" }
    }
})",
         QSize(430, 960));
}

// Over a busy page: the halo ring shows the page blurred, and the right button is held down
// with its ripple half grown from a press left of its centre.
TEST_F(GalleryTest, GlassRoundFabOverAPage) {
  // The page is a sibling of the buttons, not their parent, so the picture they blur doesn't
  // contain the buttons themselves. Its nine lines repeat three dot colours, which makes the blur
  // easy to see. The third button has no backdrop, for comparison.
  render(QStringLiteral("glass-round-fab"), R"(
Item {
    anchors.fill: parent
    Rectangle {
        id: page
        anchors.fill: parent
        color: Theme.pageBackground
        Column {
            anchors.fill: parent
            anchors.margins: 8
            spacing: 4
            Repeater {
                model: 9
                Row {
                    spacing: 6
                    Rectangle { width: 18; height: 18; radius: 9; color: ["#FFE53935", "#FF43A047", "#FF1E88E5"][index % 3] }
                    ThemedText { text: "Line " + (index + 1) + " of the page behind the button"; textStyle: Theme.bodyMedium }
                }
            }
        }
    }
    GlassRoundFab { x: 40; y: 60; codePoint: 0xF437; backdrop: page }
    GlassRoundFab { objectName: "held"; x: 180; y: 60; codePoint: 0xE5CD; backdrop: page }
    GlassRoundFab { x: 320; y: 60; codePoint: 0xE145 }
})",
         QSize(430, 220), [](QQuickItem* root) {
           // Looks for the held button first, because its neighbours are of the same type and
           // contain a ripple of the same name.
           QQuickItem* ripple = test::findItem(test::findItem(root, QStringLiteral("held")),
                                               QStringLiteral("glassRoundFabRipple"));
           // The ripple's state is set directly instead of pressing the button, so each run grabs
           // the same moment. The origin is counted from the centre: 14 to the left and 6 down.
           ripple->setProperty("origin", QPointF(-14, 6));
           ripple->setProperty("progress", 0.55);
           ripple->setProperty("opacity", 1.0);
         });
}

TEST_F(GalleryTest, LoadingClockAndErrorCards) {
  render(QStringLiteral("loading-clock"), "LoadingClock { anchors.centerIn: parent }",
         QSize(430, 430));
  // The compact card gets an error text and the full card gets null, so the picture also shows a
  // card that has no error to describe.
  render(QStringLiteral("error-card"), R"(
Column {
    width: parent.width
    ErrorReportCard { width: parent.width; compact: true; error: "network UNAVAILABLE" }
    Rectangle { width: parent.width; height: 1; color: Theme.outlineVariant }
    ErrorReportCard { width: parent.width; error: null }
})",
         QSize(430, 620));
}

TEST_F(GalleryTest, ColorfulContainersLarge) {
  // The third container's child fills it with a square gradient, so the picture shows whether the
  // corners are cut to the container's shape. The icons of the other two lie well inside and
  // wouldn't reveal it.
  render(QStringLiteral("colorful-container"), R"(
Row {
    x: 16; y: 16; spacing: 16
    ColorfulContainer { width: 120; height: 120; Icon { anchors.centerIn: parent; codePoint: 0xE52F; size: 64; color: Theme.onTertiaryContainer } }
    ColorfulContainer { width: 120; height: 120; plain: true; Icon { anchors.centerIn: parent; codePoint: 0xE52F; size: 64; color: Theme.withOpacity(Theme.onSurface, 0.2) } }
    ColorfulContainer {
        width: 120; height: 120
        Rectangle {
            anchors.fill: parent
            gradient: Gradient { GradientStop { position: 0; color: "#FFFFB300" } GradientStop { position: 1; color: "#FF3949AB" } }
            ThemedText { anchors.centerIn: parent; color: "white"; text: "clipped" }
        }
    }
})",
         QSize(440, 152));
}

TEST_F(GalleryTest, ProfileChips) {
  // The lists also hold values outside the usual spelling: unknown is no personality type, and leo
  // repeats a sign in lower case, so both can be compared with the regular chips.
  render(QStringLiteral("profile-chips"), R"(
Column {
    x: 16; y: 16; spacing: 14
    Flow {
        width: 398; spacing: 12
        Repeater {
            model: ["user", "investor", "contentCreator", "support", "moderator", "admin", "superAdmin", "tester"]
            RoleChip { role: modelData }
        }
    }
    Flow {
        width: 398; spacing: 8
        Repeater {
            model: ["INFJ", "ENFP", "INTJ", "ENTP", "ISTJ", "ESTP", "ISFJ", "ESFP", "unknown"]
            MBTIChip { mbti: modelData }
        }
    }
    Flow {
        width: 398; spacing: 8
        Repeater {
            model: ["Aquarius", "Pisces", "Aries", "Taurus", "Gemini", "Cancer", "Leo", "Virgo", "Libra", "Scorpio", "Sagittarius", "Capricorn", "leo"]
            ZodiacChip { sign: modelData }
        }
    }
})",
         QSize(430, 360));
}

// Each mascot held still at three points of its loop.
TEST_F(GalleryTest, MascotAnimations) {
  // Each mascot carries its point of the loop in a property named at, and its name ends in its
  // index, so the C++ step below can find it and read the point. The first row stops at 0, 0.25
  // and 0.5, the second at 0, 0.5 and 1.
  render(
      QStringLiteral("mascots"), R"(
Column {
    x: 16; y: 16; spacing: 16
    Row {
        spacing: 24
        Repeater {
            model: [0, 0.25, 0.5]
            Column {
                spacing: 4
                CatGirlFacePhotoTipAnimation { objectName: "tip" + index; property real at: modelData }
                ThemedText { width: 99; horizontalAlignment: Text.AlignHCenter; text: "v = " + modelData }
            }
        }
    }
    Row {
        spacing: 16
        Repeater {
            model: [0, 0.5, 1]
            LumoWaveAnimation { objectName: "lumo" + index; width: 120; property real at: modelData }
        }
    }
})",
      QSize(430, 340), [](QQuickItem* root) {
        // These names must match the two repeaters above: three points each, counted from 0.
        for (const char* name : {"tip0", "tip1", "tip2", "lumo0", "lumo1", "lumo2"}) {
          QQuickItem* mascot = test::findItem(root, QLatin1String(name));
          // The loop is stopped before progress is set, since a running loop would move it on
          // before the grab.
          mascot->findChild<QObject*>(QStringLiteral("mascotLoop"))->setProperty("running", false);
          mascot->setProperty("progress", mascot->property("at"));
        }
      });
}

TEST_F(GalleryTest, ThemeModePage) {
  // The page is drawn once under each stored mode, as render() registers a new theme logic before
  // every load.
  render(QStringLiteral("theme-mode-page"), "ThemeModePage { anchors.fill: parent }",
         QSize(430, 360));
}

}  // namespace
}  // namespace mrv
