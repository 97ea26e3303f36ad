#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QQuickWindow>
#include <QTest>

#include "engine/completer.h"
#include "engine/fake_clock.h"
#include "platform/images/image_picker.h"
#include "support/file_dialog_driver.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv::platform::images {
namespace {

// The machines the suite runs on have no camera: the picker says so instead of trying.
TEST(DesktopImagePickerTest, WithoutACameraTheCameraIsReportedMissing) {
  if (DesktopImagePicker::hasCamera()) GTEST_SKIP() << "this machine has a camera";
  DesktopImagePicker picker(
      []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
  EXPECT_EQ(test::await(picker.requestCameraAccess()), CameraAccess::NoCamera);
  try {
    test::await(picker.pickImage(PickRequest{ImageSource::Camera}));
    ADD_FAILURE() << "a capture without a camera";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), QLatin1String(errc::kUnavailable));
    EXPECT_EQ(error.message(), QStringLiteral("No camera is connected to this computer"));
  }
}

TEST(DesktopImagePickerTest, TheGalleryHandsBackTheChosenFileOrNothing) {
  std::optional<QString> chosen = QStringLiteral("/pictures/IMG_2.HEIC");
  DesktopImagePicker picker(
      [&]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(chosen); });
  const auto file = test::await(picker.pickImage(PickRequest{}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, *chosen);
  EXPECT_EQ(file->name, QStringLiteral("IMG_2.HEIC"));
  chosen.reset();
  EXPECT_FALSE(test::await(picker.pickImage(PickRequest{})));
}

// A camera that answers when the test says so, and tells when it was let go.
class ScriptedCapture : public StillCapture {
 public:
  explicit ScriptedCapture(bool& released) : m_released(released) {}
  ~ScriptedCapture() override {
    m_released = true;
    answer.fail(Error(errc::kCancelled, QStringLiteral("released")));
  }
  QCoro::Task<QString> capture() override { co_return co_await answer; }

  Completer<QString> answer;

 private:
  bool& m_released;
};

// A camera that never answers is given up on after the time limit, with an error that says so,
// and released; one that answers in time hands back its still.
TEST(DesktopImagePickerTest, TheCameraHasATimeLimitAndIsReleasedEitherWay) {
  FakeClock fakeClock;
  ClockOverride useFakeClock(fakeClock);
  for (const bool answers : {false, true}) {
    SCOPED_TRACE(answers ? "answers" : "silent");
    bool released = false;
    ScriptedCapture* camera = nullptr;
    DesktopImagePicker picker(
        []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; },
        [&]() -> std::unique_ptr<StillCapture> {
          auto made = std::make_unique<ScriptedCapture>(released);
          camera = made.get();
          return made;
        });
    std::optional<std::optional<PickedFile>> result;
    std::optional<Error> failure;
    // Named: the coroutine reads its captures through the closure while it waits.
    const auto take = [&]() -> QCoro::Task<> {
      try {
        result = co_await picker.pickImage(PickRequest{ImageSource::Camera});
      } catch (const Error& error) {
        failure = error;
      }
    };
    auto taking = take();
    ASSERT_NE(camera, nullptr);
    fakeClock.advance(DesktopImagePicker::kCaptureTimeLimit - std::chrono::milliseconds(1));
    EXPECT_FALSE(result || failure || released) << "nothing happens before the limit";
    if (answers) {
      camera->answer.complete(QStringLiteral("/tmp/camera_1.jpg"));
      ASSERT_TRUE(result && *result);
      EXPECT_EQ((*result)->name, QStringLiteral("camera_1.jpg"));
    } else {
      fakeClock.advance(std::chrono::milliseconds(1));
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->code(), QLatin1String(errc::kDeadlineExceeded));
      EXPECT_EQ(failure->message(), QStringLiteral("The camera gave no picture within 15 seconds; "
                                                   "it has been released"));
    }
    EXPECT_TRUE(released);
    EXPECT_EQ(fakeClock.pendingTimers(), 0);
  }
}

// ---- The real file chooser ----

// The chooser of the running app: shown over the app's window (the harness's, whose engine makes
// it), with HOME in a folder of the test's own so that the Pictures folder is under its control.
class RealFileChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_oldHome = qgetenv("HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", workspace.path(QStringLiteral("home")).toUtf8());
    qputenv("XDG_CONFIG_HOME", workspace.path(QStringLiteral("home/.config")).toUtf8());
    QDir().mkpath(workspace.path(QStringLiteral("home")));
    ASSERT_TRUE(app.loadData("import QtQuick\nItem {}\n")) << app.errors().toStdString();
    app.window().requestActivate();
  }
  void TearDown() override {
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
  }
  QString writeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = workspace.path(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  static QString outputDir() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/file-dialog");
  }

  test::TempWorkspace workspace;
  test::QmlHarness app;
  test::FileDialogDriver chooser;

 private:
  QByteArray m_oldHome;
  QByteArray m_oldConfig;
};

// What the member types is what the picker hands back, picture or not: the chain behind it judges
// the bytes. Accepting ends inside the dialog's own signal, which must not take the dialog down.
TEST_F(RealFileChooserTest, TypingAPathAndPressingEnterHandsItBack) {
  const QString photo = writeFile(QStringLiteral("home/Pictures/café 照片.jpg"), test::jpegBytes());
  const QString empty = writeFile(QStringLiteral("home/empty.jpg"), {});
  const QString text = writeFile(QStringLiteral("home/notes.jpg"), "not a picture at all\n");
  DesktopImagePicker picker(chooseImageFileWithDialog);
  for (const QString& path : {photo, empty, text}) {
    SCOPED_TRACE(path.toStdString());
    std::optional<std::optional<PickedFile>> result;
    const auto pick = [&]() -> QCoro::Task<> { result = co_await picker.pickImage(PickRequest{}); };
    auto picking = pick();
    ASSERT_TRUE(chooser.waitForOpen());
    ASSERT_TRUE(chooser.choose(path));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->path, path);
    EXPECT_TRUE(chooser.waitForClosed());
  }
}

TEST_F(RealFileChooserTest, EscapeCancels) {
  std::optional<std::optional<QString>> result;
  const auto choose = [&]() -> QCoro::Task<> { result = co_await chooseImageFileWithDialog(); };
  auto choosing = choose();
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.cancel());
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
  EXPECT_FALSE(*result);
  EXPECT_TRUE(chooser.waitForClosed());
}

// It opens in Pictures (home when there is none), in a window of its own that is wider than the
// app's column and that Qt's chooser fills; the grabs show its columns side by side.
TEST_F(RealFileChooserTest, ItStartsInPicturesInAWindowOfItsOwn) {
  writeFile(QStringLiteral("home/Pictures/a long name of a holiday picture 2026-07-14.jpg"),
            test::jpegBytes());
  writeFile(QStringLiteral("home/notes.txt"), "x");
  const struct {
    const char* name;
    bool picturesExists;
    QString folder;
  } cases[] = {
      {"pictures", true, workspace.path(QStringLiteral("home/Pictures"))},
      {"home", false, workspace.path(QStringLiteral("home"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.picturesExists) {
      QDir(workspace.path(QStringLiteral("home/Pictures"))).removeRecursively();
    }
    std::optional<std::optional<QString>> result;
    const auto choose = [&]() -> QCoro::Task<> { result = co_await chooseImageFileWithDialog(); };
    auto choosing = choose();
    ASSERT_TRUE(chooser.waitForOpen());
    EXPECT_EQ(chooser.currentFolder(), QUrl::fromLocalFile(c.folder));
    QQuickWindow* window = chooser.window();
    EXPECT_NE(window, &app.window());
    EXPECT_GE(window->width(), 600);
    EXPECT_EQ(window->transientParent(), &app.window());
    QObject* popup = nullptr;
    for (QObject* child : window->children()) {
      if (child->inherits("QQuickPopup")) popup = child;
    }
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->property("width").toInt(), window->width());
    EXPECT_EQ(popup->property("height").toInt(), window->height());
    EXPECT_TRUE(chooser.grabTo(outputDir() + QStringLiteral("/chooser-%1.png").arg(c.name)));
    ASSERT_TRUE(chooser.cancel());
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
  }
}

}  // namespace
}  // namespace mrv::platform::images
