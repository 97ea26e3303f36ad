#pragma once

#include <QString>

namespace mrv {

// The app's version ("0.1.0") and build number, from the build itself: the desktop has no package
// information of its own to read at run time.
QString appVersion();
QString appBuildNumber();
// Where the latest published version is read: a key of the remote configuration, a setting of the
// build. A build whose configuration holds no value under it never prompts for an update.
QString latestVersionKey();
// The app's listing in the store, opened to update: a setting of the build.
QString storeListingUrl();
// The operating system this build runs on, as the member document records it ("linux").
QString clientPlatform();

}  // namespace mrv
