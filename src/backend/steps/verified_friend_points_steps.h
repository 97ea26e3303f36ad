#pragma once

namespace mrv::backend {

class FunctionHost;

// The reward points a member earns for friends who have verified their faces. Points, the list of
// friends already counted and the points history are the backend's to write, so the step counts
// and writes them for the caller:
//
//   awardVerifiedFriendPoints  {}                    a signed-in member with a member document
//       -> {awarded, reward_points}: one point for each friend verified and not yet counted,
//          added with the friends to the member's list and, when there are any, one entry of the
//          points history ("store_list"), all in one transaction
void registerVerifiedFriendPointsSteps(FunctionHost& host);

}  // namespace mrv::backend
