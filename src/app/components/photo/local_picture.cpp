/*
 * Forwards a file path to the picture provider's own URL builder.
 */
#include "local_picture.h"

#include "platform/images/local_picture_provider.h"

namespace mrv {

QUrl LocalPicture::sourceFor(const QString& path) {
  return platform::images::localPictureUrl(path);
}

}  // namespace mrv
