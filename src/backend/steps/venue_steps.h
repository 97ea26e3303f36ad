#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps of venues. How many scheduled invitations name a venue is a public
// figure, but the invitations themselves are not all the caller's to read, so the count is made
// here.
//
//   venueScheduledCounts {presence_ids: [id, ...]}   (at most 30 ids)
//       -> {counts: {id: n}}: per venue, the scheduled invitations that are not deleted and name
//          it (once each, however often they name it); venues without one are left out
//   venueInvitations {presence_id}
//       -> {ids: [id, ...]}: the venue's listed invitations (scheduled, rescheduled or ongoing,
//          not deleted, not invisible) whose audience may hold the caller, latest start first,
//          at most 80; the client reads each as itself, so the access rules have the last word
//   recomputeCommercialPresenceFollowerCountCallable {presenceId}
//       -> {follower_count: n}: counts the members whose followed venues hold it and stores the
//          figure on the venue's document
void registerVenueSteps(FunctionHost& host);

}  // namespace mrv::backend
