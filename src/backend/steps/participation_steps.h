#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv::platform::store {
class DocumentStore;
class Transaction;
}  // namespace mrv::platform::store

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

// In a step's transaction: the member `uid` joins the activity in place of a web guest of theirs.
// No approval is asked (the guest's answer needed none), but the activity must still be open and
// have room; a member who takes part already changes nothing.
QCoro::Task<> joinInPlaceOfGuest(const platform::store::DocumentStore& store,
                                 platform::store::Transaction& tx, QString activityId, QString uid);

}  // namespace mrv::backend
