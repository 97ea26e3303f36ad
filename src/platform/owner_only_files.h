#pragma once

#include <QString>

class QFileDevice;

namespace mrv::platform {

// What the app keeps of a member on disk (the backend file and its logs, which hold the sign-in
// outbox; stored files; preferences; the push token) is readable by the member's own account
// only, whatever the umask: files 0600, the folders the app makes for them 0700. Folders that
// already exist are left as they are.

// Makes `folder` and its missing parents, each made one owner-only. False when it cannot.
bool makeOwnerOnlyFolder(const QString& folder);

// Makes an empty owner-only file at `file` (and its folder) unless something is there already, so
// that whatever opens it next (SQLite) finds it owner-only. False when it cannot.
bool createOwnerOnlyFile(const QString& file);

// Makes an open file owner-only (a QSaveFile before its commit, a file just made).
bool makeOwnerOnly(QFileDevice& file);

}  // namespace mrv::platform
