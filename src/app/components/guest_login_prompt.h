#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace mrv {

// The action a visitor without an account tried; the value is its index.
enum class GuestLoginAction { generic, addFriend, followPerson, followPlace };

// The uid of the account signed in to the account service, or none for a visitor: what the
// callers of the prompt below judge by. A member whose record is still loading is signed in all
// the same and is never asked to sign in.
std::optional<QString> signedInAccountUid();

// The translated message of the refused action.
QString messageFor(GuestLoginAction action);

// Asks a visitor without an account to sign in for `action`. When they choose to, the landing page
// opens over the current screen and the call completes once it has left the stack (signed in,
// which replaces the whole stack, or gone back): true. Declined or dismissed: false, and nothing
// opens.
QCoro::Task<bool> showGuestLoginRequiredDialog(GuestLoginAction action);

}  // namespace mrv
