#include <gtest/gtest.h>

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/look_and_feel_fixture.h"
#include "app/theme/theme.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class LandingSloganTest : public test::LookAndFeelTest {};

// The runs of neighbouring columns of `image` that hold ink (a pixel near `ink`): letters that
// stand apart, left to right.
int inkRuns(const QImage& image, const QColor& ink) {
  const auto near = [&ink](QRgb pixel) {
    return std::abs(qRed(pixel) - ink.red()) + std::abs(qGreen(pixel) - ink.green()) +
               std::abs(qBlue(pixel) - ink.blue()) <
           60;
  };
  int runs = 0;
  bool inRun = false;
  for (int x = 0; x < image.width(); ++x) {
    bool inked = false;
    for (int y = 0; y < image.height() && !inked; ++y) inked = near(image.pixel(x, y));
    if (inked && !inRun) ++runs;
    inRun = inked;
  }
  return runs;
}

// The wordmark reads the product's name, letter by letter, in the on-surface colour of either
// mode (a dark page shows it light).
TEST_F(LandingSloganTest, TheWordmarkSpellsMarovineInTheOnSurfaceColourOfEitherMode) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    test::QmlHarness harness(QSize(430, 320));
    ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.surface
    LandingSlogan { x: 28; y: 24; width: 374 }
}
)")) << harness.errors().toStdString();
    harness.waitForFrame();
    EXPECT_TRUE(harness.grabTo(
        outputDir() + QStringLiteral("/landing/slogan_%1.png").arg(dark ? "dark" : "light")));
    QQuickItem* logo = harness.find(QStringLiteral("landingLogo"));
    ASSERT_NE(logo, nullptr);
    const QRect box = logo->mapRectToScene(QRectF(0, 0, logo->width(), logo->height())).toRect();
    const QImage mark = harness.grab().copy(box);
    // M, a, r, o, v, i (under its leaf), n, e.
    EXPECT_EQ(inkRuns(mark, theme().onSurface()), 8);
    EXPECT_GT(inkRuns(mark, theme().surface()), 0) << "the page shows around the letters";
  }
  theme().applyMode(Theme::Mode::Light);
}

}  // namespace
}  // namespace mrv
