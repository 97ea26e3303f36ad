#pragma once

#include <QSet>
#include <QString>
#include <QtGlobal>

namespace mrv {

// The shared libraries loaded in this process, and a way to give back the memory of the code of
// the ones loaded since. Qt never unloads a multimedia back-end and GStreamer never unloads its
// plug-ins, so what only the splash video ran stays loaded for the life of the process; the pages
// of its code and constants can still go back to the system, as unloading would give them back.
class LoadedLibraries {
 public:
  // The libraries loaded now (none where the system cannot list them).
  static LoadedLibraries now();

  bool contains(const QString& path) const { return m_paths.contains(path); }

  // Drops this process's pages of the read-only segments (code, constants) of the libraries
  // loaded since `before` was taken. They come back from the library's file when touched again;
  // nothing is lost, since those pages are never written (a library that patches its code at load
  // is left alone). Returns the bytes of the ranges given back.
  static qint64 releaseCodeLoadedSince(const LoadedLibraries& before);

  // Gives the heap that is free back to the system: by itself glibc gives back only the top of
  // its heap, which a later allocation keeps. For moments when much was just freed (the splash's
  // page, its player and the passing work of start-up).
  static void giveBackFreedHeap();

 private:
  QSet<QString> m_paths;
};

}  // namespace mrv
