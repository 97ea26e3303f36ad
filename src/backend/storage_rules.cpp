#include "backend/storage_rules.h"

#include "engine/error.h"

namespace mrv::backend {
namespace {

constexpr qint64 kMiB = 1024 * 1024;

enum class Writers {
  // The member whose uid is the second segment.
  Owner,
  // The participants of the room whose id is the second segment.
  RoomParticipants,
  // Only the backend's steps, at a free name of the guests' shape; nobody replaces or deletes.
  BackendOnce,
};

struct Folder {
  QLatin1String name;
  qsizetype minSegments;  // of an object path, the folder included
  bool openToVisitors;    // signed-out visitors may use it
  Writers writers;
  qint64 maxBytes;
};

// The caps leave room above what the app uploads to each folder, and no more.
const Folder kFolders[] = {
    // A member's photos (re-encoded to WebP above 360 KiB, but kept as picked when that does not
    // shrink them, so a camera's full-size picture may come), high-fidelity originals (kept
    // unchanged up to 2 MiB) and name card: users/{uid}/{sha1}, users/{uid}/share_card...
    {QLatin1String("users"), 3, false, Writers::Owner, 20 * kMiB},
    // Activity covers, re-encoded like photos: activity_covers/{uid}/{activity id}/{sha1}.
    {QLatin1String("activity_covers"), 3, false, Writers::Owner, 20 * kMiB},
    // Chat pictures (WebP at quality 80 within 1920 x 1080, well under 2 MiB) and voice messages
    // (at most 60 seconds, about 1 MiB): rooms/{room id}/{name}.
    {QLatin1String("rooms"), 3, false, Writers::RoomParticipants, 10 * kMiB},
    // A guest's photo, re-encoded by the guest step as a JPEG of at most 512 pixels wide (tens of
    // KiB), written once with a guest document of a new automatic id and never replaced:
    // guest_avatars/{"" | "pr_" | "pf_"}{document id}.jpg. Visitors read it; only the step writes.
    {QLatin1String("guest_avatars"), 2, true, Writers::BackendOnce, 2 * kMiB},
};

const Folder* folderOf(const QString& path) {
  const QStringView top = QStringView(path).left(path.indexOf(QLatin1Char('/')));
  for (const Folder& folder : kFolders) {
    if (top == folder.name) return &folder;
  }
  return nullptr;
}

const char* verb(StorageAccess access) {
  switch (access) {
    case StorageAccess::Read:
      return "read";
    case StorageAccess::Write:
      return "write";
    case StorageAccess::Delete:
      return "delete";
  }
  return "use";
}

}  // namespace

qint64 storageSizeLimit(const QString& path) {
  const Folder* folder = folderOf(path);
  return folder ? folder->maxBytes : 0;
}

void checkStorageRequest(const StorageRequest& request, const RoomParticipants& participantsOf) {
  const bool signedIn = !request.uid.isEmpty();
  const auto refuse = [&](const char* code, const QString& why) {
    return Error(QLatin1String(code),
                 QStringLiteral("%1 may not %2 \"%3\": %4")
                     .arg(signedIn ? request.uid : QStringLiteral("a signed-out visitor"),
                          QLatin1String(verb(request.access)), request.path, why));
  };
  const Folder* folder = folderOf(request.path);
  if (request.backend) {
    if (request.access == StorageAccess::Write && folder) {
      if (folder->writers == Writers::BackendOnce && request.objectExists)
        throw refuse(errc::kUnauthorized, QStringLiteral("a guest's photo is written once"));
      if (request.size > folder->maxBytes)
        throw refuse(errc::kUnauthorized, QStringLiteral("the object is too large"));
    }
    return;
  }
  if (!folder) {
    throw refuse(signedIn ? errc::kUnauthorized : errc::kUnauthenticated,
                 QStringLiteral("the storage has no such folder"));
  }
  if (!signedIn && !folder->openToVisitors)
    throw refuse(errc::kUnauthenticated, QStringLiteral("members only"));
  if (request.access == StorageAccess::Read) return;

  const QStringList segments = request.path.split(QLatin1Char('/'));
  if (segments.size() < folder->minSegments)
    throw refuse(errc::kUnauthorized, QStringLiteral("objects lie deeper in this folder"));
  switch (folder->writers) {
    case Writers::Owner:
      if (segments[1] != request.uid)
        throw refuse(errc::kUnauthorized, QStringLiteral("the folder is another member's"));
      break;
    case Writers::RoomParticipants:
      if (!participantsOf(segments[1]).contains(request.uid))
        throw refuse(errc::kUnauthorized,
                     QStringLiteral("only the room's participants change its files"));
      break;
    case Writers::BackendOnce:
      throw refuse(errc::kUnauthorized,
                   QStringLiteral("guests' photos are written by the guest step only"));
  }
  if (request.access == StorageAccess::Write && request.size > folder->maxBytes) {
    throw refuse(errc::kUnauthorized,
                 QStringLiteral("the object has %1 bytes; objects in %2/ have at most %3")
                     .arg(request.size)
                     .arg(folder->name)
                     .arg(folder->maxBytes));
  }
}

}  // namespace mrv::backend
