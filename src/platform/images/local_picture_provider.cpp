#include "platform/images/local_picture_provider.h"

#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRunnable>

#include "engine/off_thread.h"
#include "platform/images/image_codec.h"

namespace mrv::platform::images {
namespace {

constexpr auto kEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Decodes on the app's own pool and hands the picture over with a queued signal: the response
// may be dropped (the view scrolled away) while the decoder runs, and a receiver that is gone
// simply gets nothing.
class DecodeRun : public QObject, public QRunnable {
  Q_OBJECT
 public:
  DecodeRun(QString path, QSize requested) : m_path(std::move(path)), m_requested(requested) {}
  void run() override {
    // A width alone (an Image's sourceSize.width) bounds the width alone, and so on.
    constexpr int kUnbounded = 1 << 20;
    QSize box = m_requested;
    if (box.width() > 0 && box.height() <= 0) box.setHeight(kUnbounded);
    if (box.height() > 0 && box.width() <= 0) box.setWidth(kUnbounded);
    if (box.width() <= 0) box = {};
    // A file cut short still shows what it holds; only sending refuses it.
    DecodedImage decoded = decodeImageFile(m_path, box, Completeness::Lenient);
    if (decoded.image.isNull() && decoded.error.isEmpty())
      decoded.error = QStringLiteral("no picture");
    emit done(decoded.image, decoded.error);
  }
 signals:
  void done(const QImage& image, const QString& error);

 private:
  QString m_path;
  QSize m_requested;
};

class LocalPictureResponse : public QQuickImageResponse {
 public:
  LocalPictureResponse(const QString& path, QSize requested) {
    auto* work = new DecodeRun(path, requested);
    connect(
        work, &DecodeRun::done, this,
        [this](const QImage& image, const QString& error) {
          m_image = image;
          m_error = error;
          emit finished();
        },
        Qt::QueuedConnection);
    offThreadPool().start(work);
  }
  QQuickTextureFactory* textureFactory() const override {
    return QQuickTextureFactory::textureFactoryForImage(m_image);
  }
  QString errorString() const override { return m_error; }

 private:
  QImage m_image;
  QString m_error;
};

class LocalPictureProvider : public QQuickAsyncImageProvider {
 public:
  QQuickImageResponse* requestImageResponse(const QString& id, const QSize& requested) override {
    return new LocalPictureResponse(localPicturePath(id), requested);
  }
};

}  // namespace

void installLocalPictureProvider(QQmlEngine& engine) {
  const QString id = QString::fromLatin1(kLocalPictureProvider);
  if (!engine.imageProvider(id)) engine.addImageProvider(id, new LocalPictureProvider);
}

QUrl localPictureUrl(const QString& path) {
  if (path.isEmpty()) return {};
  return QUrl(QStringLiteral("image://%1/%2")
                  .arg(QString::fromLatin1(kLocalPictureProvider),
                       QString::fromLatin1(path.toUtf8().toBase64(kEncoding))));
}

QString localPicturePath(const QString& imageId) {
  const auto decoded = QByteArray::fromBase64Encoding(
      imageId.toLatin1(), kEncoding | QByteArray::AbortOnBase64DecodingErrors);
  return decoded ? QString::fromUtf8(*decoded) : QString();
}

}  // namespace mrv::platform::images

#include "local_picture_provider.moc"
