/*
 * Swaps the image picker and the image compressor for scripted ones, so photo tests decide what
 * each call returns and can read what was asked. The fixture registers both fakes in the plug-in
 * registry during set-up and keeps shared pointers to them, so a test can load answers or failures
 * before it drives the app and inspect the records afterwards. Separately, a helper builds a
 * window with the overlay host in a chosen theme mode. Set-up also changes the process environment
 * and the clipboard writer, which tear-down puts back.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <deque>
#include <variant>

#include "app/look_and_feel_fixture.h"
#include "app/pages/theme_mode/theme_mode_logic.h"
#include "app/utils/diagnostic_clipboard.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "support/qml_harness.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv::test {

using platform::images::CameraAccess;
using platform::images::CompressRequest;
using platform::images::EncodeFormat;
using platform::images::PickedFile;
using platform::images::PickRequest;

// A picker that answers from a script, one answer per call: a file, nothing (cancelled) or an
// error. It records what each call asked for.
class FakePicker : public platform::images::ImagePicker {
 public:
  using Answer = std::variant<std::optional<PickedFile>, Error>;

  // The request is recorded before the script is read, so cancelled and failing calls leave a
  // record too. Once the script has run out, further calls count as cancelled.
  QCoro::Task<std::optional<PickedFile>> pickImage(PickRequest request) override {
    requests.push_back(request);
    if (answers.empty()) co_return std::nullopt;
    // The answer is copied out first because pop_front destroys the element, and `error` below
    // points into the copy.
    Answer answer = answers.front();
    answers.pop_front();
    if (const auto* error = std::get_if<Error>(&answer)) throw *error;
    co_return std::get<std::optional<PickedFile>>(answer);
  }
  QCoro::Task<CameraAccess> requestCameraAccess() override {
    ++cameraRequests;
    co_return camera;
  }
  void openAppSettings() override { ++settingsOpened; }

  std::deque<Answer> answers;
  std::vector<PickRequest> requests;
  CameraAccess camera = CameraAccess::Granted;
  int cameraRequests = 0;
  int settingsOpened = 0;
};

// The real compressor, with formats or whole calls made to fail, and a count of its calls.
class ScriptedCompressor : public platform::images::ImageCompressor {
 public:
  QCoro::Task<QByteArray> compressFile(QString path, CompressRequest request) override {
    ++calls;
    if (failAll) throw Error(errc::kUnavailable, QStringLiteral("compressor offline"));
    co_return co_await real.compressFile(path, request);
  }
  // `rejected` and `tried` play no part here or in compressFile; these two fail through `failAll`
  // alone.
  QCoro::Task<QByteArray> compressBytes(QByteArray bytes, CompressRequest request) override {
    ++calls;
    if (failAll) throw Error(errc::kUnavailable, QStringLiteral("compressor offline"));
    co_return co_await real.compressBytes(bytes, request);
  }
  QCoro::Task<QByteArray> compressImage(QImage image, CompressRequest request) override {
    ++calls;
    // Noted before the refusal, so `tried` also holds the formats that were turned down. With one
    // format rejected and a second accepted, two calls leave two entries, in the order they were
    // attempted.
    tried.push_back(request);
    if (failAll || rejected.contains(request.format)) {
      throw Error(errc::kUnavailable, QStringLiteral("encoder refused"));
    }
    co_return co_await real.compressImage(image, request);
  }

  // Work is passed to a separate object instead of a base class, so calls it makes on itself do
  // not raise `calls`.
  platform::images::QtImageCompressor real;
  bool failAll = false;
  QSet<EncodeFormat> rejected;
  std::vector<CompressRequest> tried;
  int calls = 0;
};

// An offscreen window that shows the overlay host (sheets, dialogs, toasts) over the page
// background, in the theme mode given (1 light, 2 dark). The registry's theme-mode controller is
// replaced.
inline std::unique_ptr<QmlHarness> showOverlayHost(int themeMode, QSize size = QSize(430, 880)) {
  ServiceRegistry::instance().remove<ThemeModeLogic>();
  auto prefs = std::make_shared<MemoryPreferences>();
  // The mode is stored before the controller is given the preferences, and the controller is
  // registered before any QML is created.
  prefs->setInt(QStringLiteral("themeMode"), themeMode);
  ServiceRegistry::instance().put(std::make_shared<ThemeModeLogic>(prefs));
  auto harness = std::make_unique<QmlHarness>(size);
  const bool loaded = harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    OverlayHost { objectName: "host"; anchors.fill: parent; animated: false }
}
)");
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed load
  // the caller still gets the harness, together with a recorded failure.
  EXPECT_TRUE(loaded) << harness->errors().toStdString();
  return harness;
}

// The photo chain's plug-ins replaced by the fakes, the temporary directory inside the test's
// workspace, and the clipboard captured.
class PhotoTest : public LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    // Read before the variable is overwritten below; tear-down writes this value back.
    m_oldTemp = qgetenv("TMPDIR");
    QDir().mkpath(tempDir());
    qputenv("TMPDIR", tempDir().toUtf8());
    PluginRegistry::instance().clear();
    auto registrar = PluginRegistry::instance().registrar(QStringLiteral("photo_library"));
    registrar.provide<platform::images::ImagePicker>(picker);
    PluginRegistry::instance()
        .registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(compressor);
    // The writer captures this fixture, so it must be taken out again before the fixture is
    // destroyed.
    setDiagnosticClipboardWriter([this](const QString& text) { clipboard << text; });
  }
  void TearDown() override {
    setDiagnosticClipboardWriter({});
    PluginRegistry::instance().clear();
    qputenv("TMPDIR", m_oldTemp);
    LookAndFeelTest::TearDown();
  }

  QString tempDir() const { return workspace.path(QStringLiteral("tmp")); }
  // Sorted by name and without subdirectories, so a test can compare the result with a fixed list.
  QStringList tempFiles() const { return QDir(tempDir()).entryList(QDir::Files, QDir::Name); }
  // The file closes when `file` goes out of scope, so the bytes are flushed by the time the caller
  // has the path. Opening does not create directories: a name with a folder in it needs that
  // folder to exist.
  QString writeFile(const QString& name, const QByteArray& bytes) const {
    const QString path = workspace.path(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }
  static PickedFile picked(const QString& path) { return PickedFile{path, path, std::nullopt}; }

  TempWorkspace workspace;
  std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
  std::shared_ptr<ScriptedCompressor> compressor = std::make_shared<ScriptedCompressor>();
  QStringList clipboard;

 private:
  QByteArray m_oldTemp;
};

}  // namespace mrv::test
