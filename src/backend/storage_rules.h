#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace mrv::backend {

enum class StorageAccess { Read, Write, Delete };

// One request to the file storage as its rules see it.
struct StorageRequest {
  StorageAccess access = StorageAccess::Read;
  QString path;  // already a usable object path (checkObjectPath)
  QString uid;   // proven by the caller's ID token; empty for a signed-out visitor
  bool objectExists = false;
  qint64 size = 0;  // Write: the bytes of the new object
  // A server-side step with the backend's own rights: no caller is checked, but an object that
  // is written once stays written once, and the folder's size cap holds.
  bool backend = false;
};

// What the rules read of the documents, with the backend's own rights: the `participants` of the
// room document rooms/{roomId}, none when there is no such room.
using RoomParticipants = std::function<QStringList(const QString& roomId)>;

// The storage's one rules file: who may read, write and delete which objects, and how large an
// object each folder holds. Throws mrv::Error with the storage code to refuse with:
// "unauthenticated" for a signed-out visitor where a member is needed, "unauthorized" otherwise.
void checkStorageRequest(const StorageRequest& request, const RoomParticipants& participantsOf);

// The largest object, in bytes, that the folder of `path` holds (0 for a folder that holds none).
qint64 storageSizeLimit(const QString& path);

}  // namespace mrv::backend
