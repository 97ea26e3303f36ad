// The HEIF decoder, built as a library of its own that the image codec loads the first time a
// HEIF picture is opened.

#include <libheif/heif.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <memory>

namespace {

struct HeifContextDeleter {
  void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HeifHandleDeleter {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageDeleter {
  void operator()(heif_image* image) const { heif_image_release(image); }
};

QString heifError(const heif_error& error) {
  return QStringLiteral("HEIF decode failed: %1").arg(QString::fromUtf8(error.message));
}

QString decode(const QByteArray& bytes, qint64 maxPixels, QImage* out, QSize* size) {
  std::unique_ptr<heif_context, HeifContextDeleter> context(heif_context_alloc());
  if (!context) return QStringLiteral("HEIF decode failed: out of memory");
  heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                bytes.size(), nullptr);
  if (error.code != heif_error_Ok) return heifError(error);
  heif_image_handle* rawHandle = nullptr;
  error = heif_context_get_primary_image_handle(context.get(), &rawHandle);
  if (error.code != heif_error_Ok) return heifError(error);
  std::unique_ptr<heif_image_handle, HeifHandleDeleter> handle(rawHandle);
  *size =
      QSize(heif_image_handle_get_width(handle.get()), heif_image_handle_get_height(handle.get()));
  if (size->width() <= 0 || size->height() <= 0 ||
      static_cast<qint64>(size->width()) * size->height() > maxPixels) {
    return {};
  }
  heif_image* rawImage = nullptr;
  // libheif applies the container's rotation and mirroring while decoding.
  error = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGBA, nullptr);
  if (error.code != heif_error_Ok) return heifError(error);
  std::unique_ptr<heif_image, HeifImageDeleter> decoded(rawImage);
  int stride = 0;
  const uint8_t* data =
      heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
  const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
  const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
  if (!data || width <= 0 || height <= 0) return QStringLiteral("HEIF decode failed");
  *out = QImage(data, width, height, stride, QImage::Format_RGBA8888).copy();
  return {};
}

}  // namespace

// Decodes `bytes` into `image`; `size` is the picture's size as the file states it. A picture
// over `maxPixels` is not decoded: `image` stays null and `error` empty. On other failures
// `error` says why.
extern "C" Q_DECL_EXPORT void mrv_heif_decode(const QByteArray& bytes, qint64 maxPixels,
                                              QImage* image, QSize* size, QString* error) {
  *error = decode(bytes, maxPixels, image, size);
}
