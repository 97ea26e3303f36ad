#pragma once

#include <QColor>
#include <QImage>
#include <QQmlEngine>

#include "backend/file_store.h"
#include "platform/caller_identity.h"
#include "platform/files/storage_network_access.h"
#include "support/tasks.h"
#include "support/test_images.h"

namespace mrv::test {

// Pictures in the app's file storage, as uploads leave them, for views that load only the app's
// own storage addresses as they are: `use` lets an engine load them, `url` stores one.
class StoredPictures {
 public:
  explicit StoredPictures(const QString& backendFile)
      : m_files(
            std::make_shared<backend::FileStore>(backendFile, backend::FileStore::Rights::Backend)),
        m_network(m_files->downloadServer()) {}

  void use(QQmlEngine& engine) { engine.setNetworkAccessManagerFactory(&m_network); }

  // The download URL of a square PNG of one colour, stored under `name`.
  QString url(const QString& name, const QColor& colour, int side = 64) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return url(name, image);
  }
  // The download URL of `image` as a PNG, stored under `name`.
  QString url(const QString& name, const QImage& image) {
    const QString path = QStringLiteral("pictures/") + name;
    await(m_files->put({}, path, encoded(image, "PNG"), {}, {}));
    return await(m_files->downloadUrl({}, path));
  }

 private:
  std::shared_ptr<backend::FileStore> m_files;
  platform::files::StorageNetworkAccessManagerFactory m_network;
};

}  // namespace mrv::test
