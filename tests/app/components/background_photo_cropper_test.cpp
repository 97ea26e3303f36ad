/*
 * Drives the background photo cropper both through its logic object and through the dialog shown
 * in a real overlay, and checks that the two agree. Each test calls open(), which builds the logic
 * on a picture written during set-up, waits for it to load and normally shows the dialog. Clicks
 * and pointer events then go to the QML items, while results are read from the logic, the editor
 * state and the stored preferences. A confirmed crop arrives through a callback that fills a
 * member the tests poll.
 */
#include "app/components/photo/background_photo_cropping_logic.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QWheelEvent>

#include "app/components/photo/lifestyle_crop_obstruction.h"
#include "app/photo_fixture.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

// A scene with something to frame: sky, a sun, hills.
QImage scene(QSize size) {
  // At 1200 x 800 the hills' edge waves about y = 480 by up to 60, and the sun is a disc of radius
  // 70 about (744, 280), clear of the hills. The bands and gradients make a shifted or filtered
  // picture differ from the first.
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    for (int x = 0; x < size.width(); ++x) {
      const bool hill = y > size.height() * 0.6 + 60 * std::sin(x / 90.0);
      const double sun = std::hypot(x - size.width() * 0.62, y - size.height() * 0.35);
      image.setPixel(x, y,
                     hill       ? qRgb(40, 120 + (y % 40), 60)
                     : sun < 70 ? qRgb(255, 210, 90)
                                : qRgb(90 + y * 100 / size.height(), 150, 230));
    }
  }
  return image;
}

class BackgroundCropperTest : public test::PhotoTest {
 protected:
  void SetUp() override {
    PhotoTest::SetUp();
    show(1);
    photo = writeFile(QStringLiteral("scene.png"), test::encoded(scene(QSize(1200, 800)), "PNG"));
  }
  // The order matters: the dialog was given a raw pointer to the logic, so the overlay is emptied
  // before the logic is destroyed, and the harness that draws it goes after both. show() keeps the
  // same order when it rebuilds the scene.
  void TearDown() override {
    OverlayService::instance().clear();
    logic.reset();
    harness.reset();
    PhotoTest::TearDown();
  }
  void show(int themeMode) {
    OverlayService::instance().clear();
    logic.reset();
    harness.reset();
    harness = test::showOverlayHost(themeMode);
  }
  // A cropper on the scene; shown full screen unless `shown` is false.
  BackgroundPhotoCroppingLogic& open(std::optional<double> aspect, bool shown = true) {
    // True for a profile slot, whose aspect is empty, and false for a cover: an empty optional
    // never equals a value.
    const bool offered = aspect != BackgroundPhotoCroppingLogic::kCoverAspect;
    // Assigning here destroys the previous logic, so a test that opens a second cropper clears the
    // overlay first. The preferences object is shared by both, which lets a choice outlive the
    // cropper that stored it.
    logic = std::make_unique<BackgroundPhotoCroppingLogic>(
        photo,
        [this](QByteArray f, QByteArray u) {
          delivered = {f, u};
        },
        aspect, offered, LifestyleCropUiPrefs(prefs));
    test::await(logic->loaded());
    if (shown) {
      auto dialog = OverlayService::instance().showFullScreen(
          {appModuleUrl(QStringLiteral("components/photo/BackgroundPhotoCroppingDialog.qml")),
           {{QStringLiteral("logic"), QVariant::fromValue(logic.get())}}});
      // Waits by running the event loop for up to 10 s. It is an expectation because googletest's
      // fatal assertions cannot be used in a function that returns a value.
      EXPECT_TRUE(QTest::qWaitFor([&] { return logic->handle()->isReady(); }, 10000));
      harness->waitForFrame();
    }
    return *logic;
  }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  // Reads what the overlay item was told to draw, so a broken binding shows even when the logic's
  // own flag is right.
  bool overlayShowsObstruction() {
    return find(QStringLiteral("lifestyleCropOverlay"))->property("showObstruction").toBool();
  }
  LifestyleCropEditorState* editorState() {
    return qvariant_cast<LifestyleCropEditorState*>(
        find(QStringLiteral("lifestyleCropEditor"))->property("cropState"));
  }

  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  QString photo;
  std::unique_ptr<test::QmlHarness> harness;
  std::unique_ptr<BackgroundPhotoCroppingLogic> logic;
  // Empty until the logic calls back, which tells "nothing delivered" from a delivery of empty
  // bytes. open() does not reset it.
  std::optional<std::pair<QByteArray, QByteArray>> delivered;
};

TEST_F(BackgroundCropperTest, ACoverOffersNoPreviewWhateverIsStored) {
  // The stored true is the telling case: a preference saved from a profile slot must not switch
  // the preview on for a cover.
  for (const bool stored : {true, false}) {
    prefs->setBool(QLatin1String(LifestyleCropUiPrefs::kObstructionKey), stored);
    BackgroundPhotoCroppingLogic& cropper = open(BackgroundPhotoCroppingLogic::kCoverAspect);
    EXPECT_FALSE(cropper.showObstruction());
    EXPECT_FALSE(find(QStringLiteral("obstructionChip"))->isVisible());
    EXPECT_FALSE(overlayShowsObstruction());
    // Takes the dialog down before the next round's open() replaces the logic it points to.
    OverlayService::instance().clear();
  }
}

TEST_F(BackgroundCropperTest, AProfileSlotsPreviewStartsOnAndTheChipIsRemembered) {
  BackgroundPhotoCroppingLogic& cropper = open(std::nullopt);
  EXPECT_TRUE(cropper.showObstruction());
  EXPECT_TRUE(overlayShowsObstruction());
  harness->click(find(QStringLiteral("obstructionChip")));
  EXPECT_FALSE(cropper.showObstruction());
  EXPECT_FALSE(overlayShowsObstruction());
  EXPECT_EQ(prefs->getBool(QLatin1String(LifestyleCropUiPrefs::kObstructionKey)), false);

  OverlayService::instance().clear();
  // A new logic without a dialog: its false can only come from the preference the chip wrote, as
  // the first cropper started at true.
  EXPECT_FALSE(open(std::nullopt, false).showObstruction());
}

TEST_F(BackgroundCropperTest, ConfirmWhileTheImageIsLoadingOnlyAsksToWait) {
  BackgroundPhotoCroppingLogic& cropper = open(std::nullopt, false);  // no editor yet
  // Without the dialog there is no editor to crop from, so confirming must end with the toast
  // alone: no delivery and no call to the compressor.
  test::await(cropper.confirmed());
  EXPECT_TRUE(
      test::toastTexts().contains(QStringLiteral("The image is still loading. Please wait.")));
  EXPECT_FALSE(delivered);
  EXPECT_EQ(compressor->calls, 0);
}

TEST_F(BackgroundCropperTest, AFilterChangesThePreviewAndTheStripNotTheCrop) {
  BackgroundPhotoCroppingLogic& cropper = open(std::nullopt);
  LifestyleCropEditorState* state = editorState();
  // The crop and the preview are both taken before the click, as the baselines for what must stay
  // and what must change.
  const QImage crop = test::await(cropper.handle()->croppedBitmap());
  const QImage shown = state->displayImage();
  harness->click(find(QStringLiteral("photoFilter3")));
  EXPECT_EQ(cropper.selectedFilter(), 3);
  EXPECT_EQ(find(QStringLiteral("photoFilterStrip"))->property("selectedIndex").toInt(), 3);
  EXPECT_EQ(state->colorMatrix(), photoFilterPresets()[3].matrix);
  // The matrix is checked at once, but the redrawn preview is polled for, since it may follow
  // later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return state->displayImage() != shown; }, 5000));
  // QImage compares pixel contents, so this holds the crop to the same picture, not merely the
  // same size.
  EXPECT_EQ(test::await(cropper.handle()->croppedBitmap()), crop);

  harness->click(find(QStringLiteral("cropConfirm")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return delivered.has_value(); }, 20000));
  const QImage unfiltered = platform::images::decodeImage(delivered->second).image;
  EXPECT_EQ(unfiltered.size(), crop.size());
  // Differing bytes show that the chosen filter reached the first picture of the pair and not the
  // second.
  EXPECT_NE(delivered->first, delivered->second);
}

// The pointer handlers drive the one transform: a mouse drag pans by the distance dragged, the
// wheel zooms about the pointer.
TEST_F(BackgroundCropperTest, ADragPansTheViewAndTheWheelZoomsAboutThePointer) {
  open(std::nullopt);
  LifestyleCropEditorState* state = editorState();
  QQuickItem* viewer = find(QStringLiteral("lifestyleCropViewer"));
  QQuickWindow* window = &harness->window();
  const QPointF local(viewer->width() / 2, viewer->height() / 2);
  const QPoint centre = viewer->mapToScene(local).toPoint();
  const lifestyle_crop::CropTransform before = state->transform();
  QTest::mousePress(window, Qt::LeftButton, {}, centre);
  // Ten moves of (-4, -2) end at (-40, -20), where the button is released. The pan must match that
  // whole distance within 1 pixel, so movement made before the drag is recognised counts too.
  for (int step = 1; step <= 10; ++step) {
    QTest::mouseMove(window, centre + QPoint(-4 * step, -2 * step), 16);
  }
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre + QPoint(-40, -20), 16);
  EXPECT_NEAR(state->transform().tx - before.tx, -40, 1);
  EXPECT_NEAR(state->transform().ty - before.ty, -20, 1);
  EXPECT_DOUBLE_EQ(state->transform().k, before.k);

  const lifestyle_crop::CropTransform dragged = state->transform();
  // The picture point beneath the pointer before the zoom; zooming about the pointer must leave it
  // there.
  const QPointF under = dragged.inverted()->map(local);
  const QPointF at = centre;
  QWheelEvent wheel(at, at, QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(window, &wheel);
  // A delta of 120 is one wheel notch and scales by 1.2. The pointer was rounded to whole pixels,
  // so it may be 0.5 off the exact centre on each axis; zooming then shifts the point by 0.5 x 0.2
  // = 0.1, well within the tolerance.
  EXPECT_NEAR(state->transform().k, dragged.k * 1.2, 1e-9);
  EXPECT_NEAR(state->transform().map(under).x(), local.x(), 0.5);
  EXPECT_NEAR(state->transform().map(under).y(), local.y(), 0.5);
}

TEST_F(BackgroundCropperTest, GrabsInLightAndDark) {
  for (const int mode : {1, 2}) {
    const QString theme = mode == 2 ? QStringLiteral("dark") : QStringLiteral("light");
    // The cover stays last: its dialog is still open after the loop, and the guides below are
    // drawn over it.
    const struct {
      const char* name;
      std::optional<double> aspect;
    } kinds[] = {{"profile", std::nullopt}, {"cover", BackgroundPhotoCroppingLogic::kCoverAspect}};
    for (const auto& kind : kinds) {
      show(mode);
      open(kind.aspect);
      const QString path = QStringLiteral("%1/gallery/background-cropper-%2-%3.png")
                               .arg(outputDir(), QLatin1String(kind.name), theme);
      ASSERT_TRUE(harness->grabTo(path)) << path.toStdString();
    }
    // The guides the overlay can draw (the cropper itself draws none), over the cover.
    for (const auto kind : {LifestyleComposition::GoldenSpiral, LifestyleComposition::PhiGrid}) {
      find(QStringLiteral("lifestyleCropOverlay"))->setProperty("composition", int(kind));
      harness->waitForFrame();
      // Only the part of the guide's name after its first dot goes into the file name.
      const QString path =
          QStringLiteral("%1/gallery/lifestyle-crop-guide-%2-%3.png")
              .arg(outputDir(), LifestyleComposition::name(kind).section(QLatin1Char('.'), 1),
                   theme);
      ASSERT_TRUE(harness->grabTo(path)) << path.toStdString();
    }
  }
}

}  // namespace
}  // namespace mrv
