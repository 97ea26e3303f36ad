#include "invitations_registration.h"

#include <QJSEngine>
#include <memory>

#include "engine/service_registry.h"
#include "invitations_logic.h"

namespace mrv {

InvitationsRegistration::InvitationsRegistration(QObject* parent) : QObject(parent) {}

InvitationsRegistration::~InvitationsRegistration() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (m_owned && m_logic && registry.tryFind<InvitationsLogic>() == m_logic.data()) {
    registry.remove<InvitationsLogic>();
  }
}

void InvitationsRegistration::componentComplete() {
  auto made = std::make_shared<InvitationsLogic>();
  InvitationsLogic& logic = ServiceRegistry::instance().put(made);
  QJSEngine::setObjectOwnership(&logic, QJSEngine::CppOwnership);
  m_owned = &logic == made.get();
  m_logic = &logic;
  emit logicChanged();
}

}  // namespace mrv
