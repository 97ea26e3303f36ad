/*
 * Each makeLogic call builds a new controller, using the hero tag held then.
 */
#include "app/pages/search_store/search_store_registration.h"

namespace mrv {

std::shared_ptr<SearchStoreLogic> SearchStoreRegistration::makeLogic() {
  return std::make_shared<SearchStoreLogic>(m_heroTag, SearchStoreLogic::Dependencies::fromApp());
}

}  // namespace mrv
