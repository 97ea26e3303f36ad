#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "app/pages/page_controller.h"
#include "chat_logic.h"

namespace mrv {

// Gives ChatPage its controller: a new ChatLogic registered once the page is complete unless one
// is registered already, and removed when the page that made it goes.
class ChatRegistration : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(mrv::ChatLogic* logic READ logic NOTIFY logicChanged)

 public:
  explicit ChatRegistration(QObject* parent = nullptr);
  ~ChatRegistration() override;

  ChatLogic* logic() const { return m_controller.logic(); }

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void logicChanged();

 private:
  PageController<ChatLogic> m_controller;
};

}  // namespace mrv
