#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

#include "platform/store/value.h"

namespace mrv::models {
struct Person;
}

namespace mrv::card {

// The keys of an activity that its public web copy ("activities_web/{id}") carries. Anyone can
// read the copy, so it is a list of what may be shown, not a copy of everything: the participants'
// ids, the audience's group ids and the visibility switches stay in the activity. The backend's
// rule for the collection names the same keys.
const QStringList& publicActivityKeys();
// The host's keys added to the copy (its name, age, photo, gender, sign, and one photo per
// participant).
const QStringList& publicHostKeys();

// The public copy of the stored activity `stored` shared by `host`; `avatars` one photo address
// per participant, in the activity's order.
platform::store::MapValue webCopyOf(const platform::store::MapValue& stored,
                                    const models::Person& host, const QStringList& avatars);

enum class WebCopyResult {
  Written,
  // The activity's document is gone: nothing to share.
  ActivityGone,
  // The copy could not be read back after writing it.
  NotReadBack,
};

// How long the share waits between writing the copy and reading it back: a hosted store may
// answer the read before the write has reached it.
inline constexpr std::chrono::milliseconds kWebCopyReadBackDelay{1000};

// Writes (replaces) the public copy of the member's activity, with the loading overlay shown once
// the host's and participants' records have been read. The copy keeps the readable share name it
// already carries; the backend adds one when it makes sure of the activity's.
QCoro::Task<WebCopyResult> writeWebCopy(QString activityId);

}  // namespace mrv::card
