#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include "app/models/person.h"

namespace mrv::platform::auth {
class Auth;
}

namespace mrv {

// The uid of the Apple sign-in among the signed-in user's providers, or "".
QString appleProviderUid(const platform::auth::Auth* auth);

// A member who signs in with Apple under a new uid keeps the member document of their earlier
// account with the same Apple id: a complete one is copied to `document`, all but what only the
// backend grants (public id, points, privileges, face verification).
// Whether one was copied; a failure is logged and copies nothing.
QCoro::Task<bool> adoptEarlierAppleAccount(models::PersonDocumentReference document, QString apple);

// Records the Apple id on the member document (nothing for an empty one); whether it was written. A
// failure is logged.
QCoro::Task<bool> linkAppleProviderUid(models::PersonDocumentReference target, QString apple);

}  // namespace mrv
