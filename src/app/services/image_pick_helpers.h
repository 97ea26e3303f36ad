#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "platform/images/image_picker.h"

namespace mrv {

using platform::images::PickedFile;

// What a pick gave: a file, a report of why every attempt failed, or neither (the member
// cancelled the first picker).
struct RobustPickResult {
  std::optional<PickedFile> file;
  std::optional<QString> diagnostic;
};

struct DecodableCheck {
  bool ok = false;
  std::optional<QString> decodeError;
};

struct EnsureDecodableResult {
  std::optional<QString> file;
  QString diagnosticWhenFailed;
};

// Turns a member's wish for a photo into a local file that the decoder certainly opens, or into a
// report that says step by step why not. Pickers, decoder and compressor are the platform's (the
// plug-in registry's ImagePicker and ImageCompressor); nothing here throws to its caller, and
// every decode and encode runs off the interface thread.
QCoro::Task<RobustPickResult> pickGalleryImageRobust();
QCoro::Task<RobustPickResult> pickCameraImageRobust();

QCoro::Task<std::optional<PickedFile>> acceptPickedXFile(PickedFile file);
QCoro::Task<bool> xFileUsable(PickedFile file);
bool fileUsable(const QString& path);
QCoro::Task<std::optional<PickedFile>> materializePickedImage(PickedFile file);
QString guessImageExt(const PickedFile& file);

QCoro::Task<bool> validateImageFileDecodable(QString path);
QCoro::Task<DecodableCheck> validateImageFileDecodableDetailed(QString path);
void appendFileFacts(QString& buffer, const QString& path);
QCoro::Task<EnsureDecodableResult> ensureDecodableImageFileWithDiagnostics(QString path);
QCoro::Task<QString> prepareImageFileForCrop(QString path);
QCoro::Task<QString> buildPrepareForCropFailureReport(QString path);

QString imagePipelineDiagnosticHeader(const QString& sceneLine);
QCoro::Task<> copyImagePipelineDiagnosticsToClipboard(QString text);

// The temporary file of the photo chain named `prefix` + the current milliseconds + `extension`,
// in the platform's temporary directory.
QString photoTempFile(const QString& prefix, const QString& extension);

}  // namespace mrv
