#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side steps that change who takes part in an activity: accepting a join request (by
// the host, or at once when the activity skips approval), joining without a request, leaving,
// and the host's removal of a participant or of a web guest's sign-up. Members never write an
// activity's or its chat's participants themselves; these steps do, with the backend's rights,
// after checking the caller against the documents.
//
//   actionAcceptJoinRequest        {nid}            the request's receiver, host of the activity
//   actionAutoAcceptJoinRequest    {nid}            the request's sender; the activity skips
//   approval actionJoinActivityPreApproved  {activity_id}    any member; the activity skips
//   approval actionLeaveActivity            {activity_id}    a participant other than the host
//   actionRemoveParticipant        {aid, fuid}      the host, for a participant other than itself
//   actionRemoveWebGuestRsvp       {rsvp_id}        the host of the sign-up's activity
void registerParticipationSteps(FunctionHost& host);

}  // namespace mrv::backend
