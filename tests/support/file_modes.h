#pragma once

#include <sys/stat.h>

#include <QFile>
#include <QString>

namespace mrv::test {

// The permission bits of a file or folder; -1 when it is not there.
inline int modeOf(const QString& path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
  return static_cast<int>(info.st_mode & 07777);
}

// The process's umask for the life of the scope: 0 shows what the code asks for itself.
class UmaskScope {
 public:
  explicit UmaskScope(mode_t mask = 0) : m_before(::umask(mask)) {}
  ~UmaskScope() { ::umask(m_before); }
  UmaskScope(const UmaskScope&) = delete;
  UmaskScope& operator=(const UmaskScope&) = delete;

 private:
  mode_t m_before;
};

}  // namespace mrv::test
