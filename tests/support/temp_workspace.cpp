/*
 * Hands out paths below a QTemporaryDir, whose folder is made with the object and removed with it;
 * the path methods join names and create nothing.
 */
#include "support/temp_workspace.h"

#include <QDir>

namespace mrv::test {

TempWorkspace::TempWorkspace()
    : m_dir(QDir::tempPath() + QStringLiteral("/marovine-test-XXXXXX")) {}

QString TempWorkspace::profileDir(const QString& profile) const {
  return path(QStringLiteral("profiles/") + profile);
}

QString TempWorkspace::backendFile() const {
  return path(QStringLiteral("backend.sqlite"));
}

QString TempWorkspace::path(const QString& relative) const {
  return QDir(m_dir.path()).filePath(relative);
}

}  // namespace mrv::test
