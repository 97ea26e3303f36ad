/*
 * Keeps pushes in a database table, one queue per device token, and hands them to receivers in
 * this process. A send goes through enqueue, which writes the rows in a worker transaction and
 * then calls takeWaiting; that reads the queue for the granted receivers and passes the result
 * back to the owner, where dispatch runs the callbacks. State is split the same way: the grants in
 * Shared are used next to the database, while m_receivers holds the callbacks on the owner's side,
 * and both go by the same receiver id. Registration binds a token to a member and a device secret,
 * and the calls that change a token's topics or queue check that binding in the transaction that
 * makes the change.
 */
#include "backend/push_queue.h"

#include <QDebug>
#include <QMap>
#include <QRandomGenerator>
#include <algorithm>

#include "backend/accounts.h"
#include "backend/commit_watch.h"
#include "backend/database.h"
#include "backend/password_hash.h"
#include "backend/serial_worker.h"
#include "backend/sqlite_file.h"
#include "engine/clock.h"
#include "engine/error.h"

namespace mrv::backend {

using platform::Caller;
using platform::messaging::DeviceToken;
using platform::messaging::RemoteMessage;
using platform::store::Value;

namespace {

// The topic a room's members subscribe to: the prefix and the room's id.
constexpr const char* kRoomTopicPrefix = "room_";

void setUpSchema(SqliteFile& db) {
  Accounts::setUpSchema(db);  // callers are verified on this connection
  // AUTOINCREMENT matters for push_queue: rows are deleted all the time, and without it SQLite
  // could give a new row the number of a deleted one. An acknowledging receiver asks only for
  // numbers above the last it was handed, so it would miss a push with a reused number.
  db.exec(
      "CREATE TABLE IF NOT EXISTS push_registrations(token TEXT PRIMARY KEY, owner_uid TEXT NOT "
      "NULL, device_hash TEXT NOT NULL, created_us INTEGER NOT NULL);"
      "CREATE TABLE IF NOT EXISTS push_topics(token TEXT NOT NULL, topic TEXT NOT NULL, PRIMARY "
      "KEY(token, topic));"
      "CREATE INDEX IF NOT EXISTS push_topics_by_topic ON push_topics(topic);"
      "CREATE TABLE IF NOT EXISTS push_queue(seq INTEGER PRIMARY KEY AUTOINCREMENT, token TEXT NOT "
      "NULL,"
      " message TEXT NOT NULL);"
      "CREATE INDEX IF NOT EXISTS push_queue_by_token ON push_queue(token, seq);"
      // Each push handed over, by its id and token, in the transaction that queues it: a sender
      // that dies before it records its own progress sends it again, and nothing is queued twice.
      "CREATE TABLE IF NOT EXISTS push_deliveries(message_id TEXT NOT NULL, token TEXT NOT NULL,"
      " handed_us INTEGER NOT NULL, PRIMARY KEY(message_id, token)) WITHOUT ROWID;"
      "CREATE INDEX IF NOT EXISTS push_deliveries_by_time ON push_deliveries(handed_us);");
}

// A push sent again after this long is a new one: a sender resumes its work within minutes, and
// the record of what it handed over does not grow without end.
constexpr qint64 kDeliveryMemoryMicros = 30LL * 24 * 3600 * 1'000'000;

// Records the push as handed to the token; false when it was already.
bool recordDelivery(SqliteFile& db, const QString& messageId, const QString& token,
                    qint64 nowMicros) {
  // The primary key on message_id and token makes a repeat insert a no-op, so changes() is 1 for a
  // first delivery and 0 for a repeat. It has to be read before another statement runs on this
  // connection.
  db.prepare(
        "INSERT OR IGNORE INTO push_deliveries(message_id, token, handed_us) VALUES(?1, ?2, ?3)")
      .bind(1, messageId)
      .bind(2, token)
      .bind(3, nowMicros)
      .run();
  return db.changes() > 0;
}

// Two random 64-bit numbers, each padded to 16 hex digits, after "0:", so an id has 34 characters;
// 255 would be written 00000000000000ff.
QString newMessageId() {
  return QStringLiteral("0:%1%2")
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'))
      .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// SQLite changes this number when another connection commits, not for this connection's own
// writes; Shared::dirty covers those. In PostgreSQL each look gives a new number, so there the
// check in takeWaiting does not skip a look.
qint64 dataVersion(SqliteFile& db) {
  auto q = db.prepare("PRAGMA data_version");
  return q.step() ? q.integer(0) : 0;
}

// Drops a token's topics and waiting pushes, inside the caller's transaction. The rows in
// push_deliveries stay, so a push handed over before and sent again with the same id is not queued
// for the token's next owner.
void forgetToken(SqliteFile& db, const QString& token) {
  db.prepare("DELETE FROM push_topics WHERE token = ?1").bind(1, token).run();
  db.prepare("DELETE FROM push_queue WHERE token = ?1").bind(1, token).run();
}

struct Registration {
  QString ownerUid;
  QString deviceHash;
};

// Gives nullopt for a token that is not registered, which callers treat differently from one
// registered to somebody else.
std::optional<Registration> registrationOf(SqliteFile& db, const QString& token) {
  auto q = db.prepare("SELECT owner_uid, device_hash FROM push_registrations WHERE token = ?1");
  q.bind(1, token);
  if (!q.step()) return std::nullopt;
  return Registration{q.text(0), q.text(1)};
}

// One error for a wrong device and a wrong member: asOwner does not tell the caller which of the
// two differed.
Error notOurs() {
  return Error(errc::kPermissionDenied,
               QStringLiteral("the push token was registered by another device or member"));
}

}  // namespace

// What the worker keeps: which receivers of this process are granted which token.
struct PushQueue::Shared {
  struct Grant {
    QString token;
    QString uid;  // proven when the receiver started
    QString deviceHash;
    bool fresh = true;  // nothing taken yet: what comes first had waited
    // When set, rows stay queued until acknowledge deletes them; otherwise they are deleted as
    // they are taken.
    bool untilAcknowledged = false;
    qint64 handed = 0;  // the last push handed to an acknowledging receiver
  };
  SerialWorker* worker = nullptr;
  QHash<quint64, Grant> grants;
  // Forces the next look at the queue even if the data version stands still, as it does after this
  // connection's own writes, a new grant or a failed take.
  bool dirty = true;
  qint64 lastVersion = -1;
  // Watches the file while some receiver here is granted a token, and not otherwise.
  std::unique_ptr<CommitWatch> commits;
};

PushQueue::PushQueue(QString backendFile)
    : m_shared(std::make_shared<Shared>()),
      m_worker(std::make_unique<SerialWorker>(std::move(backendFile),
                                              [](SqliteFile& db) { setUpSchema(db); })) {
  m_shared->worker = m_worker.get();
}

// m_alive goes first, so that deliveries already on their way to the owner find it expired and do
// nothing. The watch is dropped in a worker job because its callback works on the worker's
// database.
PushQueue::~PushQueue() {
  m_alive.reset();
  m_worker->post([shared = m_shared](SqliteFile&) { shared->commits.reset(); });
  m_worker.reset();
}

// To be called after each change to the grants: the first grant starts the watch and the last one
// to go ends it. The watch is made before the look at the queue, so that a commit arriving between
// the two is not missed.
void PushQueue::rewatch(SqliteFile& db) {
  Shared& shared = *m_shared;
  if (shared.grants.isEmpty()) {
    shared.commits.reset();
    return;
  }
  if (!shared.commits)
    shared.commits = std::make_unique<CommitWatch>(db.file(), [this, &db] { takeWaiting(db); });
  takeWaiting(db);
}

// Called after a local send, on a watched commit and when grants change, so it must be cheap when
// nothing is new. Errors stay in here: a send that has already committed does not fail because the
// take after it did.
void PushQueue::takeWaiting(SqliteFile& db) {
  Shared& shared = *m_shared;
  try {
    if (shared.grants.isEmpty()) return;
    // Read before the queue is, so a commit that lands during the take still shows as a new
    // version at the next look.
    const qint64 version = dataVersion(db);
    if (!shared.dirty && version == shared.lastVersion) return;
    shared.dirty = false;
    shared.lastVersion = version;
    // The receivers of one token as one member on one device take its pushes together.
    struct Group {
      QList<quint64> receivers;
      bool waited = false;
    };
    QMap<std::tuple<QString, QString, QString>, Group> groups;
    // Acknowledging receivers read the queue here, before the loop below deletes anything, so one
    // that shares a token with a plain receiver still sees the same rows.
    for (auto it = shared.grants.begin(); it != shared.grants.end(); ++it) {
      if (it->untilAcknowledged) {
        takeUnacknowledged(db, it.key());
        continue;
      }
      // Taking deletes the rows, so receivers of one token must share a single take or the first
      // would leave nothing for the second. The waited flag is shared too: if an old and a new
      // receiver are grouped, both are told that this batch had waited.
      Group& group = groups[{it->token, it->uid, it->deviceHash}];
      group.receivers.append(it.key());
      group.waited = group.waited || it->fresh;
      it->fresh = false;
    }
    for (auto it = groups.cbegin(); it != groups.cend(); ++it) {
      const auto& [token, uid, deviceHash] = it.key();
      QList<std::pair<qint64, QByteArray>> taken;
      db.transaction([&] {
        // The DELETE is the take: when several processes receive for one token, a row is returned
        // to just one of them. EXISTS compares the grant with the present registration, so once
        // the token has passed to another member an old grant takes nothing.
        auto q = db.prepare(
            "DELETE FROM push_queue WHERE token = ?1 AND EXISTS(SELECT 1 FROM push_registrations "
            "WHERE token = ?1 AND owner_uid = ?2 AND device_hash = ?3) RETURNING seq, message");
        q.bind(1, token).bind(2, uid).bind(3, deviceHash);
        while (q.step()) taken.append({q.integer(0), q.blob(1)});
      });
      if (taken.isEmpty()) continue;
      // RETURNING promises no order, so the rows are put back in the order they were queued.
      std::sort(taken.begin(), taken.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      shared.worker->toOwner([this, alive = std::weak_ptr<bool>(m_alive), receivers = it->receivers,
                              taken, waited = it->waited] {
        if (alive.lock()) dispatch(receivers, taken, waited);
      });
    }
  } catch (const Error&) {
    // A busy file: the next commit or poll tries again.
    shared.dirty = true;
  }
}

// Reads without deleting, and remembers in the grant how far it got. If rows 5, 6 and 7 wait,
// handed becomes 7 and the next look returns only 8 and later; a receiver started anew begins at 0
// and gets all rows not yet acknowledged. The receiver must already have a grant, since the lookup
// would otherwise insert an empty one.
void PushQueue::takeUnacknowledged(SqliteFile& db, quint64 receiver) {
  Shared::Grant& grant = m_shared->grants[receiver];
  QList<std::pair<qint64, QByteArray>> taken;
  auto q = db.prepare(
      "SELECT seq, message FROM push_queue WHERE token = ?1 AND seq > ?4 AND EXISTS(SELECT 1 FROM "
      "push_registrations WHERE token = ?1 AND owner_uid = ?2 AND device_hash = ?3) ORDER BY seq");
  q.bind(1, grant.token).bind(2, grant.uid).bind(3, grant.deviceHash).bind(4, grant.handed);
  while (q.step()) taken.append({q.integer(0), q.blob(1)});
  // Cleared even if the queue is empty, so only what the first look finds counts as having waited.
  const bool waited = std::exchange(grant.fresh, false);
  if (taken.isEmpty()) return;
  grant.handed = taken.last().first;
  m_shared->worker->toOwner([this, alive = std::weak_ptr<bool>(m_alive), receiver, taken, waited] {
    if (alive.lock()) dispatch({receiver}, taken, waited);
  });
}

// Goes message by message, so each receiver sees them in queue order. One that cannot be parsed is
// skipped and does not hold up those after it.
void PushQueue::dispatch(const QList<quint64>& receivers,
                         const QList<std::pair<qint64, QByteArray>>& messages, bool waited) {
  for (const auto& [number, json] : messages) {
    RemoteMessage message;
    try {
      message = RemoteMessage::fromJson(json);
    } catch (const Error&) {
      continue;
    }
    for (const quint64 id : receivers) {
      // A callback may cancel any receiver, its own too.
      const auto it = m_receivers.constFind(id);
      if (it == m_receivers.constEnd()) continue;
      // A copy, because a callback that cancels its own receiver erases the stored function while
      // it is running.
      const NumberedCallback callback = *it;
      callback(number, message, waited);
    }
  }
}

// The shared path of both kinds of send. The insert function decides which tokens get a row and
// may throw to refuse the send. The sender's values for the sent time and origin are overwritten,
// but a message id is kept: a retry must pass the same id to be recognised, since an empty one
// gets a new id at every call.
QCoro::Task<QString> PushQueue::enqueue(
    QString from, RemoteMessage message,
    std::function<void(SqliteFile&, const RemoteMessage&, const QByteArray&)> insert) {
  if (message.messageId.isEmpty()) message.messageId = newMessageId();
  message.sentTimeMicros = clock().nowMicros();
  message.from = std::move(from);
  auto job = m_worker->run<QString>([this, message, insert = std::move(insert)](SqliteFile& db) {
    db.transaction([&] {
      // Forgets deliveries older than 30 days (2,592,000 seconds) before the insert, so an id last
      // handed over before then counts as new.
      db.prepare("DELETE FROM push_deliveries WHERE handed_us < ?1")
          .bind(1, message.sentTimeMicros - kDeliveryMemoryMicros)
          .run();
      insert(db, message, message.toJson());
    });
    // The data version does not move for this connection's own commit, so without this takeWaiting
    // could return early and leave the push waiting.
    m_shared->dirty = true;
    takeWaiting(db);  // a receiver of this process takes it at once
    return message.messageId;
  });
  co_return co_await job;
}

QCoro::Task<QString> PushQueue::sendToToken(QString token, RemoteMessage message) {
  return enqueue(token, std::move(message),
                 [token](SqliteFile& db, const RemoteMessage& sent, const QByteArray& json) {
                   // Checked in the same transaction as the insert, so the token cannot be
                   // unregistered between the two and leave a row nobody owns.
                   if (!registrationOf(db, token))
                     throw Error(errc::kNotFound,
                                 QStringLiteral("the push token is not registered"));
                   // A repeat is no error: the sender gets the same message id back and no second
                   // row is queued.
                   if (!recordDelivery(db, sent.messageId, token, sent.sentTimeMicros)) return;
                   db.prepare("INSERT INTO push_queue(token, message) VALUES(?1, ?2)")
                       .bind(1, token)
                       .bind(2, json)
                       .run();
                 });
}

// Queues one row for each subscribed token, in one transaction; with no subscribers it queues
// nothing and still returns an id. Deliveries are recorded per token: if m1 went to A and B, then
// C subscribes and m1 is sent again, only C gets a row.
QCoro::Task<QString> PushQueue::sendToTopic(QString topic, RemoteMessage message) {
  return enqueue(QStringLiteral("/topics/") + topic, std::move(message),
                 [topic](SqliteFile& db, const RemoteMessage& sent, const QByteArray& json) {
                   QStringList tokens;
                   auto subscribed = db.prepare("SELECT token FROM push_topics WHERE topic = ?1");
                   subscribed.bind(1, topic);
                   while (subscribed.step()) tokens.append(subscribed.text(0));
                   for (const QString& token : std::as_const(tokens)) {
                     if (!recordDelivery(db, sent.messageId, token, sent.sentTimeMicros)) continue;
                     db.prepare("INSERT INTO push_queue(token, message) VALUES(?1, ?2)")
                         .bind(1, token)
                         .bind(2, json)
                         .run();
                   }
                 });
}

// A new token is bound to the caller and the hash of the device's secret; the secret itself is not
// stored. For a known token the secret decides: a different one is refused even for the same
// member, the same one lets another member take the token over, and a repeat by the same member
// changes nothing.
QCoro::Task<> PushQueue::registerToken(Caller caller, DeviceToken device) {
  if (device.token.isEmpty() || device.secret.isEmpty())
    throw Error(errc::kInvalidArgument, QStringLiteral("a push token and its secret are needed"));
  const qint64 now = clock().nowMicros();
  auto job = m_worker->run<void>([caller, device, now](SqliteFile& db) {
    const QString uid = Accounts(db, {}).callerUid(caller, now);
    const QString deviceHash = sha256Hex(device.secret);
    db.transaction([&] {
      const auto registration = registrationOf(db, device.token);
      if (!registration) {
        db.prepare(
              "INSERT INTO push_registrations(token, owner_uid, device_hash, created_us) "
              "VALUES(?1, ?2, ?3, ?4)")
            .bind(1, device.token)
            .bind(2, uid)
            .bind(3, deviceHash)
            .bind(4, now)
            .run();
      } else if (registration->deviceHash != deviceHash) {
        throw notOurs();
      } else if (registration->ownerUid != uid) {
        // Another member signed in on the device: nothing of the previous one's follows.
        forgetToken(db, device.token);
        db.prepare("UPDATE push_registrations SET owner_uid = ?2 WHERE token = ?1")
            .bind(1, device.token)
            .bind(2, uid)
            .run();
      }
    });
  });
  co_await job;
}

// Runs a change only if the caller owns the token and has the device's secret. The check and the
// change share a transaction, so the registration cannot pass to another member in between. An
// unknown token gives kNotFound, a mismatch kPermissionDenied, and unregisterToken relies on that
// difference.
QCoro::Task<> PushQueue::asOwner(
    Caller caller, DeviceToken device,
    std::function<void(SqliteFile&, const QString&, const QString&)> change) {
  const qint64 now = clock().nowMicros();
  auto job = m_worker->run<void>([caller, device, now, change](SqliteFile& db) {
    const QString uid = Accounts(db, {}).callerUid(caller, now);
    db.transaction([&] {
      const auto registration = registrationOf(db, device.token);
      if (!registration)
        throw Error(errc::kNotFound, QStringLiteral("the push token is not registered"));
      if (registration->deviceHash != sha256Hex(device.secret) || registration->ownerUid != uid)
        throw notOurs();
      change(db, device.token, uid);
    });
  });
  co_await job;
}

QCoro::Task<> PushQueue::unregisterToken(Caller caller, DeviceToken device) {
  try {
    auto unregistering =
        asOwner(caller, device, [](SqliteFile& db, const QString& token, const QString&) {
          forgetToken(db, token);
          db.prepare("DELETE FROM push_registrations WHERE token = ?1").bind(1, token).run();
        });
    co_await std::move(unregistering);
  } catch (const Error& e) {
    // Gone already: what was asked for holds.
    if (e.code() != QLatin1String(errc::kNotFound)) throw;
  }
}

QCoro::Task<> PushQueue::subscribe(Caller caller, DeviceToken device, QString topic) {
  return asOwner(caller, device, [topic](SqliteFile& db, const QString& token, const QString& uid) {
    // A room's pushes go to its members only.
    if (topic.startsWith(QLatin1String(kRoomTopicPrefix))) {
      // The room's id is what follows the prefix: topic "room_42" reads the document "rooms/42",
      // whose participants must contain the caller's uid.
      const auto room = Database::get(
          db, QStringLiteral("rooms/") + topic.mid(qsizetype(strlen(kRoomTopicPrefix))));
      if (!room.data.value(QStringLiteral("participants")).toArray().contains(Value(uid))) {
        throw Error(errc::kPermissionDenied,
                    QStringLiteral("only the members of a room receive its pushes"));
      }
    }
    db.prepare("INSERT OR IGNORE INTO push_topics(token, topic) VALUES(?1, ?2)")
        .bind(1, token)
        .bind(2, topic)
        .run();
  });
}

// Affects later sends only: pushes already queued for the token stay. A topic the token did not
// have is no error.
QCoro::Task<> PushQueue::unsubscribe(Caller caller, DeviceToken device, QString topic) {
  return asOwner(caller, device, [topic](SqliteFile& db, const QString& token, const QString&) {
    db.prepare("DELETE FROM push_topics WHERE token = ?1 AND topic = ?2")
        .bind(1, token)
        .bind(2, topic)
        .run();
  });
}

Subscription PushQueue::receive(Caller caller, DeviceToken device, MessageCallback onMessage) {
  return addReceiver(
      std::move(caller), std::move(device),
      [onMessage = std::move(onMessage)](qint64, const RemoteMessage& message, bool waited) {
        onMessage(message, waited);
      },
      false);
}

Subscription PushQueue::receiveUntilAcknowledged(Caller caller, DeviceToken device,
                                                 NumberedCallback onMessage) {
  return addReceiver(std::move(caller), std::move(device), std::move(onMessage), true);
}

// Acknowledges everything up to and including the number, not just that one push: with 5 to 8
// queued, 7 deletes 5, 6 and 7 and leaves 8. A receiver should therefore have dealt with the
// earlier pushes first.
QCoro::Task<> PushQueue::acknowledge(Caller caller, DeviceToken device, qint64 number) {
  return asOwner(caller, device, [number](SqliteFile& db, const QString& token, const QString&) {
    db.prepare("DELETE FROM push_queue WHERE token = ?1 AND seq <= ?2")
        .bind(1, token)
        .bind(2, number)
        .run();
  });
}

// The callback is stored at once, the grant only after the worker has verified the caller; nothing
// is dispatched before that. The caller of this method is not told of a refusal: it is logged, and
// the callback is then never run.
Subscription PushQueue::addReceiver(Caller caller, DeviceToken device, NumberedCallback onMessage,
                                    bool untilAcknowledged) {
  const quint64 id = m_nextReceiver++;
  m_receivers.insert(id, std::move(onMessage));
  const qint64 now = clock().nowMicros();
  // Proven once, as a hosted service checks a connection when it opens; the token's owner is
  // checked at every take.
  m_worker->post([this, id, caller, device, now, untilAcknowledged](SqliteFile& db) {
    try {
      const QString uid = Accounts(db, {}).callerUid(caller, now);
      Shared::Grant grant{device.token, uid, sha256Hex(device.secret)};
      grant.untilAcknowledged = untilAcknowledged;
      m_shared->grants.insert(id, grant);
      // The database may not have changed since the last look, and the new receiver must still get
      // what is waiting.
      m_shared->dirty = true;
    } catch (const Error& e) {
      qWarning().noquote() << "Push receiving refused:" << e.code();
      return;
    }
    rewatch(db);
  });
  // Cancelling removes the callback at once, so a batch already on its way finds no receiver, and
  // the grant follows in a worker job. Once the queue is gone, cancelling does nothing.
  return Subscription([this, alive = std::weak_ptr<bool>(m_alive), id] {
    if (!alive.lock()) return;
    m_receivers.remove(id);
    m_worker->post([this, id](SqliteFile& db) {
      m_shared->grants.remove(id);
      rewatch(db);
    });
  });
}

}  // namespace mrv::backend
