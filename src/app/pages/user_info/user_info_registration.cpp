/*
 * Turns the route's variant arguments into the optionals UserInfoLogic takes, for building the
 * controller and for its tag alike, so that an argument left out stays distinct from false.
 */
#include "user_info_registration.h"

namespace mrv {

std::optional<QString> UserInfoRegistration::invitation() const {
  if (!m_invitationId.isValid() || m_invitationId.isNull()) return std::nullopt;
  return m_invitationId.toString();
}

std::optional<bool> UserInfoRegistration::flag(const QVariant& value) {
  if (!value.isValid() || value.isNull()) return std::nullopt;
  return value.toBool();
}

std::shared_ptr<UserInfoLogic> UserInfoRegistration::makeLogic() {
  return std::make_shared<UserInfoLogic>(m_uid, invitation(), flag(m_fromWeb), flag(m_fromScanner),
                                         UserInfoLogic::Dependencies::fromApp());
}

QString UserInfoRegistration::logicTag() const {
  // The scanner flag comes before the web flag here, the reverse of makeLogic; both have one type,
  // so the compiler would accept a swap.
  return UserInfoLogic::tagFor(m_uid.trimmed(), flag(m_fromScanner), flag(m_fromWeb), invitation());
}

}  // namespace mrv
