#include <gtest/gtest.h>

#include "platform/images/image_picker.h"
#include "support/tasks.h"

namespace mrv::platform::images {
namespace {

// The machines the suite runs on have no camera: the picker says so instead of trying.
TEST(DesktopImagePickerTest, WithoutACameraTheCameraIsReportedMissing) {
  if (DesktopImagePicker::hasCamera()) GTEST_SKIP() << "this machine has a camera";
  DesktopImagePicker picker(
      []() -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; });
  EXPECT_EQ(test::await(picker.requestCameraAccess()), CameraAccess::NoCamera);
  try {
    test::await(picker.pickImage(PickRequest{ImageSource::Camera}));
    ADD_FAILURE() << "a capture without a camera";
  } catch (const Error& error) {
    EXPECT_EQ(error.code(), QLatin1String(errc::kUnavailable));
    EXPECT_EQ(error.message(), QStringLiteral("No camera is connected to this computer"));
  }
}

TEST(DesktopImagePickerTest, TheGalleryHandsBackTheChosenFileOrNothing) {
  std::optional<QString> chosen = QStringLiteral("/pictures/IMG_2.HEIC");
  DesktopImagePicker picker(
      [&]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(chosen); });
  const auto file = test::await(picker.pickImage(PickRequest{}));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->path, *chosen);
  EXPECT_EQ(file->name, QStringLiteral("IMG_2.HEIC"));
  chosen.reset();
  EXPECT_FALSE(test::await(picker.pickImage(PickRequest{})));
}

}  // namespace
}  // namespace mrv::platform::images
