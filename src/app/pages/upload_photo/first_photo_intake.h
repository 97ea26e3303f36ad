#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv {

// What the first-photo page needs of the photo intake chain (picker, decoder, square cropper and
// the content-addressed photo storage): the chain itself (PhotoChainFirstPhotoIntake), or one that
// a test registers in the service registry.
class FirstPhotoIntake {
 public:
  enum class Source { Camera, Gallery };
  // A confirmed square crop: with the chosen filter applied, and without it.
  struct Crop {
    QByteArray filtered;
    QByteArray unfiltered;
  };

  virtual ~FirstPhotoIntake() = default;
  // Picks an image and lets the member crop it; nothing when cancelled or when the image could
  // not be used (the chain reports that itself).
  virtual QCoro::Task<std::optional<Crop>> pickAndCrop(Source source) = 0;
  // Stores a photo of the signed-in member under the hash of its bytes; its download URL.
  virtual QCoro::Task<QString> storePersonalPhoto(QByteArray bytes, bool highFidelityOriginal) = 0;
};

}  // namespace mrv
