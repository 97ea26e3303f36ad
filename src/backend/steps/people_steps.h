#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side step of suggested people. A member may read only its own friend edges, so the
// friends of its friends and how many friends it shares with each are worked out here; what goes
// back is the public face of each suggestion, never an edge or a whole member document.
//
//   suggestPeople {}
//       -> {people: [{uid, username, photo_url, is_verified, onlined_at_ms, mutual_count,
//                     follows_you, score}], friend_uids, following_uids}:
//          at most 20 members, not the caller, its friends nor those it follows; members online
//          in the last two minutes first (more friends first among them), then by last presence,
//          then by score
void registerPeopleSteps(FunctionHost& host);

}  // namespace mrv::backend
