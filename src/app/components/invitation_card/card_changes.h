#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "platform/store/date_time.h"

namespace mrv::models {
struct Activity;
}

namespace mrv::card {

// The signed-in member's uid; none when signed out.
std::optional<QString> signedInUid();

// What an editor that moves an activity's time does about the member's other published
// activities that the new time overlaps.
enum class ConflictChoice { proceed, blockOneTime, backToEdit };

// Asks the host whether weekly activities that overlap may move on to their next occurrence.
// True: move them. The card shows a dialog; tests answer directly.
using ConflictQuestion = std::function<QCoro::Task<bool>()>;

// Any overlap with a one-time activity refuses the new time, whatever else overlaps too; an
// overlap with weekly activities only is the host's choice, and a yes moves each of them past the
// new end before the caller writes.
QCoro::Task<ConflictChoice> resolveTimeConflict(QString uid, platform::store::DateTime start,
                                                qint64 durationSeconds, QString activityId,
                                                ConflictQuestion ask = {});

// Whether an editor may write the new time: yes without a signed-in member, without conflicts, or
// once the host let the overlapping weekly activities move aside; a one-time overlap shows
// `refusal` as a toast.
QCoro::Task<bool> mayTakeTime(platform::store::DateTime start, qint64 durationSeconds,
                              QString activityId, QString refusal, ConflictQuestion ask);

// After an edit has been written: a system message in the activity's rooms, then (when given) a
// notice to each other participant who has not switched change notices off. Neither is waited for
// by the participants' devices; a participant without a member document is told.
QCoro::Task<> announceChange(models::Activity record, QString roomText,
                             std::optional<QString> noticeText);

// Runs a sheet's action in the background; `succeeded` runs when it gave true and `owner` still
// exists (a sheet closes itself then).
void runSheetAction(QObject* owner, QCoro::Task<bool> action, std::function<void()> succeeded,
                    QString label);

// The text of a change notice: `prefix` + name + `suffix`.
QString noticeFor(const QString& prefix, const QString& name, const QString& suffix);

// Asks whether to take the venue off (the matrix's saved list, or an activity); dismissing is no.
QCoro::Task<bool> confirmVenueRemoval(QString venueId);

}  // namespace mrv::card
