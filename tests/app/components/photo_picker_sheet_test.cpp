/*
 * Tests the way from the photo picker's menu to the cropped result: the menu items, the gallery,
 * camera and edit follow-ups, and the croppers they open. Most tests set what the fake picker will
 * answer, run one menu item to its end through runItem, and then read what the crop callback
 * stored or what was reported. Reports are read from the recorded clipboard and messages from the
 * toasts. The later tests skip the menu and work on the avatar cropper's logic directly, with its
 * dialog shown over the same overlay host.
 */
#include "app/components/photo/photo_picker_sheet.h"

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "app/components/photo/background_photo_cropping_logic.h"
#include "app/components/photo/photo_cropping_logic.h"
#include "app/components/photo/photo_filter_presets.h"
#include "app/i18n/translator.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/pages/upload_photo/photo_chain_first_photo_intake.h"
#include "app/photo_fixture.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "backend/file_store.h"
#include "backend/store_fixture.h"
#include "platform/files/file_storage.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv {
namespace {

using platform::images::CameraAccess;

// What the crop callback was given. The slot starts at -1, which no test passes in, so a 0 here
// really came from the callback.
struct Delivered {
  QByteArray filtered;
  QByteArray unfiltered;
  int slot = -1;
};

class PhotoPickerSheetTest : public test::PhotoTest {
 protected:
  void SetUp() override {
    PhotoTest::SetUp();
    showHost(1);
  }
  void TearDown() override {
    // Overlays are closed while their window still exists, then the window goes, and the base
    // fixture last, so nothing on screen outlives what it uses.
    OverlayService::instance().clear();
    harness.reset();
    PhotoTest::TearDown();
  }
  // Replaces the window, with 1 for the light theme and 2 for the dark one. The old host is
  // destroyed before the new one is built; a plain assignment would build the new one first and
  // have two hosts alive at once.
  void showHost(int themeMode) {
    OverlayService::instance().clear();
    harness.reset();
    harness = test::showOverlayHost(themeMode);
  }
  PhotoPickerArgs args(int slot = 0) {
    PhotoPickerArgs a;
    a.slot = slot;
    // The callback is a coroutine that never waits, so the result is stored by the time the call
    // returns. Tests leave onDelete and the photo addresses unset unless they are about them.
    a.onCropped = [this](QByteArray filtered, QByteArray unfiltered, int s) -> QCoro::Task<> {
      delivered = Delivered{std::move(filtered), std::move(unfiltered), s};
      co_return;
    };
    return a;
  }
  QQuickItem* find(const QString& name) {
    harness->waitForFrame();
    return harness->find(name);
  }
  QStringList itemIds(const PhotoPickerArgs& a) {
    QStringList ids;
    for (const QVariant& v : photoPickerItems(a)) ids << v.toMap().value("id").toString();
    return ids;
  }
  // Runs an item's follow-up until it ends, the cropper being confirmed with `filter` when it
  // opens (or cancelled when `filter` is -1).
  void runItem(PhotoPickerArgs a, const QString& item, int filter = 0) {
    auto task = runPhotoPickerItem(std::move(a), item);
    bool done = false;
    // Kept in a named variable because the coroutine reaches task and done through the closure
    // each time it resumes; a temporary closure would be gone by then.
    const auto watch = [&]() -> QCoro::Task<> {
      co_await std::move(task);
      done = true;
    };
    auto watching = watch();
    // Three things end this wait: the item finishes without opening a cropper, as with an
    // unreadable pick or a missing camera, or one of the two cropping dialogs appears. In the
    // first case the whole block below is skipped.
    const bool cropper =
        QTest::qWaitFor([&] { return done || cropDialog() || backgroundDialog(); }, 10000);
    ASSERT_TRUE(cropper);
    if (!done) {
      if (cropDialog()) {
        PhotoCroppingLogic* logic = cropLogic();
        // The picture is loaded in the background, so neither the filter nor the buttons are
        // touched until the logic says that it is ready.
        ASSERT_TRUE(QTest::qWaitFor([&] { return logic->isReady(); }, 10000));
        if (filter >= 0) logic->selectFilter(filter);
      } else {
        auto* logic =
            qvariant_cast<BackgroundPhotoCroppingLogic*>(backgroundDialog()->property("logic"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return logic->handle()->isReady(); }, 10000));
        // Read while the dialog is open, because the logic is reached through the dialog's
        // property and the dialog is about to be closed.
        obstructionOffered = logic->offersObstruction();
        if (filter >= 0) logic->selectFilter(filter);
      }
      if (filter < 0) {
        harness->click(harness->find(QStringLiteral("cropCancel")));
      } else {
        harness->click(harness->find(QStringLiteral("cropConfirm")));
      }
      ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }
  }
  QQuickItem* cropDialog() { return harness->find(QStringLiteral("photoCroppingDialog")); }
  QQuickItem* backgroundDialog() {
    return harness->find(QStringLiteral("backgroundPhotoCroppingDialog"));
  }
  PhotoCroppingLogic* cropLogic() {
    return qvariant_cast<PhotoCroppingLogic*>(cropDialog()->property("logic"));
  }
  // Gives an empty string when nothing was copied, so a missing report fails the caller's
  // comparison and does not index an empty list.
  QString lastReport() const { return clipboard.isEmpty() ? QString() : clipboard.last(); }

  std::unique_ptr<test::QmlHarness> harness;
  // Empty means that the callback did not run. Tests that go through several cases reset it, or an
  // earlier result would satisfy a later check.
  std::optional<Delivered> delivered;
  std::optional<bool> obstructionOffered;
};

TEST_F(PhotoPickerSheetTest, TheItemsFollowTheArguments) {
  // The order is compared too, not just the set: a current photo puts edit and delete ahead of the
  // two sources. The last check shows that another slot number leaves the list as it is.
  EXPECT_EQ(itemIds(args()), QStringList({"takePhoto", "selectFromAlbum"}));
  PhotoPickerArgs withPhoto = args();
  withPhoto.currentPhotoUrl = QStringLiteral("https://files.marovine.localhost/a");
  EXPECT_EQ(itemIds(withPhoto), QStringList({"edit", "delete", "takePhoto", "selectFromAlbum"}));
  withPhoto.slot = 3;
  EXPECT_EQ(itemIds(withPhoto), QStringList({"edit", "delete", "takePhoto", "selectFromAlbum"}));
}

TEST_F(PhotoPickerSheetTest, DeleteWithoutADeleteActionLeavesTheSheetOpen) {
  PhotoPickerArgs a = args();
  a.currentPhotoUrl = QStringLiteral("https://files.marovine.localhost/a");
  auto open = openPhotoPickerSheet(a);
  harness->click(find(QStringLiteral("photoPickerItem_delete")));
  // Without a delete action the tap changes nothing: the sheet still counts as the one open
  // dialog.
  EXPECT_EQ(OverlayService::instance().dialogCount(), 1);

  bool deleted = false;
  a.onDelete = [&]() -> QCoro::Task<> {
    deleted = true;
    co_return;
  };
  // The first sheet is closed before the same menu is opened again, so that the lookup by name can
  // only find the item that belongs to the new arguments.
  OverlayService::instance().clear();
  auto again = openPhotoPickerSheet(a);
  harness->click(find(QStringLiteral("photoPickerItem_delete")));
  // The sheet closed and the confirmation asks; confirming deletes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("alertAction_confirm")); }, 5000));
  harness->click(find(QStringLiteral("alertAction_confirm")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return deleted; }, 5000));
}

TEST_F(PhotoPickerSheetTest, AGalleryPickOpensTheAvatarCropperAndDeliversBothExports) {
  const QString photo =
      writeFile(QStringLiteral("p.png"), test::encoded(test::noise(QSize(300, 200)), "PNG"));
  picker->answers = {picked(photo)};
  // Slot 0 leads to the square avatar cropper. The largest centred square in a 300 x 200 picture
  // is 200 x 200, and both exports have to keep that size.
  runItem(args(), QStringLiteral("selectFromAlbum"), 2);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(delivered->slot, 0);
  const auto filtered = platform::images::decodeImage(delivered->filtered);
  const auto unfiltered = platform::images::decodeImage(delivered->unfiltered);
  EXPECT_EQ(filtered.image.size(), QSize(200, 200));
  EXPECT_EQ(unfiltered.image.size(), QSize(200, 200));
  EXPECT_NE(delivered->filtered, delivered->unfiltered);  // Gingham is grey
  EXPECT_TRUE(QTest::qWaitFor([&] { return OverlayService::instance().dialogCount() == 0; }, 5000));
}

// Every other slot, and a cover, takes the background cropper: its crop has the hole's shape.
TEST_F(PhotoPickerSheetTest, OtherSlotsAndCoversOpenTheBackgroundCropper) {
  const QString photo =
      writeFile(QStringLiteral("wide.png"), test::encoded(test::noise(QSize(600, 400)), "PNG"));
  // The aspect is the width over the height of the crop hole. Without one the window's shape is
  // used and the obstruction choice is offered; a cover brings its own shape and gets no such
  // offer.
  const struct {
    const char* name;
    std::optional<double> aspect;
    bool offered;
  } cases[] = {{"profile slot", std::nullopt, true}, {"cover", 0.75, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's result, which would otherwise pass the checks below even if this
    // crop delivered nothing.
    delivered.reset();
    PhotoPickerArgs a = args(3);
    a.backgroundCropViewportAspectRatio = c.aspect;
    picker->answers = {picked(photo)};
    runItem(a, QStringLiteral("selectFromAlbum"), 1);
    EXPECT_EQ(obstructionOffered, c.offered);
    ASSERT_TRUE(delivered);
    EXPECT_EQ(delivered->slot, 3);
    const QImage unfiltered = platform::images::decodeImage(delivered->unfiltered).image;
    const QImage filtered = platform::images::decodeImage(delivered->filtered).image;
    EXPECT_EQ(filtered.size(), unfiltered.size());
    // The hole's shape: the window's (an Explore slide on this screen), or the cover's 0.75.
    EXPECT_NEAR(double(unfiltered.width()) / unfiltered.height(), c.aspect.value_or(430.0 / 880),
                0.01);
    // The picture is 400 high, so a crop of more than 300 shows that most of its height was kept.
    // At the full height, the window's shape of about 0.489 would be some 195 wide and the cover's
    // 0.75 would be 300.
    EXPECT_GT(unfiltered.height(), 300);
  }
}

TEST_F(PhotoPickerSheetTest, ThePlainFilterStillExportsTwiceAlike) {
  picker->answers = {picked(writeFile(QStringLiteral("p.jpg"), test::jpegBytes(QSize(120, 160))))};
  runItem(args(), QStringLiteral("selectFromAlbum"), 0);
  ASSERT_TRUE(delivered);
  // Filter 0 changes no pixels, yet the callback still gets both byte arrays, and they are equal
  // byte for byte.
  EXPECT_EQ(delivered->filtered, delivered->unfiltered);
}

TEST_F(PhotoPickerSheetTest, AnUnreadablePickIsReportedWithASnackbar) {
  // The file exists but its 500 equal bytes are no image, so decoding fails before a cropper
  // opens. runItem then returns through its early end, with nothing delivered, a report on the
  // clipboard and a toast of title and message on two lines.
  picker->answers = {picked(writeFile(QStringLiteral("bad.jpg"), QByteArray(500, 'z')))};
  runItem(args(), QStringLiteral("selectFromAlbum"));
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(lastReport().contains(QStringLiteral("场景: 进入裁剪前解码/转码")));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return test::toastTexts().contains(tr(QStringLiteral("photoUnreadableTitle")) + '\n' +
                                           tr(QStringLiteral("photoUnreadableMessage")));
      },
      5000));
}

TEST_F(PhotoPickerSheetTest, TheCameraSaysWhenThereIsNoneAndAsksForSettingsWhenRefused) {
  // The three refusals differ in what the member sees: a toast when there is no camera, no dialog
  // after a plain refusal, and a question with a settings button after a permanent one. In none of
  // them is the picker asked for a picture.
  picker->camera = CameraAccess::NoCamera;
  runItem(args(), QStringLiteral("takePhoto"));
  EXPECT_TRUE(test::toastTexts().contains(QStringLiteral("No camera found")));
  EXPECT_TRUE(picker->requests.empty());

  picker->camera = CameraAccess::Denied;
  runItem(args(), QStringLiteral("takePhoto"));
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);

  picker->camera = CameraAccess::PermanentlyDenied;
  runItem(args(), QStringLiteral("takePhoto"));
  // runItem has already returned here, so the question is looked for separately; the settings are
  // opened only once its button is pressed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return find(QStringLiteral("alertAction_settings")); }, 5000));
  harness->click(find(QStringLiteral("alertAction_settings")));
  EXPECT_TRUE(QTest::qWaitFor([&] { return picker->settingsOpened == 1; }, 5000));
  EXPECT_TRUE(picker->requests.empty());
}

TEST_F(PhotoPickerSheetTest, AnExistingPhotoIsReadOnlyFromSafeSources) {
  // This file is a valid JPEG that exists, so its case fails because of where it lies and not
  // because of its content.
  const QString outside = writeFile(QStringLiteral("private.jpg"), test::jpegBytes());
  const struct {
    const char* name;
    QString current;
    QString original;
    const char* lastLine;
  } cases[] = {
      {"plain http", QStringLiteral("http://example.invalid/a.jpg"), {}, "下载/解析结果为 null"},
      {"original empty, current missing", QStringLiteral("/no/such/file.jpg"), QString(),
       "本地文件不存在"},
      {"a file of the member's", outside, {}, "本地文件不在应用缓存或临时目录内，已拒绝读取"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PhotoPickerArgs a = args();
    a.currentPhotoUrl = c.current;
    a.currentPhotoOriginalUrl = c.original;
    runItem(a, QStringLiteral("edit"));
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(lastReport().contains(QStringLiteral("场景: 编辑已有照片\n")));
    // The report has to end with the address that was tried, then the reason. As the original is
    // empty in each case, the address is the current one.
    EXPECT_TRUE(lastReport().endsWith(QStringLiteral("来源: ") + c.current + '\n' +
                                      QString::fromUtf8(c.lastLine) + '\n'))
        << lastReport().toStdString();
    EXPECT_TRUE(test::toastTexts().contains(QStringLiteral("Could not load the image")));
  }
}

TEST_F(PhotoPickerSheetTest, AnExistingPhotoInTheAppsStorageOrTempOpensTheCropper) {
  auto store = std::make_shared<backend::FileStore>(workspace.backendFile());
  const platform::Caller member =
      backend::test::enrolMember(workspace.backendFile(), QStringLiteral("u1"));
  auto identity = std::make_shared<platform::FixedCallerIdentity>(member);
  auto storage = std::make_shared<platform::files::FileStorage>(store, identity);
  // The storage must be registered before the edit runs, as the picker gets at it through the
  // plugin registry and not through its arguments.
  PluginRegistry::instance().registrar(QStringLiteral("file_storage")).provide(storage);
  const auto ref = storage->ref(QStringLiteral("users/%1/abc").arg(member.uid));
  test::await(ref.putData(test::jpegBytes(QSize(90, 90))));
  const QString url = test::await(ref.getDownloadUrl());

  PhotoPickerArgs a = args();
  // This address leads nowhere, so the edit can only succeed by reading the original. The stored
  // picture is square, so the default crop keeps all of its 90 x 90.
  a.currentPhotoUrl = QStringLiteral("https://files.marovine.localhost/missing");
  a.currentPhotoOriginalUrl = url;  // the original wins
  runItem(a, QStringLiteral("edit"), 1);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(platform::images::decodeImage(delivered->filtered).image.size(), QSize(90, 90));

  delivered.reset();
  PhotoPickerArgs local = args();
  // This local file is under the workspace's tmp folder, unlike the one refused in the test
  // before.
  local.currentPhotoUrl = writeFile(QStringLiteral("tmp/cached.png"), test::pngBytes());
  runItem(local, QStringLiteral("edit"), -1);  // cancelled
  EXPECT_FALSE(delivered);
}

// The onboarding's first photo takes the gallery step and the square cropper of this chain: the
// confirmed crop, or nothing when the member cancels.
TEST_F(PhotoPickerSheetTest, TheFirstPhotoPageTakesTheChainsSquareCrop) {
  PhotoChainFirstPhotoIntake intake;
  const auto pick = [&](bool confirm) {
    // Two levels: the outer optional is empty while the task runs, the inner one when the member
    // cancelled. Without the outer level a cancelled crop would look the same as one still going
    // on.
    std::optional<std::optional<FirstPhotoIntake::Crop>> result;
    auto task = intake.pickAndCrop(FirstPhotoIntake::Source::Gallery);
    // Named: the coroutine reads its captures through the closure while it waits.
    const auto watch = [&]() -> QCoro::Task<> { result = co_await std::move(task); };
    auto watching = watch();
    EXPECT_TRUE(QTest::qWaitFor([&] { return result || cropDialog(); }, 10000));
    if (!result) {
      PhotoCroppingLogic* logic = cropLogic();
      EXPECT_TRUE(QTest::qWaitFor([&] { return logic->isReady(); }, 10000));
      if (confirm) {
        logic->confirm();
      } else {
        harness->click(harness->find(QStringLiteral("cropCancel")));
      }
      EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    }
    // Flattens both levels, so a timeout also comes back as no crop; the expectations above have
    // by then recorded the failure.
    return result.value_or(std::nullopt);
  };
  picker->answers = {picked(writeFile(QStringLiteral("p.jpg"), test::jpegBytes(QSize(120, 160))))};
  const auto crop = pick(true);
  ASSERT_TRUE(crop);
  // The source is 120 x 160, so equal sides can only come from the square crop.
  EXPECT_EQ(platform::images::decodeImage(crop->filtered).image.width(),
            platform::images::decodeImage(crop->filtered).image.height());
  picker->answers = {picked(writeFile(QStringLiteral("q.jpg"), test::jpegBytes(QSize(90, 90))))};
  EXPECT_FALSE(pick(false));
}

TEST_F(PhotoPickerSheetTest, GrabsOfTheSheetInLightAndDark) {
  for (const int mode : {1, 2}) {
    // A new host per theme also closes the sheet left open by the previous round. The current
    // photo is set so that the picture shows the longer menu, with edit and delete.
    showHost(mode);
    PhotoPickerArgs a = args();
    a.currentPhotoUrl = QStringLiteral("https://files.marovine.localhost/a");
    auto open = openPhotoPickerSheet(a);
    ASSERT_NE(find(QStringLiteral("photoPickerItem_selectFromAlbum")), nullptr);
    const QString file =
        QStringLiteral("%1/gallery/photo-picker-sheet-%2.png")
            .arg(outputDir(), mode == 2 ? QStringLiteral("dark") : QStringLiteral("light"));
    ASSERT_TRUE(harness->grabTo(file)) << file.toStdString();
  }
}

// ---- The avatar cropper ----

class AvatarCropperTest : public PhotoPickerSheetTest {
 protected:
  // A cropper on a 400 x 200 picture, shown full screen.
  PhotoCroppingLogic& open(QSize size = QSize(400, 200)) {
    const QString file =
        writeFile(QStringLiteral("crop.jpg"), test::encoded(test::noise(size), "JPEG"));
    logic = std::make_unique<PhotoCroppingLogic>(file, [this](QByteArray f, QByteArray u) {
      delivered = Delivered{f, u, 0};
    });
    // Loading ends before the dialog is shown, so tests can read the crop and the preview as soon
    // as open() returns.
    test::await(logic->loaded());
    auto shown = OverlayService::instance().showFullScreen(
        {appUrl(), {{QStringLiteral("logic"), QVariant::fromValue(logic.get())}}});
    harness->waitForFrame();
    return *logic;
  }
  static QUrl appUrl() {
    return appModuleUrl(QStringLiteral("components/photo/PhotoCroppingDialog.qml"));
  }

  // The dialog holds only a raw pointer to this, so it must outlive the dialog. TearDown clears
  // the overlays before the fixture's members are destroyed, which keeps that order.
  std::unique_ptr<PhotoCroppingLogic> logic;
};

TEST(AvatarCircleGuideTest, TheGuideIsTheCropsInscribedCircle) {
  const struct {
    QRectF crop;
    QSizeF painted;
    QPointF centre;
    qreal diameter;
  } cases[] = {
      {{0.25, 0, 0.5, 1}, {400, 200}, {200, 100}, 200},
      {{0, 0, 1, 1}, {300, 300}, {150, 150}, 300},
      {{0.5, 0.5, 0.5, 0.25}, {200, 400}, {150, 250}, 100},
  };
  for (const auto& c : cases) {
    // The crop is in fractions of the picture and the guide in painted pixels. In the third case
    // 0.5 of 200 and 0.25 of 400 are both 100, the diameter, and the centre is (0.75 * 200, 0.625
    // * 400) = (150, 250).
    const AvatarCircleGuide guide = avatarCircleGuide(c.crop, c.painted);
    EXPECT_EQ(guide.centre, c.centre);
    EXPECT_DOUBLE_EQ(guide.diameter, c.diameter);
  }
}

TEST_F(AvatarCropperTest, TheCropIsACentredSquareThatStaysInsideTheImage) {
  PhotoCroppingLogic& crop = open();
  // Fractions of a 400 x 200 picture: a square of 200 is half the width and the full height, so it
  // starts at 0.25.
  EXPECT_EQ(crop.cropRect(), QRectF(0.25, 0, 0.5, 1));
  // 0.25 + 0.5 would be 0.75, but a crop 0.5 wide can start no further than 0.5. It already fills
  // the height, so the 0.3 downwards has no effect.
  crop.moveCrop(0.5, 0.3);  // as far right as it goes
  EXPECT_EQ(crop.cropRect(), QRectF(0.5, 0, 0.5, 1));
  // Resizing keeps the centre, here (0.75, 0.5): half the size is 0.25 x 0.5, which starts at
  // (0.625, 0.25).
  crop.resizeCrop(0.5);
  EXPECT_EQ(crop.cropRect(), QRectF(0.625, 0.25, 0.25, 0.5));
  crop.resizeCrop(0.01);  // the smallest crop is a tenth of the shorter side
  EXPECT_DOUBLE_EQ(crop.cropRect().height(), 0.1);
  // A tenth of the shorter side is 20 pixels. That is 0.1 of the height but only 0.05 of the
  // width, and the bitmap is still square.
  EXPECT_EQ(crop.croppedBitmap().size(), QSize(20, 20));
  const QRectF before = crop.cropRect();
  crop.selectFilter(4);
  EXPECT_EQ(crop.cropRect(), before);  // a filter never moves the crop
  EXPECT_EQ(crop.thumbnails().size(), 6);
}

TEST_F(AvatarCropperTest, AFailedExportShowsTheToastAndKeepsTheDialogOpen) {
  PhotoCroppingLogic& crop = open();
  // With both formats refused the export has nothing to fall back on. The state must return to
  // Idle and the dialog must stay, so that the member can try again without losing the crop.
  compressor->rejected = {platform::images::EncodeFormat::Jpeg,
                          platform::images::EncodeFormat::Webp};
  test::await(crop.confirmed());
  EXPECT_FALSE(delivered);
  EXPECT_TRUE(test::toastTexts().contains(
      QStringLiteral("Could not export the image. A diagnostic report was copied to the "
                     "clipboard when possible: please paste it in your feedback.")));
  EXPECT_EQ(crop.confirmState(), PhotoCroppingLogic::ConfirmState::Idle);
  EXPECT_EQ(OverlayService::instance().dialogCount(), 1);
}

TEST_F(AvatarCropperTest, GrabsWithEachFilterInLightAndDark) {
  // Red grows with x and green with y over a fixed blue, so the picture covers a wide range of
  // colours and each filter shows a visible effect.
  const QString file = writeFile(QStringLiteral("scene.png"), [] {
    QImage scene(600, 400, QImage::Format_RGB32);
    for (int y = 0; y < 400; ++y)
      for (int x = 0; x < 600; ++x) scene.setPixel(x, y, qRgb(x * 255 / 600, y * 255 / 400, 160));
    return test::encoded(scene, "PNG");
  }());
  for (const int mode : {1, 2}) {
    showHost(mode);
    logic = std::make_unique<PhotoCroppingLogic>(file, [](QByteArray, QByteArray) {});
    test::await(logic->loaded());
    auto shown = OverlayService::instance().showFullScreen(
        {appUrl(), {{QStringLiteral("logic"), QVariant::fromValue(logic.get())}}});
    for (int filter = 0; filter < photoFilterPresets().size(); ++filter) {
      logic->selectFilter(filter);
      // Taken right after the choice, as the filtered preview arrives later; the grab waits until
      // it differs from this one. Index 0 is not waited for, since choosing it on newly made logic
      // need not change the picture.
      const QImage before = logic->preview();
      if (filter > 0) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return logic->preview() != before; }, 5000));
      }
      harness->waitForFrame();
      const QString path = QStringLiteral("%1/gallery/avatar-cropper-%2-%3.png")
                               .arg(outputDir(), photoFilterPresets()[filter].id,
                                    mode == 2 ? QStringLiteral("dark") : QStringLiteral("light"));
      ASSERT_TRUE(harness->grabTo(path)) << path.toStdString();
    }
    // The dialog goes before the logic it points to. Both are made again for the next theme.
    OverlayService::instance().clear();
    logic.reset();
  }
}

}  // namespace
}  // namespace mrv
