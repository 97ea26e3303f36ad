/*
 * Registers the page's logic once the component is complete, and unregisters it on release only if
 * owned.
 */
#include "app/pages/page_logic_registration.h"

namespace mrv {

void PageLogicRegistration::componentComplete() {
  const auto [logic, owned] = registerLogic();
  if (!logic) return;
  m_logic = logic;
  m_owned = owned;
  emit logicChanged();
}

void PageLogicRegistration::release() {
  if (m_owned && m_logic) unregisterLogic(m_logic);
  m_owned = false;
}

}  // namespace mrv
