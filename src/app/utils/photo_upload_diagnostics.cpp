/*
 * Picks one of two fixed texts by language alone, so script and region make no difference.
 */
#include "app/utils/photo_upload_diagnostics.h"

namespace mrv {

QString photoUploadFailClipboardUserHint(const QLocale& device) {
  if (device.language() == QLocale::Chinese) {
    return QStringLiteral("上传失败，诊断已尝试写入剪贴板，请粘贴查看");
  }
  return QStringLiteral("Upload failed. Diagnostics were copied to the clipboard when possible.");
}

}  // namespace mrv
