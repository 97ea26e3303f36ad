/*
 * Paints the mini switch and the theme scenes into images in memory and probes single pixels where
 * a sun, moon, star or cloud should be. Probe positions are fractions of the picture's size, the
 * way the pictures are laid out. Scenes are also compared whole or column by column, to show that
 * painting repeats exactly and that the two halves of the Auto scene do not mix. The last test
 * loads the same pictures as QML items and saves a grab for each scheme.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include "app/look_and_feel_fixture.h"
#include "app/theme/theme_illustrations.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class ThemeIllustrationsTest : public test::LookAndFeelTest {};

template <class Paint>
QImage paintImage(QSize size, Paint paint) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined memory. Clearing it makes pictures comparable and leaves alpha 0
  // wherever nothing is painted, which the corner check of the switch relies on.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  paint(painter, QSizeF(size));
  return image;
}

// Draws at 520 by 280, ten times the 52 by 28 used in the QML scene below, so that a probe lands
// well inside each shape. t runs from 0 for light to 1 for dark.
QImage paintSwitch(qreal t) {
  return paintImage(QSize(520, 280),
                    [t](QPainter& p, QSizeF size) { paintMiniSwitch(p, size, t); });
}

QImage paintScene(ThemeScene scene) {
  return paintImage(QSize(300, 300),
                    [scene](QPainter& p, QSizeF size) { paintThemeScene(p, size, scene); });
}

// Compares red, green and blue separately and ignores alpha. With the default tolerance 0xFFF9D84D
// still matches 0xFFFFD84D, as red differs by exactly 6.
bool near(QRgb a, QRgb b, int tolerance = 6) {
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

TEST_F(ThemeIllustrationsTest, TheMiniSwitchIsASunAtTheLeftAndAMoonAtTheRight) {
  // With these sizes the sun is probed at (140, 140), the first star at (104, 84) and the cloud at
  // (322, 218); pixel() drops the fractions.
  const qreal w = 520, h = 280, k = 0.34 * h;
  const QImage light = paintSwitch(0);
  EXPECT_TRUE(near(light.pixel(h / 2, h / 2), 0xFFFFD84D)) << std::hex << light.pixel(h / 2, h / 2);
  // No stars: the first star's place shows the sky.
  EXPECT_FALSE(near(light.pixel(0.2 * w, 0.3 * h), 0xFFFFFFFF, 30));
  // Clouds in white at the lower right.
  EXPECT_TRUE(near(light.pixel(0.62 * w, 0.78 * h), 0xFFFFFFFF));

  const QImage dark = paintSwitch(1);
  const QPointF centre(w - h / 2, h / 2);
  // The crescent: white on its right edge, the knob's centre bitten away, no sun at the left.
  EXPECT_TRUE(near(dark.pixel(centre.x() + 0.8 * k, centre.y() + 0.3 * k), 0xFFFFFFFF));
  // In a check that must fail to match, a wider tolerance is stricter: some channel has to be more
  // than 30 away from white.
  EXPECT_FALSE(near(dark.pixel(centre.x(), centre.y()), 0xFFFFFFFF, 30));
  EXPECT_FALSE(near(dark.pixel(h / 2, h / 2), 0xFFFFD84D, 30));
  EXPECT_TRUE(near(dark.pixel(0.2 * w, 0.3 * h), 0xFFFFFFFF));
  // No clouds (the first puff's centre lies just outside the knob).
  EXPECT_FALSE(near(dark.pixel(0.62 * w, 0.78 * h), 0xFFFFFFFF, 30));

  // Half way: stars and clouds at half opacity over the mixed sky.
  const QImage half = paintSwitch(0.5);
  // White at half opacity over a darker sky: above 100 shows that the star is there, below 240
  // that it is not at full strength.
  const QRgb star = half.pixel(0.2 * w, 0.3 * h);
  EXPECT_GT(qRed(star), 100);
  EXPECT_LT(qRed(star), 240);
  // Corners lie outside the pill.
  EXPECT_EQ(qAlpha(light.pixel(0, 0)), 0);
}

TEST_F(ThemeIllustrationsTest, TheNightSkyPlacesItsStarsTheSameOnEveryPaint) {
  EXPECT_EQ(paintScene(ThemeScene::Night), paintScene(ThemeScene::Night));
  const QImage once =
      paintImage(QSize(200, 200), [](QPainter& p, QSizeF size) { paintNight(p, size, 0.34); });
  // Holds only if each paint covers the whole picture opaquely. Half-clear stars or glow added on
  // top of the first paint would come out brighter.
  const QImage twice = paintImage(QSize(200, 200), [](QPainter& p, QSizeF size) {
    paintNight(p, size, 0.34);
    paintNight(p, size, 0.34);  // a second paint over the first changes nothing
  });
  EXPECT_EQ(once, twice);
}

TEST_F(ThemeIllustrationsTest, DayHasTheSunAtTheRightAndNightTheMoonAtTheLeft) {
  const qreal w = 300, h = 300;
  const QImage day = paintScene(ThemeScene::Day);
  EXPECT_TRUE(near(day.pixel(0.74 * w, 0.26 * h), 0xFFFFE27A));
  // Row 299 is the last one, as h itself lies outside the picture. The cloud bank gets a wider
  // tolerance than the sun.
  EXPECT_TRUE(near(day.pixel(w / 2, h - 1), 0xFFFFFFFF, 16));  // the cloud bank at the bottom
  const QImage night = paintScene(ThemeScene::Night);
  // m is 78 here, so the probe lands at (47, 183), left of the moon's centre at (102, 168) and on
  // its lit side.
  const qreal m = 0.26 * w;
  EXPECT_TRUE(near(night.pixel(0.34 * w - 0.7 * m, 0.56 * h + 0.2 * m), 0xFFF2F0E6));
}

TEST_F(ThemeIllustrationsTest, AutoIsDayOnTheLeftAndNightOnTheRightWithNothingCrossingTheMiddle) {
  const qreal w = 300, h = 300;
  const QImage picture = paintScene(ThemeScene::Auto);
  // The sun at 0.24 (its upper part: the small cloud covers its centre).
  EXPECT_TRUE(near(picture.pixel(0.24 * w, 0.26 * h - 0.1 * w), 0xFFFFE27A));
  const qreal m = 0.26 * w;
  EXPECT_TRUE(
      near(picture.pixel(0.8 * w - 0.7 * m, 0.56 * h + 0.2 * m), 0xFFF2F0E6));  // the moon at 0.8
  // Each half is exactly its own picture: the sun's halo, which reaches past the middle in a
  // day picture with the sun at 0.24, stops at the middle.
  const QImage day =
      paintImage(picture.size(), [](QPainter& p, QSizeF size) { paintDay(p, size, 0.24); });
  const QImage night =
      paintImage(picture.size(), [](QPainter& p, QSizeF size) { paintNight(p, size, 0.8); });
  // Day and night must differ just right of the middle, at the sun's height. If they were equal
  // there, the column checks below could not show that the halo stops.
  EXPECT_NE(day.pixel(w / 2 + 2, 0.26 * h), night.pixel(w / 2 + 2, 0.26 * h));
  // Every third row is compared at the outer edge and beside the middle: columns 0 and 149 against
  // day, 151 and 299 against night. Column 150, where the halves meet, is left out.
  for (int y = 0; y < h; y += 3) {
    for (const int x : {0, int(w / 2) - 1})
      EXPECT_EQ(picture.pixel(x, y), day.pixel(x, y)) << x << "," << y;
    for (const int x : {int(w / 2) + 1, int(w) - 1})
      EXPECT_EQ(picture.pixel(x, y), night.pixel(x, y)) << x << "," << y;
  }
}

// The pictures are for a person to look at; the test itself checks only that the scene loads, the
// file is written and the page background has the right colour.
TEST_F(ThemeIllustrationsTest, GrabsInLightAndDarkForALook) {
  for (const auto mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    theme().applyMode(mode);
    test::QmlHarness harness(QSize(460, 300));
    ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    Row {
        x: 16; y: 16; spacing: 12
        Repeater {
            model: [ThemeScenePicture.Day, ThemeScenePicture.Night, ThemeScenePicture.Auto]
            delegate: Column {
                required property var modelData
                required property int index
                spacing: 10
                Rectangle {
                    width: 134; height: 134; radius: 23
                    color: "transparent"
                    border.width: 3
                    border.color: index === 0 ? Theme.primary : "transparent"
                    ThemeScenePicture {
                        anchors.fill: parent; anchors.margins: 6
                        scene: modelData
                    }
                }
                ThemedText {
                    width: 134
                    horizontalAlignment: Text.AlignHCenter
                    textStyle: Theme.labelLarge
                    font.weight: index === 0 ? Font.Bold : Font.Medium
                    color: index === 0 ? Theme.primary : Theme.onSurface
                    text: ["Light", "Dark", "System"][index]
                }
            }
        }
    }
    Row {
        x: 16; y: 210; spacing: 24
        Repeater {
            model: [0, 0.25, 0.5, 0.75, 1]
            delegate: ThemeMiniSwitchPicture {
                required property real modelData
                width: 52; height: 28
                t: modelData
            }
        }
    }
    Row {
        x: 16; y: 254; spacing: 24
        Repeater {
            model: [0, 1]
            delegate: ThemeMiniSwitchPicture {
                required property real modelData
                width: 104; height: 56
                t: modelData
            }
        }
    }
}
)")) << harness.errors().toStdString();
    const QString name =
        mode == Theme::Mode::Dark ? QStringLiteral("dark") : QStringLiteral("light");
    // The scheme is part of the file name, so the dark grab does not overwrite the light one.
    const QString path =
        outputDir() + QStringLiteral("/theme-illustrations-") + name + QStringLiteral(".png");
    ASSERT_TRUE(harness.grabTo(path)) << path.toStdString();
    // Both rows of pictures start 16 from the left, so (2, 2) shows bare page background, which
    // must equal the surface colour of the current scheme.
    EXPECT_EQ(harness.grab().pixel(2, 2), theme().surface().rgb());
  }
}

}  // namespace
}  // namespace mrv
