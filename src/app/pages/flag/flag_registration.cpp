/*
 * Builds the page's controller from the route's two ids and the app's own dependencies.
 */
#include "flag_registration.h"

namespace mrv {

std::shared_ptr<FlagLogic> FlagRegistration::makeLogic() {
  return std::make_shared<FlagLogic>(m_reportedUid, m_roomId, FlagLogic::Dependencies::fromApp());
}

}  // namespace mrv
