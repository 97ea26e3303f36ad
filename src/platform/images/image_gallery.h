#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace mrv::platform::images {

// Where the member keeps pictures the app made for them (a QR card, a name card).
class ImageGallery {
 public:
  static constexpr const char* kInterfaceId = "marovine.image_gallery";

  virtual ~ImageGallery() = default;
  // Keeps `png` under `name` (without suffix). True when it was kept, false when the member
  // chose not to; throws mrv::Error when it could not be written.
  virtual QCoro::Task<bool> savePng(QByteArray png, QString name) = 0;
};

// The desktop's gallery is a file the member picks with the save chooser; ".png" is added to a
// path without a suffix.
class DesktopImageGallery final : public ImageGallery {
 public:
  using SaveChooser = std::function<QCoro::Task<std::optional<QString>>(QString fileName)>;

  explicit DesktopImageGallery(SaveChooser chooser) : m_chooser(std::move(chooser)) {}
  QCoro::Task<bool> savePng(QByteArray png, QString name) override;

 private:
  SaveChooser m_chooser;
};

}  // namespace mrv::platform::images
