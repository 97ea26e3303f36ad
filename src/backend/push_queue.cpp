#include "backend/push_queue.h"

#include <QMutex>
#include <QRandomGenerator>
#include <algorithm>

#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"
#include "engine/clock.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::messaging::RemoteMessage;

namespace {

void setUpSchema(SqliteFile& db) {
  db.exec(
      "CREATE TABLE IF NOT EXISTS push_tokens(token TEXT PRIMARY KEY, created_us INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS push_topics(token TEXT NOT NULL, topic TEXT NOT NULL, PRIMARY "
      "KEY(token, topic));"
      "CREATE INDEX IF NOT EXISTS push_topics_by_topic ON push_topics(topic);"
      "CREATE TABLE IF NOT EXISTS push_queue(seq INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT "
      "NULL,"
      " message TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS push_queue_by_token ON push_queue(token, seq);");
}

QString newMessageId() {
  return QStringLiteral("0:%1%2")
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

qint64 dataVersion(SqliteFile& db) {
  auto q = db.prepare("PRAGMA data_version");
  return q.step() ? q.integer(0) : 0;
}

}  // namespace

// What the poller on the worker shares with the owner's thread.
struct PushQueue::Shared {
  QMutex mutex;
  struct Watch {
    int receivers = 0;
    bool fresh = true;  // nothing taken yet: what comes first had waited
  };
  QHash<QString, Watch> tokens;
  bool dirty = true;
  qint64 lastVersion = -1;
};

PushQueue::PushQueue(QString backendFile) : PushQueue(std::move(backendFile), Options{}) {}

PushQueue::PushQueue(QString backendFile, Options options)
    : m_shared(std::make_shared<Shared>()),
      m_worker(std::make_unique<SerialWorker>(std::move(backendFile),
                                              [](SqliteFile& db) { setUpSchema(db); })) {
  SerialWorker* worker = m_worker.get();
  m_polling = m_worker->every(
      options.pollInterval,
      [shared = m_shared, worker, alive = std::weak_ptr<bool>(m_alive), this](SqliteFile& db) {
        QList<std::pair<QString, bool>> watched;
        {
          QMutexLocker lock(&shared->mutex);
          if (shared->tokens.isEmpty()) return;
          const qint64 version = dataVersion(db);
          if (!shared->dirty && version == shared->lastVersion) return;
          shared->dirty = false;
          shared->lastVersion = version;
          for (auto it = shared->tokens.begin(); it != shared->tokens.end(); ++it) {
            watched.append({it.key(), it->fresh});
            it->fresh = false;
          }
        }
        for (const auto& [token, waited] : watched) {
          QList<std::pair<qint64, QByteArray>> taken;
          // Named in the capture: clang (make tidy) cannot capture a structured binding yet.
          db.transaction([&, &token = token] {
            auto q = db.prepare("DELETE FROM push_queue WHERE token = ?1 RETURNING seq, message");
            q.bind(1, token);
            while (q.step()) taken.append({q.integer(0), q.blob(1)});
          });
          if (taken.isEmpty()) continue;
          std::sort(taken.begin(), taken.end(),
                    [](const auto& a, const auto& b) { return a.first < b.first; });
          QList<QByteArray> messages;
          for (const auto& entry : taken) messages.append(entry.second);
          worker->toOwner([this, alive, token = token, messages, waited = waited] {
            if (alive.lock()) dispatch(token, messages, waited);
          });
        }
      });
}

PushQueue::~PushQueue() {
  m_alive.reset();
  m_polling.reset();
  m_worker.reset();
}

void PushQueue::dispatch(const QString& token, const QList<QByteArray>& messages, bool waited) {
  for (const QByteArray& json : messages) {
    RemoteMessage message;
    try {
      message = RemoteMessage::fromJson(json);
    } catch (const Error&) {
      continue;
    }
    const auto receivers = m_receivers;  // a callback may cancel its own receiver
    for (const Receiver& r : receivers) {
      if (r.token == token) r.callback(message, waited);
    }
  }
}

QCoro::Task<QString> PushQueue::enqueue(
    QString from, RemoteMessage message,
    std::function<void(SqliteFile&, const QByteArray&)> insert) {
  if (message.messageId.isEmpty()) message.messageId = newMessageId();
  message.sentTimeMicros = clock().nowMicros();
  message.from = std::move(from);
  auto shared = m_shared;
  auto job = m_worker->run<QString>([message, shared, insert = std::move(insert)](SqliteFile& db) {
    db.transaction([&] { insert(db, message.toJson()); });
    QMutexLocker lock(&shared->mutex);
    shared->dirty = true;
    return message.messageId;
  });
  co_return co_await job;
}

QCoro::Task<QString> PushQueue::sendToToken(QString token, RemoteMessage message) {
  return enqueue(token, std::move(message), [token](SqliteFile& db, const QByteArray& json) {
    auto known = db.prepare("SELECT 1 FROM push_tokens WHERE token = ?1");
    known.bind(1, token);
    if (!known.step())
      throw Error(errc::kNotFound, QStringLiteral("the push token is not registered"));
    db.prepare("INSERT INTO push_queue(token, message) VALUES(?1, ?2)")
        .bind(1, token)
        .bind(2, json)
        .run();
  });
}

QCoro::Task<QString> PushQueue::sendToTopic(QString topic, RemoteMessage message) {
  return enqueue(QStringLiteral("/topics/") + topic, std::move(message),
                 [topic](SqliteFile& db, const QByteArray& json) {
                   db.prepare(
                         "INSERT INTO push_queue(token, message) SELECT token, ?2 FROM push_topics "
                         "WHERE topic = ?1")
                       .bind(1, topic)
                       .bind(2, json)
                       .run();
                 });
}

QCoro::Task<> PushQueue::registerToken(QString token) {
  const qint64 now = clock().nowMicros();
  auto job = m_worker->run<void>([token, now](SqliteFile& db) {
    db.prepare("INSERT OR IGNORE INTO push_tokens(token, created_us) VALUES(?1, ?2)")
        .bind(1, token)
        .bind(2, now)
        .run();
  });
  co_await job;
}

QCoro::Task<> PushQueue::unregisterToken(QString token) {
  auto job = m_worker->run<void>([token](SqliteFile& db) {
    db.transaction([&] {
      db.prepare("DELETE FROM push_topics WHERE token = ?1").bind(1, token).run();
      db.prepare("DELETE FROM push_queue WHERE token = ?1").bind(1, token).run();
      db.prepare("DELETE FROM push_tokens WHERE token = ?1").bind(1, token).run();
    });
  });
  co_await job;
}

QCoro::Task<> PushQueue::subscribe(QString token, QString topic) {
  auto job = m_worker->run<void>([token, topic](SqliteFile& db) {
    db.prepare("INSERT OR IGNORE INTO push_topics(token, topic) VALUES(?1, ?2)")
        .bind(1, token)
        .bind(2, topic)
        .run();
  });
  co_await job;
}

QCoro::Task<> PushQueue::unsubscribe(QString token, QString topic) {
  auto job = m_worker->run<void>([token, topic](SqliteFile& db) {
    db.prepare("DELETE FROM push_topics WHERE token = ?1 AND topic = ?2")
        .bind(1, token)
        .bind(2, topic)
        .run();
  });
  co_await job;
}

Subscription PushQueue::receive(QString token, MessageCallback onMessage) {
  const quint64 id = m_nextReceiver++;
  m_receivers.insert(id, Receiver{token, std::move(onMessage)});
  {
    QMutexLocker lock(&m_shared->mutex);
    auto& watch = m_shared->tokens[token];
    ++watch.receivers;
    m_shared->dirty = true;
  }
  return Subscription([this, alive = std::weak_ptr<bool>(m_alive), id, token] {
    if (!alive.lock()) return;
    m_receivers.remove(id);
    QMutexLocker lock(&m_shared->mutex);
    auto it = m_shared->tokens.find(token);
    if (it != m_shared->tokens.end() && --it->receivers <= 0) m_shared->tokens.erase(it);
  });
}

}  // namespace mrv::backend
