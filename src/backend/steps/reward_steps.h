#pragma once

#include "platform/store/date_time.h"

namespace mrv::backend {

class FunctionHost;

// The server-side step that spends reward points. Points and the member's "store_list" entries
// are the backend's to write: the balance is checked and both are written in one transaction, so
// two exchanges at once never spend more than the member has.
//
//   exchangeRewardPoints {offer: "invitation", count, months}
//                        {offer: "hideOnlineTime", months}
//       -> {reward_points, end_at}: the points left and the end of what was bought (local time,
//          ISO-8601). More invitations cost count x months points and need at least that many;
//          hiding the last-active time costs one point a month and needs more points than months.
//          Invitations last months x 31 days from now; a hiding period runs on from the end of
//          the member's latest one (yesterday when there is none) to the day after the same day
//          of the month, months later. Too few points: "failed-precondition".
void registerRewardSteps(FunctionHost& host);

// The end of a hiding period of `months` after `from`: local midnight of the day after the same
// day of the month, `months` later (the last day of a shorter month, then one day more).
platform::store::DateTime nextNMonths(const platform::store::DateTime& from, int months);

}  // namespace mrv::backend
