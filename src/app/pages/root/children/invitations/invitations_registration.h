#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

namespace mrv {

class InvitationsLogic;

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

  InvitationsLogic* logic() const { return m_logic; }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  QPointer<InvitationsLogic> m_logic;
  bool m_owned = false;
};

}  // namespace mrv
