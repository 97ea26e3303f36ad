#pragma once

namespace mrv::backend {

class FunctionHost;

// The server-side step that gives a member a public id, the handle by which others find a
// profile. A public id belongs to one member at a time: the step reserves it (public_ids/<id>,
// which no client reads or writes) and writes it to the member's document in one transaction, so
// two members who ask for the same free id at the same moment cannot both get it.
//
//   actionSetPublicId {public_id}     the signed-in member, who has a member document
//       -> {public_id}: the id now held; "already-exists" when another member holds it,
//          "invalid-argument" when it is not 6 to 64 ASCII lower-case letters and digits
void registerAccountSteps(FunctionHost& host);

}  // namespace mrv::backend
