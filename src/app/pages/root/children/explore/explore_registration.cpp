/*
 * Registers the page's controller when QML has finished building the object, and releases it on
 * destruction.
 */
#include "explore_registration.h"

namespace mrv {

ExploreRegistration::ExploreRegistration(QObject* parent) : QObject(parent) {}

ExploreRegistration::~ExploreRegistration() {
  m_controller.release();
}

void ExploreRegistration::componentComplete() {
  m_controller.registerNew();
  emit logicChanged();
}

}  // namespace mrv
