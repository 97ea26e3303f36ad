#pragma once

#include <QString>

namespace mrv {

// The app's version ("0.1.0") and build number, from the build itself: the desktop has no package
// information of its own to read at run time.
QString appVersion();
QString appBuildNumber();
// The operating system this build runs on, as the member document records it ("linux").
QString clientPlatform();

}  // namespace mrv
