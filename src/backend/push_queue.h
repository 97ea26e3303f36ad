#pragma once

#include <QHash>
#include <QString>
#include <functional>
#include <memory>

#include "platform/messaging/push_messaging.h"

namespace mrv::backend {

class SerialWorker;
class SqliteFile;

// Push delivery of the embedded backend, across every process that shares the backend file. A
// push is queued once per receiving token (a topic push once per token subscribed at sending
// time); a running instance that holds the token takes its pushes out of the queue as soon as the
// file tells of a commit (CommitWatch), so each is delivered once. A push is queued for a token
// at most once per message id: sent again (by a sender that died before it noted its progress,
// and resumes), it is not queued again. Pushes for a token nobody runs
// wait for it; while no token here has a receiver, nothing is watched.
//
// A token is registered by a device (proved by the hash of its secret) for the member signed in
// there (proved by an ID token; none for a signed-out device). Only that device and member
// subscribe it, unregister it or take its pushes.
class PushQueue final : public platform::messaging::PushBackend {
 public:
  explicit PushQueue(QString backendFile);
  ~PushQueue() override;

  // Server side. Both give the message id (made when the message has none); a token that is not
  // registered fails with "not-found".
  QCoro::Task<QString> sendToToken(QString token, platform::messaging::RemoteMessage message);
  QCoro::Task<QString> sendToTopic(QString topic, platform::messaging::RemoteMessage message);

  QCoro::Task<> registerToken(platform::Caller caller,
                              platform::messaging::DeviceToken device) override;
  QCoro::Task<> unregisterToken(platform::Caller caller,
                                platform::messaging::DeviceToken device) override;
  QCoro::Task<> subscribe(platform::Caller caller, platform::messaging::DeviceToken device,
                          QString topic) override;
  QCoro::Task<> unsubscribe(platform::Caller caller, platform::messaging::DeviceToken device,
                            QString topic) override;
  Subscription receive(platform::Caller caller, platform::messaging::DeviceToken device,
                       MessageCallback onMessage) override;

  // A receiver whose pushes stay queued until acknowledged (a network server's, whose socket may
  // drop after a push was written to it): each comes with its number in the queue, growing in the
  // order the pushes were queued. Pushes not acknowledged are handed again to the token's next
  // receiver.
  using NumberedCallback = std::function<void(
      qint64 number, const platform::messaging::RemoteMessage& message, bool waited)>;
  Subscription receiveUntilAcknowledged(platform::Caller caller,
                                        platform::messaging::DeviceToken device,
                                        NumberedCallback onMessage);
  // Drops the token's pushes numbered up to `number` from the queue; the caller and device must
  // own the token.
  QCoro::Task<> acknowledge(platform::Caller caller, platform::messaging::DeviceToken device,
                            qint64 number);

 private:
  struct Shared;
  Subscription addReceiver(platform::Caller caller, platform::messaging::DeviceToken device,
                           NumberedCallback onMessage, bool untilAcknowledged);
  void dispatch(const QList<quint64>& receivers,
                const QList<std::pair<qint64, QByteArray>>& messages, bool waited);
  // Worker thread: watches the file while some receiver here is granted a token, and takes the
  // pushes waiting for the granted ones to the owner's thread.
  void rewatch(SqliteFile& db);
  void takeWaiting(SqliteFile& db);
  // An acknowledging receiver's pushes after the last it was handed.
  void takeUnacknowledged(SqliteFile& db, quint64 receiver);
  // Runs `change` in one transaction once the caller (`uid`) and device are proven to own the
  // token.
  QCoro::Task<> asOwner(
      platform::Caller caller, platform::messaging::DeviceToken device,
      std::function<void(SqliteFile&, const QString& token, const QString& uid)> change);
  // Stamps `message` as sent now from `from`, and queues it with `insert` in one transaction.
  QCoro::Task<QString> enqueue(
      QString from, platform::messaging::RemoteMessage message,
      std::function<void(SqliteFile&, const platform::messaging::RemoteMessage&,
                         const QByteArray& json)>
          insert);

  std::shared_ptr<Shared> m_shared;  // worker thread only
  std::unique_ptr<SerialWorker> m_worker;
  QHash<quint64, NumberedCallback> m_receivers;
  quint64 m_nextReceiver = 1;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::backend
