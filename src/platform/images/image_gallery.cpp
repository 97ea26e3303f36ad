#include "platform/images/image_gallery.h"

#include <QFileInfo>
#include <QSaveFile>

#include "engine/error.h"

namespace mrv::platform::images {

QCoro::Task<bool> DesktopImageGallery::savePng(QByteArray png, QString name) {
  if (png.isEmpty()) throw Error(errc::kInvalidArgument, QStringLiteral("no picture to save"));
  auto choosing = m_chooser(name + QStringLiteral(".png"));
  std::optional<QString> path = co_await std::move(choosing);
  if (!path || path->isEmpty()) co_return false;
  if (QFileInfo(*path).suffix().isEmpty()) path->append(QStringLiteral(".png"));
  // Written whole or not at all: a failed write leaves an earlier file of that name as it was.
  QSaveFile file(*path);
  if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit()) {
    throw Error(errc::kUnavailable,
                QStringLiteral("cannot write %1: %2").arg(*path, file.errorString()));
  }
  co_return true;
}

}  // namespace mrv::platform::images
