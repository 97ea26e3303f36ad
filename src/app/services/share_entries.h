#pragma once

#include <QString>

namespace mrv {

// The members and activities reached through a share link in this run, so that their pages can
// offer a direct connect or a quick join. Process-wide, only ever added to, never stored.
class ProfileShareEntry {
 public:
  static void mark(const QString& uid);
  static bool isFrom(const QString& uid);
};

class ActivityShareEntry {
 public:
  static void mark(const QString& activityId);
  static bool isFrom(const QString& activityId);
};

}  // namespace mrv
