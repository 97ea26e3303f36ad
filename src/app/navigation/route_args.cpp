/*
 * Renders the argument records as one-line debug texts of the form Name{field: value, ...}, for
 * PageRoute::argsText(), which calls the record's toString() through a stored function. Texts that
 * are always present are joined in directly, optional and boolean values go through the text()
 * overloads, and nested records add their own toString().
 */
#include "app/navigation/route_args.h"

namespace mrv {
namespace {

// A present text "null" prints the same as an absent one, so the result is for reading, not for
// parsing.
QString text(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("null");
}
// A bare string literal passed to text() would pick this overload, since pointer to bool is a
// built-in conversion, and print "true"; pass a QString instead.
QString text(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}
// Keeps the three states apart: unset gives "null", a stored false gives "false".
QString text(const std::optional<bool>& value) {
  return value ? text(*value) : QStringLiteral("null");
}

}  // namespace

// There is no default case, so a compiler can warn when a new tab is not handled; a value outside
// the enumerators gives an empty text.
QString toString(ProfileConnectionsTab tab) {
  switch (tab) {
    case ProfileConnectionsTab::Friends:
      return QStringLiteral("ProfileConnectionsTab.friends");
    case ProfileConnectionsTab::Followers:
      return QStringLiteral("ProfileConnectionsTab.followers");
    case ProfileConnectionsTab::Places:
      return QStringLiteral("ProfileConnectionsTab.places");
  }
  return {};
}

QString ActivityPreviewRouteArgs::toString() const {
  return QStringLiteral("ActivityPreviewRouteArgs{key: ") + text(key) +
         QStringLiteral(", member: ") + member.toString() + QStringLiteral("}");
}

QString ChatRoomRouteArgs::toString() const {
  return QStringLiteral("ChatRoomRouteArgs{key: ") + text(key) + QStringLiteral(", room: ") +
         room.toString() + QStringLiteral(", targetMessageId: ") + text(targetMessageId) +
         QStringLiteral("}");
}

QString CommercialPresenceProfileRouteArgs::toString() const {
  return QStringLiteral("CommercialPresenceProfileRouteArgs{key: ") + text(key) +
         QStringLiteral(", presenceId: ") + presenceId + QStringLiteral(", fromWeb: ") +
         text(fromWeb) + QStringLiteral("}");
}

QString InvitationInfoRouteArgs::toString() const {
  return QStringLiteral("InvitationInfoRouteArgs{key: ") + text(key) +
         QStringLiteral(", activity: ") + activity.toString() + QStringLiteral("}");
}

// The tab needs the qualified mrv::toString: inside a member, the plain name finds the record's
// own toString(), which takes no argument.
QString ProfileConnectionsRouteArgs::toString() const {
  return QStringLiteral("ProfileConnectionsRouteArgs{key: ") + text(key) +
         QStringLiteral(", profileUid: ") + profileUid + QStringLiteral(", initialTab: ") +
         mrv::toString(initialTab) + QStringLiteral("}");
}

// The venue record is left out of the text, so two routes that differ only in `presence` print
// alike.
QString PresenceFollowersRouteArgs::toString() const {
  return QStringLiteral("PresenceFollowersRouteArgs{key: ") + text(key) +
         QStringLiteral(", presenceId: ") + presenceId + QStringLiteral("}");
}

QString FlagRouteArgs::toString() const {
  return QStringLiteral("FlagRouteArgs{key: ") + text(key) + QStringLiteral(", reportedUid: ") +
         reportedUid + QStringLiteral(", roomId: ") + roomId + QStringLiteral("}");
}

QString SearchStoreRouteArgs::toString() const {
  return QStringLiteral("SearchStoreRouteArgs{key: ") + text(key) + QStringLiteral(", heroTag: ") +
         heroTag + QStringLiteral("}");
}

QString StoreGroupInfoRouteArgs::toString() const {
  return QStringLiteral("StoreGroupInfoRouteArgs{key: ") + text(key) +
         QStringLiteral(", presenceId: ") + presenceId + QStringLiteral(", roomId: ") + roomId +
         QStringLiteral("}");
}

QString UserInfoRouteArgs::toString() const {
  return QStringLiteral("UserInfoRouteArgs{key: ") + text(key) + QStringLiteral(", uid: ") + uid +
         QStringLiteral(", invitationId: ") + text(invitationId) + QStringLiteral(", fromWeb: ") +
         text(fromWeb) + QStringLiteral(", fromScanner: ") + text(fromScanner) +
         QStringLiteral("}");
}

QString VerificationCodeRouteArgs::toString() const {
  return QStringLiteral("VerificationCodeRouteArgs{key: ") + text(key) +
         QStringLiteral(", phone: ") + phone + QStringLiteral(", verificationId: ") +
         verificationId + QStringLiteral(", forceResendingToken: ") + text(forceResendingToken) +
         QStringLiteral("}");
}

}  // namespace mrv
