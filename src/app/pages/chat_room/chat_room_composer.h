#pragma once

#include <QtQml/qqmlregistration.h>
#include <optional>

#include "app/models/message.h"
#include "chat_room_part.h"

namespace mrv {

// What the member writes into the room: the draft, the quoted message it answers, and sending it
// with its optimistic bubble (a send that fails keeps its bubble, marked failed with a retry).
class ChatRoomComposer : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(bool sending READ sending NOTIFY sendingChanged)
  Q_PROPERTY(bool enterSends READ enterSends CONSTANT)
  Q_PROPERTY(bool isQuoting READ isQuoting NOTIFY quoteChanged)
  Q_PROPERTY(QString quoteSenderName READ quoteSenderName NOTIFY quoteChanged)
  Q_PROPERTY(QString quotePreview READ quotePreview NOTIFY quoteChanged)

 public:
  ChatRoomComposer(ChatRoomLogic& logic, bool enterSends);

  QString text() const { return m_text; }
  void setText(const QString& text);
  bool sending() const { return m_sending; }
  bool enterSends() const { return m_enterSends; }
  bool isQuoting() const { return m_quoting.has_value(); }
  QString quoteSenderName() const;
  QString quotePreview() const;

  // Sends the text (quoting the quoted message). A send that fails keeps its bubble, marked
  // failed with a retry, and gives the text back to an empty composer.
  Q_INVOKABLE void send();
  // The composer's Enter key: true when it sent (the member's setting says Enter sends).
  Q_INVOKABLE bool submitFromEnter();
  // Sends a failed bubble again.
  Q_INVOKABLE void retry(const QString& messageId);
  Q_INVOKABLE void cancelQuote();
  // The next text answers `message`.
  void quote(const models::Message& message);

  // The step behind send and retry, for tests.
  QCoro::Task<> deliver(QString localId);

 signals:
  void textChanged();
  void sendingChanged();
  void quoteChanged();

 private:
  void setSending(bool sending);
  QCoro::Task<> sendText(QString text);

  bool m_enterSends = false;
  QString m_text;
  bool m_sending = false;
  std::optional<models::Message> m_quoting;
};

}  // namespace mrv
