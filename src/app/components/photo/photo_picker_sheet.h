#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

#include "engine/clock.h"

namespace mrv {

// What the photo picker sheet is opened with, kept for its follow-up steps.
struct PhotoPickerArgs {
  // Receives the two exports of a confirmed crop; the sheet never uploads.
  std::function<QCoro::Task<>(QByteArray filtered, QByteArray unfiltered, int slot)> onCropped;
  // 0 is the avatar (square cropper); any other slot takes the background cropper.
  int slot = 0;
  // The slot's present photo; its presence adds the edit and delete items.
  std::optional<QString> currentPhotoUrl;
  // Its unfiltered original, preferred for editing when not empty.
  std::optional<QString> currentPhotoOriginalUrl;
  std::function<QCoro::Task<>()> onDelete;
  std::optional<double> backgroundCropViewportAspectRatio;
  // The screen the sheet belongs to, when it has one: once it is gone, every later step silently
  // stops.
  std::optional<QPointer<QObject>> context;
};

// The items the sheet shows for these arguments, in order: {id, text, icon}.
QVariantList photoPickerItems(const PhotoPickerArgs& args);

// The one entry through which a member replaces, edits or deletes one photo. Completes when the
// sheet has closed; the chosen action goes on by itself.
QCoro::Task<> openPhotoPickerSheet(PhotoPickerArgs args);

// The steps after an item, each usable alone (the first-photo page opens the cropper itself).
QCoro::Task<> runPhotoPickerItem(PhotoPickerArgs args, QString item);
QCoro::Task<> openCropperForFile(PhotoPickerArgs args, QString file);
QCoro::Task<> openExistingPhotoEditor(PhotoPickerArgs args);

// Where an existing photo may come from: https (the app's own storage answers its https URLs in
// process), or a file inside the app's own cache or temporary folders; a size cap and a time
// limit bound the download, and only bytes that decode as a picture are written to
// "photo_<ms>.jpg". Nothing when any of that fails.
inline constexpr qint64 kExistingPhotoMaxBytes = 25 * 1024 * 1024;
inline constexpr Millis kExistingPhotoTimeLimit{30'000};
QCoro::Task<std::optional<QString>> downloadImageToTemp(QString url);
bool isAppOwnLocalFile(const QString& path);

}  // namespace mrv
