#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "backend/jobs/job_queue.h"
#include "platform/messaging/push_messaging.h"

namespace mrv::platform::store {
struct DocumentData;
}

namespace mrv::backend {

class Database;

// What the backend does "outside the app", read from and written to the documents with the
// backend's own rights:
// - a new document of `notifications` becomes a push to its receiver's device tokens, a new chat
//   message a push to the device tokens of its room's other participants, and an item in the
//   `user_mentions` of each member it mentions or replies to;
// - a top-level `messages` document of type "system" becomes a system message of its room, one
//   of type "activity_invitation" an inbox notice of its receiver, each a new document from the
//   member the backend recorded as its writer (`queued_by`); either way it then goes;
// - a `pending_activity_notices` document becomes, once `deliver_after` has passed, an inbox
//   notice for each receiver who has not had one for the same activity and content fingerprint;
// - a published activity becomes "ongoing" at its start and "finished" at its end.
// Each effect is one commit that also records it as done in the documents (the queue document
// goes, the notice's status changes, the state is written against the version read), so running
// a job again after a crash, or in two processes at once, does nothing twice.

// Whether changes of the document can ask for jobs (the top-level collections above).
bool mayPlanJobs(const QString& documentPath);
// The jobs a changed document asks for (the document as it is now; a missing one drops them).
QList<PlannedJob> planJobs(const platform::store::DocumentData& document, qint64 nowMicros);
// For a file the jobs have not looked at before, or whose change log no longer reaches back to
// where they were: the work every document holds now. Notifications there are count as pushed.
QList<PlannedJob> planEverything(Database& db, qint64 nowMicros);

// A notification's push: its receiver's device tokens and the message, whose id is made from the
// notification's so that a device drops a push it is sent twice. None for a missing document.
// A chat message (rooms/{room}/messages/{message}, planned once when it is created) is pushed the
// same way to its room's other participants.
struct NotificationPush {
  QStringList tokens;
  platform::messaging::RemoteMessage message;
};
std::optional<NotificationPush> notificationPush(Database& db, const QString& notificationPath,
                                                 qint64 nowMicros);

// Runs a due job of the other kinds; gives when it is due again (none: nothing left to do).
std::optional<qint64> runDocumentJob(Database& db, JobKind kind, const QString& path,
                                     qint64 nowMicros);

}  // namespace mrv::backend
