#pragma once

#include <QString>

namespace mrv::models {
struct Activity;
}

namespace mrv {

// What members see of an activity, as one canonical text: two records give the same text exactly
// when they agree on that content (audience and venue ids in any order, blanks around the texts
// aside). A queued release notice carries it so that the backend can tell an announcement of the
// same content from one of changed content. The form is fixed to the character: compact JSON with
// the keys in a fixed order, coordinates to six decimals, the start in UTC to the millisecond.
QString activityContentFingerprint(const models::Activity& activity);

}  // namespace mrv
