#pragma once

#include <QHash>
#include <QString>
#include <memory>

#include "platform/messaging/push_messaging.h"

namespace mrv::backend {

class SerialWorker;
class SqliteFile;

// Push delivery of the embedded backend, across every process that shares the backend file. A
// push is queued once per receiving token (a topic push once per token subscribed at sending
// time); a running instance that holds the token takes its pushes out of the queue as soon as the
// file tells of a commit (CommitWatch), so each is delivered once. Pushes for a token nobody runs
// wait for it; while no token here has a receiver, nothing is watched.
class PushQueue final : public platform::messaging::PushBackend {
 public:
  explicit PushQueue(QString backendFile);
  ~PushQueue() override;

  // Server side. Both give the message id (made when the message has none); a token that is not
  // registered fails with "not-found".
  QCoro::Task<QString> sendToToken(QString token, platform::messaging::RemoteMessage message);
  QCoro::Task<QString> sendToTopic(QString topic, platform::messaging::RemoteMessage message);

  QCoro::Task<> registerToken(QString token) override;
  QCoro::Task<> unregisterToken(QString token) override;
  QCoro::Task<> subscribe(QString token, QString topic) override;
  QCoro::Task<> unsubscribe(QString token, QString topic) override;
  Subscription receive(QString token, MessageCallback onMessage) override;

 private:
  struct Shared;
  struct Receiver {
    QString token;
    MessageCallback callback;
  };
  void dispatch(const QString& token, const QList<QByteArray>& messages, bool waited);
  // Starts or stops watching the file for the tokens that have receivers, and takes what waits.
  void watchReceivers();
  // Worker thread: takes the pushes waiting for the tokens with receivers to the owner's thread.
  void takeWaiting(SqliteFile& db, Shared& shared, SerialWorker& worker,
                   const std::weak_ptr<bool>& alive);
  // Stamps `message` as sent now from `from`, and queues it with `insert` in one transaction.
  QCoro::Task<QString> enqueue(QString from, platform::messaging::RemoteMessage message,
                               std::function<void(SqliteFile&, const QByteArray& json)> insert);

  std::shared_ptr<Shared> m_shared;
  std::unique_ptr<SerialWorker> m_worker;
  QHash<quint64, Receiver> m_receivers;
  quint64 m_nextReceiver = 1;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::backend
