#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

namespace mrv {

// The files this process has mapped, and a way to give back the memory of the ones mapped since.
// Qt never unloads a multimedia back-end and GStreamer never unloads its plug-ins, so the code
// that only the splash video ran stays mapped for the life of the process; its pages can still
// go back to the system, which is what unloading would do to them.
class MappedLibraries {
 public:
  // Reads what is mapped now (empty where /proc/self is not there to read).
  static MappedLibraries now();

  bool contains(const QString& path) const { return m_paths.contains(path); }

  // Drops this process's resident pages of the files mapped since `before` was taken, where that
  // loses nothing: read-only private mappings that hold no page of their own (no relocated or
  // otherwise copied page). A page touched again comes back from the file. Returns the bytes
  // given back.
  static qint64 releaseMappedSince(const MappedLibraries& before);

 private:
  QSet<QString> m_paths;
};

}  // namespace mrv
