#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace mrv {

// The action a visitor without an account tried; the value is its index.
enum class GuestLoginAction { generic, addFriend, followPerson, followPlace };

// The translated message of the refused action.
QString messageFor(GuestLoginAction action);

// Asks a visitor without an account to sign in for `action`. When they choose to, the landing page
// opens over the current screen and the call completes once it has left the stack (signed in,
// which replaces the whole stack, or gone back): true. Declined or dismissed: false, and nothing
// opens.
QCoro::Task<bool> showGuestLoginRequiredDialog(GuestLoginAction action);

}  // namespace mrv
