#pragma once

#include <QString>

namespace mrv::backend {

enum class StorageAccess { Read, Write };

// Who may read and write which stored object: the storage's one rules file. Returns an empty text
// when `uid` (empty for a signed-out visitor) may do it, else the storage error code to refuse
// with.
QString storageRefusal(StorageAccess access, const QString& path, const QString& uid);

}  // namespace mrv::backend
