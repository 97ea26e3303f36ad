/*
 * Supplies a newly made controller for the language page on each call.
 */
#include "app/pages/system_language/system_language_registration.h"

namespace mrv {

std::shared_ptr<SystemLanguageLogic> SystemLanguageRegistration::makeLogic() {
  return std::make_shared<SystemLanguageLogic>();
}

}  // namespace mrv
