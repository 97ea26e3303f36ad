/*
 * Registers the page's controller once QML has completed the component, and releases it on
 * destruction.
 */
#include "chat_registration.h"

namespace mrv {

ChatRegistration::ChatRegistration(QObject* parent) : QObject(parent) {}

ChatRegistration::~ChatRegistration() {
  m_controller.release();
}

void ChatRegistration::componentComplete() {
  m_controller.registerNew();
  emit logicChanged();
}

}  // namespace mrv
