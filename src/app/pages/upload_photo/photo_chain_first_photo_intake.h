#pragma once

#include "app/pages/upload_photo/first_photo_intake.h"

namespace mrv {

// The first-photo page on the app's photo chain: the picker's camera or gallery step with its
// square cropper, and the content-addressed storage of the member's photos.
class PhotoChainFirstPhotoIntake final : public FirstPhotoIntake {
 public:
  QCoro::Task<std::optional<Crop>> pickAndCrop(Source source) override;
  QCoro::Task<QString> storePersonalPhoto(QByteArray bytes, bool highFidelityOriginal) override;
};

}  // namespace mrv
