#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <map>
#include <memory>

#include "engine/clock.h"
#include "engine/subscription.h"
#include "platform/remote/message_rate.h"

class QWebSocket;

namespace mrv::backend {
class SqliteBackend;
}

namespace mrv::server {

struct ServerCore;
class ConnectionIdentity;

// One client's WebSocket: reads its messages (docs/server-protocol.md), answers each as the member
// whose ID token the connection carries, and sends the events of its live queries and push
// receivers. Every message is checked where it enters; a frame that is not a message, a flood of
// messages or a silent connection closes this connection alone.
class ServerConnection final : public QObject {
  Q_OBJECT

 public:
  ServerConnection(QWebSocket* socket, std::shared_ptr<ServerCore> core, QObject* parent);
  ~ServerConnection() override;

 signals:
  void closed();

 private:
  void onText(const QString& text);
  void close(int code, const QString& why);
  void handle(const QJsonObject& message);
  QCoro::Task<> answer(qint64 id, QJsonObject message);
  QCoro::Task<QJsonValue> run(QString op, QJsonObject message);
  QCoro::Task<QJsonValue> runAuth(QString method, QJsonObject args);
  QCoro::Task<QJsonValue> runFiles(QString op, QJsonObject message);
  QCoro::Task<QJsonValue> runCommit(QJsonObject message);
  // files.upload.start, .piece and .finish: a file sent in pieces that each fit a message.
  QCoro::Task<QJsonValue> runUpload(QString op, QJsonObject message);
  void setToken(const QString& token);
  void listen(const QJsonObject& message);
  void receivePushes(const QJsonObject& message);
  void send(const QJsonObject& message);
  // A listen's event: sent at once, naming the newest commit of this connection that it shows, or
  // held while a commit of this connection is being applied (see m_held).
  void sendEvent(qint64 listenId, QJsonObject event);
  // Sends the held events, each naming the newest commit applied: called once a commit is
  // applied (or refused), before its answer.
  void sendHeld();
  // Whether one more message fits this connection's rate; refills by the elapsed time.
  void restartIdleTimer();
  backend::SqliteBackend& store();

  QPointer<QWebSocket> m_socket;
  std::shared_ptr<ServerCore> m_core;
  std::shared_ptr<ConnectionIdentity> m_identity;
  std::shared_ptr<backend::SqliteBackend> m_store;  // made at the first store request
  std::map<qint64, Subscription> m_listens;         // by the client's listen id
  std::map<qint64, Subscription> m_receivers;       // push receivers by the client's id
  // While commits of this connection are being applied, the listens' events wait here, one per
  // listen (later ones merged into it), in the order they came. The store tells a commit's own
  // changes before the commit's end, so when a commit ends, each listen's held event is its
  // newest state, which shows that commit if the commit changed what the listen sees: the event
  // can name it, and the client never lays its own write over a state that already holds it.
  int m_commitsApplying = 0;
  QString m_lastCommitId;  // the newest commit applied on this connection
  std::vector<qint64> m_heldOrder;
  std::map<qint64, QJsonObject> m_held;
  platform::remote::MessageRate m_rate;
  platform::remote::MessageRate m_byteRate;
  // Bytes handed to the socket and not written to the network yet (ServerLimits::maxQueuedBytes).
  qint64 m_queuedBytes = 0;
  bool m_tooSlow = false;  // past the bound: nothing more is sent, the connection is closing
  Timer m_idle;
  Timer m_dropAfterClose;
  bool m_closing = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::server
