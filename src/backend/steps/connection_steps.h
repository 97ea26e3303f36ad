#pragma once

namespace mrv::backend {

class FunctionHost;

// The public face of a member's connections, for viewers who may not read the member's edges
// themselves (other members, and visitors without an account). What goes back is uids or counts,
// never an edge. Members who block each other (either one has the other in
// `hidden_from_search_uids`) see nothing of each other: the profile's lists come back empty, and
// no list names a member blocked with the caller.
//
//   getPublicProfileConnectionLists  {profileUid}
//       -> {friends: [uid], followers: [uid]}
//   getPublicProfileConnectionCounts {profileUid}
//       -> {friends, followers}: the lengths of the same lists
void registerConnectionSteps(FunctionHost& host);

}  // namespace mrv::backend
