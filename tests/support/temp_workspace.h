#pragma once

#include <QString>
#include <QTemporaryDir>

namespace mrv::test {

// A fresh folder per test for what a running app keeps on disk: its profile and the backend file.
class TempWorkspace {
 public:
  TempWorkspace();

  QString root() const { return m_dir.path(); }
  QString profileDir(const QString& profile = QStringLiteral("default")) const;
  QString backendFile() const;
  QString path(const QString& relative) const;

 private:
  QTemporaryDir m_dir;
};

}  // namespace mrv::test
