#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <exception>
#include <utility>

#include "engine/clock.h"
#include "engine/error.h"

namespace mrv {

// A step of the photo chain found its input unusable (no bytes, nobody signed in): not a failure
// of a service, so its report carries no service code line.
class StateError : public Error {
 public:
  explicit StateError(QString message)
      : Error(QLatin1String(errc::kFailedPrecondition), std::move(message)) {}
};

// Diagnostic entries in the order they are written; a key given again replaces the earlier value.
using DiagnosticExtra = QList<std::pair<QString, QString>>;

// Stores the finished bytes of member photos and activity covers in file storage under the SHA-1
// of the bytes stored, so a picture is stored once and a repeated upload costs one metadata read.
// Oversized payloads are re-encoded as WebP when that makes them smaller. Every failure is
// written up, published for the member to paste to the developers, and rethrown; the caller then
// shows photoUploadFailClipboardUserHint().
class StorageService {
 public:
  struct Profile {
    qint64 thresholdBytes;
    int maxEdge;
    int quality;
  };
  static constexpr Profile kPersonal{368'640, 1600, 76};
  static constexpr Profile kHighFidelity{2'097'152, 3072, 88};
  static constexpr Profile kCover{737'280, 1600, 76};
  // Payloads up to this size are sent from memory, larger ones from a temporary file.
  static constexpr qint64 kInMemoryUploadLimit = 204'800;
  static constexpr Millis kPutTimeLimit{180'000};
  static constexpr auto kCacheControl = "private, max-age=604800";

  StorageService() = delete;

  // Returns the download URL. `highFidelityOriginal` is for the unfiltered copy that goes with a
  // filtered photo.
  static QCoro::Task<QString> storePersonalPhoto(QByteArray bytes,
                                                 bool highFidelityOriginal = false,
                                                 DiagnosticExtra diagnosticExtra = {});
  static QCoro::Task<QString> storeActivityCover(QString activityId, QByteArray bytes);

  // Builds the upload failure report and publishes it; never throws.
  static QCoro::Task<> copyUploadFailureToClipboard(std::exception_ptr error, QString operation,
                                                    QString stackTrace, DiagnosticExtra extra = {});
  static QString uploadFailureReport(const std::exception_ptr& error, const QString& operation,
                                     const QString& stackTrace, const DiagnosticExtra& extra);

  // The steps, public for their tests.
  static QCoro::Task<QByteArray> bytesForImageUpload(QByteArray bytes, Profile profile = kCover);
  static QString guessImageContentType(const QByteArray& bytes);
  static bool isRetryableStorageError(const QString& code);
  static QString sha1Hex(const QByteArray& bytes);
};

}  // namespace mrv
