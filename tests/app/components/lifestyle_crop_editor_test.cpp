#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "app/components/photo/lifestyle_crop_editor_state.h"
#include "engine/fake_clock.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv {
namespace {

using namespace lifestyle_crop;
using std::chrono::milliseconds;

// A picture whose pixel at (x, y) is (x, y, 128): a crop says by its pixels where it came from.
QImage coordinates(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x) image.setPixel(x, y, qRgb(x, y, 128));
  return image;
}

class LifestyleCropEditorTest : public ::testing::Test, protected test::TaskHelpers {
 protected:
  QString write(const QImage& image, const QString& name = QStringLiteral("photo.png")) {
    const QString path = workspace.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(test::encoded(image, "PNG"));
    return path;
  }
  // An editor on `image`, laid out in a `visible` frame.
  std::unique_ptr<LifestyleCropEditorState> editor(const QImage& image, QSizeF visible,
                                                   double ratio = 1) {
    auto state = std::make_unique<LifestyleCropEditorState>();
    state->setHandle(&handle);
    state->setFile(write(image));
    run(state->loaded());
    state->layout(visible.width(), visible.height(), ratio);
    return state;
  }
  static CropTransform coverOf(const LifestyleCropEditorState& state, QSizeF visible) {
    return coverTransform(expandedViewport(visible), state.childSize());
  }
  void advance(int ms) { clock.advance(milliseconds(ms)); }
  static void expectNear(const CropTransform& a, const CropTransform& b) {
    EXPECT_NEAR(a.k, b.k, 1e-9);
    EXPECT_NEAR(a.tx, b.tx, 1e-9);
    EXPECT_NEAR(a.ty, b.ty, 1e-9);
  }

  FakeClock clock;
  ClockOverride useFake{clock};
  test::TempWorkspace workspace;
  LifestyleInteractiveCropHandle handle;
  const QSizeF frame{100, 200};
};

TEST_F(LifestyleCropEditorTest, TheFirstLayoutCoversAndMakesTheHandleReady) {
  auto state = std::make_unique<LifestyleCropEditorState>();
  state->setHandle(&handle);
  state->layout(frame.width(), frame.height(), 2);  // before the image: kept for it
  EXPECT_FALSE(handle.isReady());
  EXPECT_EQ(messageOf(handle.croppedBitmap()), QStringLiteral("图片或布局未就绪"));
  state->setFile(write(test::noise(QSize(400, 300))));
  run(state->loaded());
  EXPECT_TRUE(handle.isReady());
  EXPECT_EQ(state->childSize(), QSizeF(200, 150));
  EXPECT_EQ(state->innerRect(), QRectF(12, 20, 100, 200));
  expectNear(state->transform(), coverOf(*state, frame));
  EXPECT_FALSE(state->isIdleTimerRunning());  // the editor's own write starts no wait

  // Gone: the handle says so.
  state.reset();
  EXPECT_FALSE(handle.isReady());
  EXPECT_EQ(errorOf(handle.croppedBitmap()), QLatin1String(errc::kFailedPrecondition));
  EXPECT_EQ(messageOf(handle.croppedBitmap()),
            QStringLiteral("LifestyleInteractiveCropEditor 未挂载"));
}

TEST_F(LifestyleCropEditorTest, AHandleTakenByANewerEditorStaysWithIt) {
  auto first = editor(test::noise(QSize(40, 30)), frame);
  auto second = editor(test::noise(QSize(40, 30)), frame);
  first.reset();
  EXPECT_TRUE(handle.isReady());
}

TEST_F(LifestyleCropEditorTest, APictureThatNeverDecodesLeavesTheEditorPreparing) {
  const QString path = workspace.path(QStringLiteral("bad.jpg"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(300, 'x'));
  file.close();
  LifestyleCropEditorState state;
  state.setHandle(&handle);
  state.setFile(path);
  run(state.loaded());
  state.layout(100, 200, 1);
  EXPECT_FALSE(state.hasImage());
  EXPECT_FALSE(handle.isReady());
}

TEST_F(LifestyleCropEditorTest, ATinyViewportNeverCoversNorSnaps) {
  auto state = editor(test::noise(QSize(400, 300)), {7.9, 500});
  EXPECT_EQ(state->transform(), CropTransform{});
  state->panBy(5, 5);
  advance(2000);
  EXPECT_FALSE(state->isSnapping());
  EXPECT_EQ(state->transform(), (CropTransform{1, 5, 5}));
}

TEST_F(LifestyleCropEditorTest, OnlyAViewportChangeOfHalfAPixelCoversAgain) {
  auto state = editor(test::noise(QSize(400, 300)), frame);
  state->panBy(-30, 0);
  const CropTransform moved = state->transform();
  state->layout(100.4, 200, 1);
  EXPECT_EQ(state->transform(), moved);
  advance(900);
  ASSERT_TRUE(state->isSnapping());
  state->layout(100.5, 200, 1);  // stops the snap
  EXPECT_FALSE(state->isSnapping());
  expectNear(state->transform(), coverOf(*state, {100.5, 200}));
}

TEST_F(LifestyleCropEditorTest, TheIdleSnapWaitsForStillnessAndSpringsBackToCover) {
  auto state = editor(test::noise(QSize(400, 300)), frame);
  const CropTransform cover = state->transform();
  const QPointF centre(62, 120);
  // Slightly zoomed in (within the tolerance) and moved: it snaps after 900 ms of stillness.
  state->zoomBy((cover.k + 0.001) / cover.k, centre.x(), centre.y());
  state->panBy(5, 0);
  advance(600);
  state->panBy(0, 1);  // moving again restarts the wait
  advance(899);
  EXPECT_FALSE(state->isSnapping());
  advance(1);
  ASSERT_TRUE(state->isSnapping());
  // Halfway through, eased out; a gesture during the snap neither stops it nor starts a wait.
  advance(160);
  const CropTransform midway = state->transform();
  EXPECT_GT(std::abs(midway.tx - cover.tx), 0);
  state->panBy(40, 0);
  EXPECT_FALSE(state->isIdleTimerRunning());
  advance(160);
  EXPECT_FALSE(state->isSnapping());
  expectNear(state->transform(), cover);
  advance(5000);
  expectNear(state->transform(), cover);
}

TEST_F(LifestyleCropEditorTest, AViewZoomedInOrAlreadyAtCoverStays) {
  const struct {
    const char* name;
    double zoomAbove;
    QPointF moved;
  } cases[] = {
      {"zoomed in by 0.003", 0.003, {5, 5}},
      {"at cover, off by 0.7", 0, {0.7, -0.7}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto state = editor(test::noise(QSize(400, 300)), frame);
    const CropTransform cover = state->transform();
    state->zoomBy((cover.k + c.zoomAbove) / cover.k, 0, 0);
    state->panBy(c.moved.x(), c.moved.y());
    const CropTransform left = state->transform();
    advance(2000);
    EXPECT_FALSE(state->isSnapping());
    EXPECT_EQ(state->transform(), left);
  }
}

TEST_F(LifestyleCropEditorTest, AFlingSlowsDownAndTheSnapFollowsItsLastStep) {
  auto state = editor(test::noise(QSize(400, 300)), frame);
  const CropTransform cover = state->transform();
  state->zoomBy(0.5, 62, 120);  // zoomed out: it will come back
  const CropTransform released = state->transform();
  state->fling(100, 0);
  advance(160);
  const double early = state->transform().tx - released.tx;
  EXPECT_GT(early, 0);
  advance(840);
  const double travelled = state->transform().tx - released.tx;
  // 100 px/s slowing with a 325 ms time constant until it is below 20 px/s (after 528 ms) goes
  // 32.5 (1 - e^(-528/325)) = 26.1 px, half of it in the first 160 ms.
  EXPECT_NEAR(travelled, 26.1, 1);
  EXPECT_GT(early, travelled / 3);
  // The fling stopped a while ago; the idle wait started at its last step.
  advance(2000);
  expectNear(state->transform(), cover);
  // A new gesture stops a fling.
  state->fling(-300, 0);
  advance(32);
  state->beginGesture();
  const CropTransform stopped = state->transform();
  advance(64);
  EXPECT_EQ(state->transform().tx, stopped.tx);
}

TEST_F(LifestyleCropEditorTest, TheCropIsTheFramesPixelsAtFullResolution) {
  // 240 x 200 under a 100 x 200 frame: at cover k = 1.2 and the frame shows child x 78.33 ..
  // 161.67 and y 16.67 .. 183.33, so 83 x 167 pixels.
  auto state = editor(coordinates(QSize(240, 200)), frame);
  EXPECT_NEAR(state->scale(), 1.2, 1e-9);
  const auto near = [](QRgb pixel, int x, int y) {
    EXPECT_NEAR(qRed(pixel), x, 2) << "red";
    EXPECT_NEAR(qGreen(pixel), y, 2) << "green";
  };
  QImage crop = run(handle.croppedBitmap());
  EXPECT_EQ(crop.size(), QSize(83, 167));
  near(crop.pixel(0, 0), 78, 17);
  near(crop.pixel(82, 166), 161, 183);

  // Panned 12 px to the right on screen: the crop starts 10 picture px further left.
  state->panBy(12, 0);
  crop = run(handle.croppedBitmap());
  near(crop.pixel(0, 0), 68, 17);

  // Zoomed in twice about the frame's centre: half the size about the same centre.
  state->panBy(-12, 0);
  state->zoomBy(2, 12 + 50, 20 + 100);
  crop = run(handle.croppedBitmap());
  EXPECT_EQ(crop.size(), QSize(42, 83));
  near(crop.pixel(0, 0), 99, 58);

  // Zoomed far out: the crop is clamped to the picture and keeps the frame's shape, with no
  // empty area.
  state->zoomBy(0.1, 62, 120);
  crop = run(handle.croppedBitmap());
  EXPECT_EQ(crop.size(), QSize(100, 200));
  near(crop.pixel(0, 0), 70, 0);
  near(crop.pixel(99, 199), 169, 199);
}

TEST_F(LifestyleCropEditorTest, TheFilterChangesWhatIsShownNeverTheCrop) {
  auto state = editor(coordinates(QSize(240, 200)), frame);
  const QImage before = run(handle.croppedBitmap());
  const QImage shown = state->displayImage();
  ColorMatrix grey = identityColorMatrix();
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col) grey[row * 5 + col] = 1.0 / 3;
  state->setColorMatrix(grey);
  EXPECT_TRUE(QTest::qWaitFor([&] { return state->displayImage() != shown; }, 5000));
  EXPECT_EQ(qRed(state->displayImage().pixel(90, 30)), qGreen(state->displayImage().pixel(90, 30)));
  EXPECT_EQ(run(handle.croppedBitmap()), before);
  // Anything but a 4 x 5 matrix is no filter at all.
  state->setColorMatrix({});
  EXPECT_EQ(state->colorMatrix(), identityColorMatrix());
  EXPECT_TRUE(QTest::qWaitFor([&] { return state->displayImage() == shown; }, 5000));
}

}  // namespace
}  // namespace mrv
