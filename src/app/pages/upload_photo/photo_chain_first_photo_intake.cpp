/*
 * Adapts the photo picker's callback to an awaited result, and forwards storage to StorageService
 * unchanged.
 */
#include "app/pages/upload_photo/photo_chain_first_photo_intake.h"

#include <memory>

#include "app/components/photo/photo_picker_sheet.h"
#include "app/services/storage_service.h"

namespace mrv {

QCoro::Task<std::optional<FirstPhotoIntake::Crop>> PhotoChainFirstPhotoIntake::pickAndCrop(
    Source source) {
  // The step ends when its cropper has closed; a crop is there only when the member confirmed it.
  auto crop = std::make_shared<std::optional<Crop>>();
  PhotoPickerArgs args;
  args.slot = 0;
  // The callback and the coroutine share the holder through a shared_ptr, so it stays valid for
  // whichever of them lives longer. The slot number is ignored.
  args.onCropped = [crop](QByteArray filtered, QByteArray unfiltered, int) -> QCoro::Task<> {
    *crop = Crop{std::move(filtered), std::move(unfiltered)};
    co_return;
  };
  const QString item =
      source == Source::Camera ? QStringLiteral("takePhoto") : QStringLiteral("selectFromAlbum");
  auto step = runPhotoPickerItem(std::move(args), item);
  co_await std::move(step);
  // Read only after the step has ended; if the callback never ran, the holder is still empty and
  // the caller gets nullopt.
  co_return *crop;
}

QCoro::Task<QString> PhotoChainFirstPhotoIntake::storePersonalPhoto(QByteArray bytes,
                                                                    bool highFidelityOriginal) {
  return StorageService::storePersonalPhoto(std::move(bytes), highFidelityOriginal);
}

}  // namespace mrv
