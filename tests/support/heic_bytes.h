/*
 * Encodes a QImage in memory: its pixels are copied into a libheif picture, compressed, and
 * written through a callback into a QByteArray. An empty result means that no encoder was found,
 * or that encoding or writing failed.
 */
#pragma once

#include <libheif/heif.h>

#include <QByteArray>
#include <QImage>
#include <cstring>

namespace mrv::test {

// A HEIC file of `image`, made with libheif's HEVC encoder; empty when this libheif has none.
inline QByteArray heicBytes(const QImage& image) {
  heif_context* context = heif_context_alloc();
  heif_encoder* encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
      heif_error_Ok) {
    heif_context_free(context);
    return {};
  }
  // Three bytes a pixel without alpha, the layout of the interleaved RGB plane below.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
  heif_image* picture = nullptr;
  heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                    &picture);
  heif_image_add_plane(picture, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
  int stride = 0;
  uint8_t* plane = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
  // Rows are copied singly because both sides may pad them: 5 pixels are 15 bytes, but QImage
  // aligns the row to 16.
  for (int y = 0; y < rgb.height(); ++y)
    std::memcpy(plane + y * stride, rgb.constScanLine(y), static_cast<size_t>(rgb.width()) * 3);
  heif_encoder_set_lossy_quality(encoder, 90);
  QByteArray out;
  if (heif_context_encode_image(context, picture, encoder, nullptr, nullptr).code ==
      heif_error_Ok) {
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures converts to the C callback; `into` is the address of `out`.
    writer.write = [](heif_context*, const void* data, size_t size, void* into) {
      static_cast<QByteArray*>(into)->append(static_cast<const char*>(data),
                                             static_cast<qsizetype>(size));
      return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
    };
    // Clearing drops any bytes appended before the failure.
    if (heif_context_write(context, &writer, &out).code != heif_error_Ok) out.clear();
  }
  heif_image_release(picture);
  heif_encoder_release(encoder);
  heif_context_free(context);
  return out;
}

}  // namespace mrv::test
