/*
 * Registers the controller when QML completes the element, then signals logicChanged, and releases
 * it with the element.
 */
#include "invitations_registration.h"

namespace mrv {

InvitationsRegistration::InvitationsRegistration(QObject* parent) : QObject(parent) {}

InvitationsRegistration::~InvitationsRegistration() {
  m_controller.release();
}

void InvitationsRegistration::componentComplete() {
  m_controller.registerNew();
  emit logicChanged();
}

}  // namespace mrv
