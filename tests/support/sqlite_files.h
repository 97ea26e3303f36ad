#pragma once

#include <QDirIterator>
#include <QFile>
#include <QStringList>

namespace mrv::test {

// The SQLite databases anywhere under `folder`, found by their header whatever their names: what
// a program kept there as a backend.
inline QStringList sqliteFilesUnder(const QString& folder) {
  QStringList found;
  QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    QFile file(files.next());
    if (file.open(QIODevice::ReadOnly) && file.read(15) == "SQLite format 3")
      found << file.fileName();
  }
  return found;
}

}  // namespace mrv::test
