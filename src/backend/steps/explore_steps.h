#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps of Explore. A member may read only its own friend edges, so what Explore
// derives from other members' edges comes from here, as ids only: never an edge, a group's
// member list or a member document.
//
//   exploreAudience      {stranger_hosts?: bool = true}
//       -> {friend_uids, friend_of_friend_uids, my_groups, friend_groups, stranger_host_uids}:
//          the caller's friends; their friends (without the caller and its friends); the groups
//          that hold the caller, and those that hold one of the caller's friends, as group id ->
//          owner's uid (a group is read by its owner only); and the verified
//          members, other than those, who host a scheduled invitation that strangers may see
//          (left out when `stranger_hosts` is false)
//   exploreStrangerHosts {}
//       -> {uids}: those verified hosts alone. Finding them reads every invitation open to
//          strangers.
//   exploreStrangerHosts {limit, before_seconds?, before_nanos?, skip?}
//       -> {uids, invitations?, more, newest?, oldest?, at_oldest?}: one page of them, as a feed
//          reads them: the hosts of the `limit` newest scheduled invitations open to strangers
//          that were created at `before` or earlier (all of them without `before`), after the
//          `skip` newest of those, and how many of the page's invitations each of them holds
//          (`invitations`, beside `uids`). `newest` and `oldest` ({seconds, nanos}) bound the
//          page's creation times; the next page is the one before `oldest`, skipping the
//          `at_oldest` invitations the page held there; `more` is false once none is left.
//          `limit` is 1 to 500, `skip` 0 to 1000.
//   exploreMutualFriends {uid, profile?: bool = false}
//       -> {uids}: the friends the caller shares with `uid`, in the caller's order; none when the
//          two block each other (either way) or one follows the other, and, unless asked for the
//          member profile (`profile`), none when the two are friends
void registerExploreSteps(FunctionHost& host);

}  // namespace mrv::backend
