#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "app/pages/page_controller.h"
#include "invitations_logic.h"

namespace mrv {

// Gives InvitationsPage its controller: a new InvitationsLogic registered in the service registry
// once the page is complete (which starts it) unless one is registered already, and removed
// (which closes it) when the page that made it goes.
class InvitationsRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(mrv::InvitationsLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit InvitationsRegistration(QObject* parent = nullptr);
  ~InvitationsRegistration() override;

  InvitationsLogic* logic() const { return m_controller.logic(); }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  PageController<InvitationsLogic> m_controller;
};

}  // namespace mrv
