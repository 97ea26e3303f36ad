#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps that make and end friendships. A friendship names two members, so no
// member writes one alone: the backend makes it when the other member has agreed (a friend
// request addressed to the caller, or the other member's connect token from its QR code or
// share link), and ends it with everything that hangs on it in both members' documents.
//
//   actionAcceptFriendRequest  {nid}                     the request's receiver
//       -> {sender_uid}: the member who asked, as the stored request names it
//   actionConnectDirectly      {uid, token, notice_to_target, notice_to_caller}
//       -> {connected}: true when a new friendship was made; the two connected notices go to the
//          members whose switch asks for them
//   actionRemoveFriend         {uid}                     a member linked to `uid` by an edge
//       -> {removed}: "friend", "follow" or "" (no edge)
void registerSocialSteps(FunctionHost& host);

}  // namespace mrv::backend
