/*
 * Opens the full-screen photo viewer through the overlay service and carries out its actions on a
 * photo. A save downloads to a temporary file, copies that into the save folder under a name made
 * from the time and the picture's format, and reports the outcome in a toast. Saving and opening
 * in the browser run as coroutines that may outlast the viewer, so they watch it through a
 * QPointer.
 */
#include "activity_media_viewer_logic.h"

#include <algorithm>

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include "app/components/photo/checked_picture.h"
#include "app/components/photo/photo_picker_sheet.h"
#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "engine/async.h"
#include "engine/clock.h"

namespace mrv {
namespace {

QString& saveFolderOverride() {
  static QString folder;
  return folder;
}

}  // namespace

QString ActivityMediaViewerLogic::saveFolder() {
  // An empty override counts as none, so setting an empty folder brings the pictures folder back.
  if (!saveFolderOverride().isEmpty()) return saveFolderOverride();
  return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) +
         QStringLiteral("/Marovine");
}

// The saved file's name ends in the picture's own format ("jpg", "png", "webp", ...), so that
// the member's viewer opens what the host posted.
QString ActivityMediaViewerLogic::savedName(const QString& downloaded) {
  // A format Qt cannot tell comes back empty and leaves the name without an ending.
  QString format = QString::fromLatin1(QImageReader::imageFormat(downloaded)).toLower();
  if (format == QLatin1String("jpeg")) format = QStringLiteral("jpg");
  const QString name = QStringLiteral("marovine_%1").arg(clock().nowMillis());
  return format.isEmpty() ? name : name + QLatin1Char('.') + format;
}

void ActivityMediaViewerLogic::open(const QStringList& urls, int index,
                                    MediaViewerOptions options) {
  // Also guards std::clamp below, whose upper bound would be -1 for an empty list. With 3 pictures
  // an index of 7 opens the one at 2.
  if (urls.isEmpty()) return;
  FullScreenRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/ActivityMediaViewer.qml"));
  request.properties = {
      {QStringLiteral("urls"), urls},
      {QStringLiteral("initialIndex"), std::clamp(index, 0, static_cast<int>(urls.size()) - 1)},
      {QStringLiteral("maxCoverZoom"), options.maxCoverZoom},
      {QStringLiteral("closeOnTap"), options.closeOnTap},
      {QStringLiteral("membersPictures"), options.membersPictures}};
  spawn(OverlayService::instance().showFullScreen(std::move(request)),
        QStringLiteral("activity media viewer"));
}

double ActivityMediaViewerLogic::coverZoom(QSizeF image, QSizeF viewport) {
  if (image.isEmpty() || viewport.isEmpty()) return 1;
  const double across = viewport.width() / image.width();
  const double down = viewport.height() / image.height();
  // The smaller scale shows the photo whole, the larger fills the viewport: 4000x3000 in 1920x1080
  // gives 0.48 across and 0.36 down, so covering takes a zoom of about 1.33.
  return std::max(across, down) / std::min(across, down);
}

void ActivityMediaViewerLogic::setSaveFolderForTests(const QString& folder) {
  saveFolderOverride() = folder;
}

void ActivityMediaViewerLogic::save(const QString& url) {
  spawn(saveNow(url), QStringLiteral("save activity photo"));
}

QCoro::Task<> ActivityMediaViewerLogic::saveNow(QString url) {
  if (url.isEmpty() || m_saving) co_return;
  const QPointer<ActivityMediaViewerLogic> alive(this);
  // Set before the wait, so a second call during the download returns at once.
  m_saving = true;
  emit savingChanged();
  auto download = m_checked ? CheckedPicture::downloadToTemp(url) : downloadImageToTemp(url);
  const std::optional<QString> downloaded = co_await std::move(download);
  bool saved = false;
  if (downloaded) {
    QDir().mkpath(saveFolder());
    const QString target = saveFolder() + QLatin1Char('/') + savedName(*downloaded);
    // QFile::copy does not overwrite, so a name already taken counts as a failed save; the
    // temporary file is removed either way.
    saved = QFile::copy(*downloaded, target);
    QFile::remove(*downloaded);
  }
  OverlayService::instance().showToast(
      mrv::tr(saved ? QStringLiteral("imageSaved") : QStringLiteral("failedToSaveImage")));
  // The viewer may have closed during the download. Since the wait only statics and locals were
  // used, so the save and its toast do not depend on it; members may be touched only past this
  // check.
  if (!alive) co_return;
  m_saving = false;
  emit savingChanged();
}

void ActivityMediaViewerLogic::share(const QString& url) {
  if (url.isEmpty()) return;
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(url);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

void ActivityMediaViewerLogic::openInBrowser(const QString& url) {
  const QPointer<ActivityMediaViewerLogic> alive(this);
  // The coroutine can outlive this lambda, so what it needs goes in as parameters. A failure is
  // told only while the viewer still exists.
  auto open = [](QString target, QPointer<ActivityMediaViewerLogic> self) -> QCoro::Task<> {
    auto opening = openExternalUri(QUrl(target));
    const bool opened = co_await std::move(opening);
    if (!opened && self)
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("unknownError")));
  };
  spawn(open(url, alive), QStringLiteral("open activity photo"));
}

}  // namespace mrv
