/*
 * Creates folders and files that only their owner can read or write, treating what already exists
 * as success without changing its permissions. makeOwnerOnly() narrows a file that the caller has
 * open.
 */
#include "platform/owner_only_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mrv::platform {
namespace {
constexpr QFileDevice::Permissions kOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kOwnerFolder = kOwnerFile | QFileDevice::ExeOwner;
}  // namespace

bool makeOwnerOnlyFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (info.isDir()) return true;
  if (info.exists()) return false;
  const QString path = info.absoluteFilePath();
  const QString parent = QFileInfo(path).absolutePath();
  // Missing parents are made first, from the top down, each for the owner only. A path that is its
  // own parent is the root, where the recursion must end.
  if (parent == path || !makeOwnerOnlyFolder(parent)) return false;
  // Another process may make it at the same moment; either way it is there.
  if (!QDir().mkdir(path)) return QFileInfo(path).isDir();
  return QFile::setPermissions(path, kOwnerFolder);
}

bool createOwnerOnlyFile(const QString& file) {
  if (QFileInfo::exists(file)) return true;
  if (!makeOwnerOnlyFolder(QFileInfo(file).absolutePath())) return false;
  QFile made(file);
  // NewOnly makes the open fail rather than empty a file that appeared after the check above.
  if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerFile))
    return QFileInfo::exists(file);  // made by another process meanwhile
  return makeOwnerOnly(made);
}

bool makeOwnerOnly(QFileDevice& file) {
  return file.setPermissions(kOwnerFile);
}

}  // namespace mrv::platform
