// The photo chain's budgets: how long the interface thread may stall while a very large photo
// is decoded, filtered and exported, what the export costs against a bare scale-and-save, and the
// crop editor's frames while a 12-megapixel photo is panned (software renderer, offscreen).
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include "app/components/photo/lifestyle_crop_editor_state.h"
#include "app/components/photo/photo_filter_presets.h"
#include "app/theme/fonts.h"
#include "app/theme/system_appearance.h"
#include "app/theme/theme.h"
#include "bench/bench_report.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/images/image_codec.h"
#include "platform/images/image_compressor.h"

namespace {

using namespace mrv;

template <class T>
T runLoop(QCoro::Task<T> task) {
  QEventLoop loop;
  std::optional<T> out;
  auto runner = [](QCoro::Task<T> work, std::optional<T>& result, QEventLoop& l) -> QCoro::Task<> {
    result = co_await std::move(work);
    l.quit();
  }(std::move(task), out, loop);
  if (!out) loop.exec();
  return std::move(*out);
}

// A photo-like picture: smooth gradients with some texture, so the encoders work as on a photo.
QImage photoLike(QSize size) {
  QImage image(size, QImage::Format_RGB32);
  for (int y = 0; y < size.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < size.width(); ++x) {
      line[x] = qRgb((x * 255 / size.width() + (x * y) % 17) & 0xFF,
                     (y * 255 / size.height() + (x ^ y) % 13) & 0xFF, ((x + y) / 64) & 0xFF);
    }
  }
  return image;
}

// The longest gap between ticks of a 1 ms timer on the interface thread while it lives.
class StallWatch {
 public:
  StallWatch() {
    m_ticker.setInterval(1);
    QObject::connect(&m_ticker, &QTimer::timeout, [this] {
      m_longest = std::max(m_longest, m_sinceTick.nsecsElapsed());
      m_sinceTick.restart();
    });
    m_sinceTick.start();
    m_ticker.start();
  }
  double longestMs() const { return static_cast<double>(m_longest) / 1e6; }

 private:
  QElapsedTimer m_sinceTick;
  qint64 m_longest = 0;
  QTimer m_ticker;
};

QCoro::Task<std::optional<QByteArray>> exportOf(QImage image, ColorMatrix matrix) {
  auto work = exportCroppedPhotoWebP([image]() -> QCoro::Task<QImage> { co_return QImage(image); },
                                     std::move(matrix));
  co_return co_await std::move(work);
}

// The longest gap between ticks of a 1 ms timer on the interface thread while an 8192 × 8192
// JPEG is decoded (as the cropper loads it), filtered with a preset and exported.
void mainThreadBlock(const QString& folder) {
  const QString path = folder + QStringLiteral("/huge.jpg");
  photoLike(QSize(8192, 8192)).save(path, "JPEG", 90);
  StallWatch stalls;
  auto source = [path]() -> QCoro::Task<QImage> {
    auto decode = runOffThread([path] { return platform::images::decodeImageFile(path).image; });
    co_return co_await std::move(decode);
  };
  const auto bytes = runLoop(exportCroppedPhotoWebP(source, photoFilterPresets()[1].matrix));
  if (!bytes) std::fprintf(stderr, "export failed\n");
  bench::report("photo.main_thread_block_ms", stalls.longestMs(), "ms");
}

// Export (long edge capped, cascade row 1) against QImage's own scale-and-save to the same size.
void exportRatio() {
  const QImage photo = photoLike(QSize(4000, 3000));  // 12 megapixels
  constexpr int kRounds = 9;
  QList<double> bare, unfiltered, filtered;
  for (int round = 0; round < kRounds; ++round) {
    QElapsedTimer timer;
    timer.start();
    {
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      photo
          .scaled(platform::images::fitWithin(photo.size(), QSize(2560, 2560)),
                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
          .save(&buffer, "JPEG", 86);
    }
    bare << timer.nsecsElapsed() / 1e6;
    timer.restart();
    runLoop(exportOf(photo, identityColorMatrix()));
    unfiltered << timer.nsecsElapsed() / 1e6;
    timer.restart();
    runLoop(exportOf(photo, photoFilterPresets()[1].matrix));
    filtered << timer.nsecsElapsed() / 1e6;
  }
  bench::report("photo.qimage_scale_save_ms", bench::median(bare), "ms");
  bench::report("photo.export_ms", bench::median(unfiltered), "ms");
  bench::report("photo.export_filtered_ms", bench::median(filtered), "ms");
  bench::report("photo.export_vs_qimage_ratio", bench::median(unfiltered) / bench::median(bare),
                "x");
  bench::report("photo.export_filtered_vs_qimage_ratio",
                bench::median(filtered) / bench::median(bare), "x");
}

// The longest gap between ticks of a 1 ms timer on the interface thread from the editor's
// creation until it has drawn a 12-megapixel photo (the decode runs off that thread), then the
// longest frame while the photo is panned a few pixels per frame, as a drag does.
void cropEditorFrames(const QString& folder) {
  const QString path = folder + QStringLiteral("/twelve.jpg");
  photoLike(QSize(4000, 3000)).save(path, "JPEG", 90);
  QQmlEngine engine;
  engine.addImportPath(QStringLiteral(MAROVINE_QML_DIR));
  QQuickWindow window;
  window.resize(430, 880);
  window.show();
  bool drawn = false;
  QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
  const auto nextFrame = [&] {
    drawn = false;
    window.update();
    while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  };
  nextFrame();

  auto stalls = std::make_unique<StallWatch>();
  QQmlComponent component(&engine);
  component.setData(QStringLiteral("import QtQuick\nimport Marovine\n"
                                   "LifestyleInteractiveCropEditor { width: 400; height: 711; "
                                   "showObstruction: true; file: \"%1\" }")
                        .arg(path)
                        .toUtf8(),
                    QUrl());
  std::unique_ptr<QObject> created(component.create());
  auto* editor = qobject_cast<QQuickItem*>(created.get());
  if (!editor) {
    std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    std::exit(1);
  }
  editor->setParentItem(window.contentItem());
  auto* state = qvariant_cast<LifestyleCropEditorState*>(editor->property("cropState"));
  while (!state->hasImage()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  nextFrame();
  bench::report("photo.crop_editor_load_block_ms", stalls->longestMs(), "ms");
  stalls.reset();

  // Zoomed in a little so that panning back and forth stays over the photo.
  state->zoomBy(1.5, 212, 375);
  nextFrame();
  constexpr int kFrames = 240;
  qint64 longest = 0;
  QElapsedTimer frame;
  for (int i = 0; i < kFrames; ++i) {
    frame.restart();
    const double step = (i / 30) % 2 == 0 ? 3 : -3;
    state->panBy(step, step / 2);
    nextFrame();
    longest = std::max(longest, frame.nsecsElapsed());
  }
  bench::report("photo.crop_editor_frame_ms", longest / 1e6, "ms");
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
  QGuiApplication app(argc, argv);
  fonts::ensureLoaded();
  ServiceRegistry::instance().put(std::make_shared<Theme>(std::make_unique<FixedAppearance>(false)),
                                  PutOptions{.permanent = true});
  PluginRegistry::instance()
      .registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(
          std::make_shared<platform::images::QtImageCompressor>());
  QTemporaryDir folder;
  mainThreadBlock(folder.path());
  exportRatio();
  cropEditorFrames(folder.path());
  ServiceRegistry::instance().reset();
  return 0;
}
