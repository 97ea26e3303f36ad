#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps of a venue's group chat (the room "pr_" + the venue id): a member joins it
// or leaves it, only for itself. A member outside a room may not write it, so joining is a step.
//
//   joinPresenceChatRoom   {presenceId}   any signed-in member; the venue's room exists
//   leavePresenceChatRoom  {presenceId}   any signed-in member
void registerPresenceChatSteps(FunctionHost& host);

}  // namespace mrv::backend
