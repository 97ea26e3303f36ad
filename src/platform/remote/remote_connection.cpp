#include "platform/remote/remote_connection.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QWebSocket>
#include <future>
#include <optional>

#include "engine/async.h"
#include "engine/error.h"
#include "platform/caller_identity.h"
#include "platform/owner_only_files.h"
#include "platform/remote/wire.h"

namespace mrv::platform::remote {

namespace {

Error unavailable(const QString& why) {
  return Error(QLatin1String(errc::kUnavailable), why);
}

QString idText(qint64 id) {
  return QString::number(id);
}

// How long a blocked thread waits for an answer before it gives up.
constexpr auto kBlockingWait = std::chrono::seconds(60);

constexpr int kQueueFormat = 1;

bool isUnauthenticated(const Error& e) {
  return e.code() == QLatin1String(errc::kUnauthenticated);
}

// The size of `message` as the server would read it, when that is past the server's limit: such a
// message would get the connection closed, and a commit sent again after every reconnect, ahead of
// everything made later.
std::optional<qint64> pastMessageLimit(const QJsonObject& message) {
  constexpr qint64 kIdRoom = 32;  // the "id" the message gets when it goes out
  const qint64 size = toFrame(message).size();
  if (size + kIdRoom > kMaxMessageBytes) return size;
  return std::nullopt;
}

// A name beside `path` for a copy of it nobody reads again: kept for whoever looks.
QString asidePath(const QString& path, const QString& why) {
  return path + QLatin1Char('.') + why + QLatin1Char('-') +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

}  // namespace

struct RemoteConnection::Pending {
  QJsonObject message;
  Kind kind;
  Completer<QJsonValue> done;
  // The member who made it, when known: a commit goes out only as that member.
  std::optional<QString> owner = std::nullopt;
  QString token = {};     // the ID token the connection carried when it went out
  bool retried = false;   // sent again behind a fresh token already
  bool restored = false;  // kept by an earlier run: nobody here waits for its answer
};

struct RemoteConnection::Stream {
  bool push = false;
  QJsonObject message;
  std::function<void(const QJsonObject&)> onEvent;
  QString token = {};    // the ID token the connection carried when it was last asked for
  bool retried = false;  // asked for again behind a fresh token, and not heard from since
};

struct RemoteConnection::Refused {
  // Either a request, or the id of a listen (or push receiver) and the event that ended it.
  std::shared_ptr<Pending> request;
  qint64 stream = 0;
  QJsonObject event;
  QString token;  // what it went out with
  Error error;
};

RemoteConnection::RemoteConnection(Options options)
    : m_options(std::move(options)), m_socket(new QWebSocket(QString(), {}, this)) {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  if (!m_options.trusted.isEmpty()) tls.addCaCertificates(m_options.trusted);
  m_socket->setSslConfiguration(tls);
  // Each message in one frame: Qt's WebSockets refuse a message whose frames split a character
  // (1007, "Invalid UTF-8"), so a large commit of text in CJK or emoji would close the connection
  // each time it is sent.
  m_socket->setOutgoingFrameSize(quint64(kMaxMessageBytes));
  connect(m_socket, &QWebSocket::connected, this, &RemoteConnection::onConnected);
  connect(m_socket, &QWebSocket::disconnected, this, &RemoteConnection::onDisconnected);
  connect(m_socket, &QWebSocket::textMessageReceived, this, &RemoteConnection::onText);
  connect(m_socket, &QWebSocket::sslErrors, this, &RemoteConnection::onSslErrors);
  connect(m_socket, &QWebSocket::bytesWritten, this, [this] {
    if (m_pingUnanswered && !m_pingLeftAt) m_pingLeftAt = clock().nowMillis();
  });
  restoreKept();
  connectNow();
}

RemoteConnection::~RemoteConnection() {
  *m_alive = false;
  // What has not been answered stays in the file for the next start.
  if (m_keepScheduled) writeKept();
  m_socket->disconnect(this);
  m_socket->abort();
  const auto gone = unavailable(QStringLiteral("the connection to the server was closed"));
  for (const auto& p : std::as_const(m_waiting)) p->done.fail(gone);
  for (const auto& p : std::as_const(m_sent)) p->done.fail(gone);
  for (const auto& waiting : std::as_const(m_afterRefresh))
    if (waiting.request) waiting.request->done.fail(gone);
}

QString RemoteConnection::newCommitId() {
  return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

void RemoteConnection::setState(State state) {
  if (m_state == state) return;
  m_state = state;
  emit stateChanged();
}

Subscription RemoteConnection::watchLinkState(std::function<void(State)> onChange) {
  const QMetaObject::Connection connection =
      connect(this, &RemoteConnection::stateChanged, this,
              [this, onChange = std::move(onChange)] { onChange(m_state); });
  return Subscription([connection] { QObject::disconnect(connection); });
}

void RemoteConnection::connectNow() {
  setState(m_attempts == 0 ? State::Connecting : State::Offline);
  m_socket->open(m_options.url);
}

void RemoteConnection::onConnected() {
  m_retry.cancel();
  // The server counts each connection's messages afresh.
  m_sendRate.restart();
  m_sendBytes.restart();
  // A server may take the connection and close it at once (it is full): the connection counts as
  // made once the server answers, so until then the app shows no "online" and the waits between
  // attempts keep growing.
  sendFrame(
      {{QStringLiteral("id"), idText(m_nextId++)}, {QStringLiteral("op"), QStringLiteral("ping")}});
}

void RemoteConnection::onAccepted() {
  m_accepted = true;
  m_refusal.clear();
  m_stable = clock().singleShot(kStableAfter, [this] { m_attempts = 0; });
  m_grace.cancel();
  m_sentToken.reset();
  setState(State::Online);
  m_ping = clock().periodic(kPingEvery, [this] { pingOrGiveUp(); });
  // Account requests need no token, and the token may wait on one of them.
  for (qsizetype i = 0; i < m_waiting.size();) {
    if (m_waiting[i]->kind != Kind::Account) {
      ++i;
      continue;
    }
    const auto p = m_waiting.takeAt(i);
    const qint64 id = m_nextId++;
    m_sent.insert(id, p);
    QJsonObject message = p->message;
    message.insert(QStringLiteral("id"), idText(id));
    sendFrame(message);
  }
  spawn(pump(), QStringLiteral("remote requests"));
}

void RemoteConnection::onSslErrors(const QList<QSslError>& errors) {
  QStringList reasons;
  for (const QSslError& error : errors) reasons.append(error.errorString());
  m_refusal = QStringLiteral("the server's certificate is refused (%1)").arg(reasons.join(u"; "));
}

void RemoteConnection::pingOrGiveUp() {
  if (!m_pingUnanswered) {
    m_pingUnanswered = true;
    m_pingLeftAt.reset();
    sendFrame({{QStringLiteral("id"), idText(m_nextId++)},
               {QStringLiteral("op"), QStringLiteral("ping")}});
    return;
  }
  if (m_pingLeftAt && clock().nowMillis() - *m_pingLeftAt >= kSilenceBound.count()) {
    qWarning().noquote() << "remote: the server has not answered for"
                         << kSilenceBound.count() / 1000 << "s; connecting again";
    // As any lost connection: what waits goes out again after the reconnect.
    m_socket->abort();
  }
}

void RemoteConnection::onDisconnected() {
  m_accepted = false;
  m_ping.cancel();
  m_pingUnanswered = false;
  m_pingLeftAt.reset();
  m_tokenRetry.cancel();
  m_stable.cancel();
  // Frames not sent yet: what they asked for waits below and goes out again after the reconnect.
  m_outbox.clear();
  m_pace.cancel();
  m_pacing = false;
  m_sentToken.reset();
  // What was sent and may be sent again waits, in its order, before what was not sent yet.
  QList<std::shared_ptr<Pending>> again;
  const auto lost = unavailable(QStringLiteral("the connection to the server was lost"));
  for (const auto& p : std::as_const(m_sent)) {
    if (p->kind == Kind::Commit || p->kind == Kind::Read)
      again.append(p);
    else
      p->done.fail(lost);
  }
  m_sent.clear();
  m_waiting = again + m_waiting;
  setState(State::Offline);
  const qint64 wait =
      std::min<qint64>(kLongestRetry.count(), kFirstRetry.count() << std::min(m_attempts, 10));
  ++m_attempts;
  // Jitter, so that the clients of a server that restarts do not all come back at one moment.
  const qint64 jitter = QRandomGenerator::global()->bounded(wait / 4 + 1);
  m_retry = clock().singleShot(Millis(wait + jitter), [this] { connectNow(); });
  if (!m_grace.isActive())
    m_grace = clock().singleShot(kOfflineGrace, [this] { failWaiting(true); });
}

void RemoteConnection::failWaiting(bool onlyReads) {
  const auto offline = unavailable(QStringLiteral("the server cannot be reached"));
  QList<std::shared_ptr<Pending>> keep;
  for (const auto& p : std::as_const(m_waiting)) {
    if (onlyReads && p->kind == Kind::Commit)
      keep.append(p);
    else
      p->done.fail(offline);
  }
  m_waiting = keep;
}

void RemoteConnection::sendFrame(const QJsonObject& message) {
  m_outbox.append(toFrame(message));
  flushOutbox();
}

void RemoteConnection::flushOutbox() {
  while (!m_outbox.isEmpty() && m_sendRate.has() &&
         m_sendBytes.has(double(m_outbox.first().size()))) {
    const QByteArray frame = m_outbox.takeFirst();
    m_sendRate.take();
    m_sendBytes.take(double(frame.size()));
    m_socket->sendTextMessage(QString::fromUtf8(frame));
  }
  if (m_outbox.isEmpty() || m_pacing) return;
  // Waits for a few frames' worth at once rather than waking for each.
  constexpr Millis kLeastWait{50};
  const Millis wait =
      std::max(m_sendRate.untilNext(), m_sendBytes.untilNext(double(m_outbox.first().size())));
  m_pacing = true;
  m_pace = clock().singleShot(std::max(wait, kLeastWait), [this] {
    m_pacing = false;
    flushOutbox();
  });
}

QCoro::Task<QJsonValue> RemoteConnection::request(QJsonObject message, Kind kind) {
  if (const std::optional<qint64> size = pastMessageLimit(message))
    throw Error(QLatin1String(errc::kInvalidArgument),
                QStringLiteral("the request is %1 bytes, more than the %2 the server takes at once")
                    .arg(*size)
                    .arg(kMaxMessageBytes));
  auto p = std::make_shared<Pending>(Pending{std::move(message), kind, {}});
  const bool graceOver = m_state == State::Offline && !m_grace.isActive();
  if (graceOver && kind != Kind::Commit)
    throw unavailable(QStringLiteral("the server cannot be reached"));
  if (kind == Kind::Commit) {
    if (m_options.identity) p->owner = m_options.identity->knownUid();
    keepCommit(p);
  }
  if (kind == Kind::Account && m_state == State::Online) {
    const qint64 id = m_nextId++;
    m_sent.insert(id, p);
    QJsonObject out = p->message;
    out.insert(QStringLiteral("id"), idText(id));
    sendFrame(out);
  } else {
    m_waiting.append(p);
    if (m_state == State::Online) spawn(pump(), QStringLiteral("remote requests"));
  }
  co_return co_await p->done;
}

void RemoteConnection::post(QJsonObject message) {
  if (m_state != State::Online || !m_sentToken) return;
  message.insert(QStringLiteral("id"), idText(m_nextId++));
  sendFrame(message);
}

QCoro::Task<> RemoteConnection::pump() {
  if (m_pumping) {
    m_pumpAgain = true;
    co_return;
  }
  m_pumping = true;
  const auto alive = m_alive;
  do {
    m_pumpAgain = false;
    while (*alive && m_state == State::Online && !m_tokenRetry.isActive() &&
           (!m_waiting.isEmpty() || !m_sentToken || !m_unsentStreams.isEmpty())) {
      QString token;
      QString uid;
      if (m_options.identity) {
        const std::optional<QString> member = m_options.identity->knownUid();
        std::optional<Error> failed;
        try {
          QCoro::Task<Caller> caller = m_options.identity->currentCaller();
          const Caller now = co_await std::move(caller);
          token = now.idToken;
          uid = now.uid;
        } catch (const Error& e) {
          failed = e;
        }
        if (!*alive) break;
        if (failed) {
          tokenFailed(*failed, member);
          break;
        }
        m_tokenAttempts = 0;
      }
      if (!*alive || m_state != State::Online) break;
      if (m_sentToken != token) {
        // The server ends every live query and push receiver when the member changes: they are
        // asked for again, now for the member the token proves.
        m_sentToken = token;
        sendFrame({{QStringLiteral("id"), idText(m_nextId++)},
                   {QStringLiteral("op"), QStringLiteral("auth")},
                   {QStringLiteral("idToken"), token}});
        m_unsentStreams = m_streams.keys();
      }
      // What waits goes out before the listens: a commit sent again after a reconnect (its answer
      // was lost, and the server may have applied it already) then comes before every listen's
      // first state, which names it as this connection's newest commit, so the app never lays it
      // over a state that already holds it.
      // A commit of another member (made before a sign-out, or kept by an earlier run) waits for
      // that member: it never goes out under another's name.
      const auto next = std::find_if(m_waiting.begin(), m_waiting.end(), [&uid](const auto& p) {
        return !p->owner || *p->owner == uid;
      });
      if (next == m_waiting.end()) {
        for (const qint64 id : std::exchange(m_unsentStreams, {}))
          if (const auto stream = m_streams.value(id)) sendStream(id, *stream);
        break;
      }
      const auto p = *next;
      m_waiting.erase(next);
      p->token = token;
      const qint64 id = m_nextId++;
      m_sent.insert(id, p);
      QJsonObject out = p->message;
      out.insert(QStringLiteral("id"), idText(id));
      sendFrame(out);
    }
  } while (*alive && m_pumpAgain && !m_tokenRetry.isActive());
  if (*alive) m_pumping = false;
}

void RemoteConnection::tokenFailed(const Error& failed, const std::optional<QString>& member) {
  const std::optional<QString> now = m_options.identity->knownUid();
  if (now && now->isEmpty()) {
    // The sign-in has ended: what the member asked for fails as the fetch did; what waits for
    // someone else goes on waiting.
    QList<std::shared_ptr<Pending>> keep;
    for (const auto& p : std::exchange(m_waiting, {})) {
      if (p->owner && member && *p->owner != *member) {
        keep.append(p);
        continue;
      }
      forgetCommit(p);
      p->done.fail(failed);
    }
    m_waiting = keep;
  }
  // Otherwise there is no proof of the member for now (the account service is out of reach):
  // what waits keeps waiting rather than going out as a signed-out visitor, whom the rules would
  // refuse. Either way the token is asked for again later, not at once.
  const qint64 wait =
      std::min<qint64>(kLongestRetry.count(), kFirstRetry.count() << std::min(m_tokenAttempts, 10));
  ++m_tokenAttempts;
  m_tokenRetry = clock().singleShot(Millis(wait), [this] {
    if (m_state == State::Online) spawn(pump(), QStringLiteral("remote requests"));
  });
}

void RemoteConnection::sendStream(qint64 id, Stream& stream) {
  stream.token = m_sentToken.value_or(QString());
  QJsonObject out = stream.message;
  out.insert(QStringLiteral("id"), idText(id));
  out.insert(QStringLiteral("op"),
             stream.push ? QStringLiteral("push.receive") : QStringLiteral("listen"));
  out.insert(stream.push ? QStringLiteral("receiver") : QStringLiteral("listen"), idText(id));
  sendFrame(out);
}

Subscription RemoteConnection::listen(QJsonObject message,
                                      std::function<void(const QJsonObject&)> onEvent) {
  return addStream(false, std::move(message), std::move(onEvent));
}

Subscription RemoteConnection::receivePushes(QJsonObject message,
                                             std::function<void(const QJsonObject&)> onEvent) {
  return addStream(true, std::move(message), std::move(onEvent));
}

Subscription RemoteConnection::addStream(bool push, QJsonObject message,
                                         std::function<void(const QJsonObject&)> onEvent) {
  // A stream's id is also the id of the request that starts it: an answer with an error ends it.
  const qint64 id = m_nextId++;
  auto stream = std::make_shared<Stream>(Stream{push, std::move(message), std::move(onEvent)});
  m_streams.insert(id, stream);
  // Through the pump, so it goes out as the member the identity names now, as the embedded
  // backend judges a new listen.
  m_unsentStreams.append(id);
  if (m_state == State::Online) spawn(pump(), QStringLiteral("remote requests"));
  return Subscription([this, alive = std::weak_ptr<bool>(m_alive), id, push] {
    const auto still = alive.lock();
    if (!still || !*still || !m_streams.remove(id)) return;
    if (m_state == State::Online && m_sentToken)
      sendFrame(
          {{QStringLiteral("id"), idText(m_nextId++)},
           {QStringLiteral("op"), push ? QStringLiteral("push.stop") : QStringLiteral("unlisten")},
           {push ? QStringLiteral("receiver") : QStringLiteral("listen"), idText(id)}});
  });
}

void RemoteConnection::onText(const QString& text) {
  m_pingUnanswered = false;  // the server is there
  if (!m_accepted) onAccepted();
  QJsonObject message;
  qint64 id = 0;
  try {
    message = fromFrame(text.toUtf8());
    if (message.contains(QStringLiteral("event"))) {
      const QString key = message.contains(QStringLiteral("receiver")) ? QStringLiteral("receiver")
                                                                       : QStringLiteral("listen");
      const qint64 streamId = integerField(message, key.toLatin1().constData());
      if (const auto stream = m_streams.value(streamId)) {
        if (message.value(QStringLiteral("event")).toString() == QLatin1String("listenError")) {
          streamRefused(streamId, stream, message);
          return;
        }
        stream->retried = false;  // it stands: a later refusal is another expiry
        stream->onEvent(message);
      }
      return;
    }
    id = integerField(message, "id");
  } catch (const Error&) {
    // A server that speaks nonsense is dropped; the reconnect starts afresh.
    m_socket->abort();
    return;
  }
  if (const auto p = m_sent.take(id)) {
    if (message.contains(QStringLiteral("error"))) {
      const Error refused = decodeError(message.value(QStringLiteral("error")));
      if (isUnauthenticated(refused) && p->kind != Kind::Account && !p->retried &&
          m_options.identity) {
        p->retried = true;
        retryWithFreshToken({p, 0, {}, p->token, refused});
        return;
      }
      forgetCommit(p);
      if (p->restored)
        qWarning().noquote() << "remote: the server refused a commit kept from an earlier run:"
                             << refused.code() << refused.message();
      p->done.fail(refused);
    } else {
      forgetCommit(p);
      p->done.complete(message.value(QStringLiteral("result")));
    }
    return;
  }
  if (message.contains(QStringLiteral("error"))) {
    if (const auto stream = m_streams.value(id)) {
      streamRefused(id, stream,
                    {{QStringLiteral("event"), QStringLiteral("listenError")},
                     {QStringLiteral("error"), message.value(QStringLiteral("error"))}});
    }
  }
}

void RemoteConnection::streamRefused(qint64 id, const std::shared_ptr<Stream>& stream,
                                     const QJsonObject& event) {
  Error refused(QLatin1String(errc::kInternal), QStringLiteral("a malformed error"));
  try {
    refused = decodeError(event.value(QStringLiteral("error")));
  } catch (const Error&) {
  }
  // The server ended it: it is asked for again, with the changes it missed, behind a fresh token.
  if (isUnauthenticated(refused) && !stream->retried && m_options.identity) {
    stream->retried = true;
    retryWithFreshToken({nullptr, id, event, stream->token, refused});
    return;
  }
  m_streams.remove(id);
  stream->onEvent(event);
}

void RemoteConnection::retryWithFreshToken(Refused refused) {
  // One refresh at a time, and none for a token already replaced: the account service keeps one
  // ID token per session, so a second refresh would void the token the first one made.
  if (!m_refreshing && m_sentToken && *m_sentToken != refused.token) {
    if (refused.request) {
      m_waiting = QList{refused.request} + m_waiting;
    } else if (!m_unsentStreams.contains(refused.stream)) {
      m_unsentStreams.append(refused.stream);
    }
    spawn(pump(), QStringLiteral("remote requests"));
    return;
  }
  m_afterRefresh.append(std::move(refused));
  if (!m_refreshing) spawn(refreshToken(), QStringLiteral("remote token refresh"));
}

QCoro::Task<> RemoteConnection::refreshToken() {
  m_refreshing = true;
  const auto alive = m_alive;
  QString fresh;
  std::optional<Error> failed;
  try {
    QCoro::Task<Caller> caller = m_options.identity->refreshedCaller();
    fresh = (co_await std::move(caller)).idToken;
  } catch (const Error& e) {
    failed = e;
  }
  if (!*alive) co_return;
  m_refreshing = false;
  QList<std::shared_ptr<Pending>> again;
  const auto waited = std::exchange(m_afterRefresh, {});
  for (const Refused& r : waited) {
    // A refresh cut off with the connection is no answer: the request goes out again after the
    // reconnect, with whatever token there is then.
    const bool cutOff = failed && failed->code() == QLatin1String(errc::kUnavailable);
    if (cutOff || (!failed && !fresh.isEmpty() && fresh != r.token)) {
      if (r.request)
        again.append(r.request);
      else if (m_streams.contains(r.stream) && !m_unsentStreams.contains(r.stream))
        m_unsentStreams.append(r.stream);
      continue;
    }
    // Nothing new to prove the member with: the sign-in has ended (the account service has
    // signed the member out) or there is nobody to refresh for.
    if (r.request) {
      forgetCommit(r.request);
      r.request->done.fail(r.error);
    } else if (const auto stream = m_streams.take(r.stream)) {
      stream->onEvent(r.event);
    }
  }
  m_waiting = again + m_waiting;
  if (m_state == State::Online) spawn(pump(), QStringLiteral("remote requests"));
}

void RemoteConnection::keepCommit(const std::shared_ptr<Pending>& p) {
  if (m_options.queueFile.isEmpty()) return;
  m_kept.append(p);
  // At once: the app may end before the next turn of the event loop, and a quitting app does not
  // wait for the connection to go (commits under way hold it).
  writeKept();
}

void RemoteConnection::forgetCommit(const std::shared_ptr<Pending>& p) {
  // Later, once for a run of answers: a commit still in the file when the app ends is only sent
  // again, and the server answers it without applying it twice.
  if (m_kept.removeOne(p)) scheduleKeep();
}

void RemoteConnection::scheduleKeep() {
  if (m_keepScheduled) return;
  m_keepScheduled = true;
  QTimer::singleShot(0, this, [this] {
    if (m_keepScheduled) writeKept();
  });
}

void RemoteConnection::writeKept() {
  m_keepScheduled = false;
  const QString& path = m_options.queueFile;
  if (m_kept.isEmpty()) {
    QFile::remove(path);
    return;
  }
  QJsonArray commits;
  for (const auto& p : std::as_const(m_kept)) {
    QJsonObject entry{{QStringLiteral("commit"), p->message}};
    if (p->owner) entry.insert(QStringLiteral("owner"), *p->owner);
    commits.append(entry);
  }
  const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("format"), kQueueFormat},
                                                     {QStringLiteral("commits"), commits}})
                               .toJson(QJsonDocument::Compact);
  // The member's own writes: readable by the member's account only, and never half written.
  makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !makeOwnerOnly(file) ||
      file.write(bytes) != bytes.size() || !file.commit())
    qWarning().noquote() << "remote: cannot keep the waiting commits in" << path << ":"
                         << file.errorString();
}

void RemoteConnection::restoreKept() {
  const QString& path = m_options.queueFile;
  QFile file(path);
  if (path.isEmpty() || !file.exists()) return;
  QList<std::shared_ptr<Pending>> restored;
  QStringList tooLarge;  // the ids of the commits no server would take
  QString damage;
  if (!file.open(QIODevice::ReadOnly)) {
    damage = file.errorString();
  } else {
    QJsonParseError parsed;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &parsed).object();
    file.close();
    try {
      if (parsed.error != QJsonParseError::NoError) throw Error(QString(), parsed.errorString());
      if (root.value(QStringLiteral("format")).toInt() != kQueueFormat ||
          !root.value(QStringLiteral("commits")).isArray())
        throw Error(QString(), QStringLiteral("not a queue of commits"));
      for (const auto& item : root.value(QStringLiteral("commits")).toArray()) {
        const QJsonObject entry = item.toObject();
        const QJsonObject commit = objectField(entry, "commit");
        // Checked as the server checks what it is sent: the file is outside input.
        if (textField(commit, "op") != QLatin1String("commit") ||
            textField(commit, "commitId").isEmpty())
          throw Error(QString(), QStringLiteral("an entry is no commit"));
        decodeWrites(commit.value(QStringLiteral("writes")));
        // Kept by an earlier build that sent whatever size it was given.
        if (pastMessageLimit(commit)) {
          tooLarge.append(textField(commit, "commitId"));
          continue;
        }
        auto p = std::make_shared<Pending>(Pending{commit, Kind::Commit, {}});
        if (entry.contains(QStringLiteral("owner"))) p->owner = textField(entry, "owner");
        p->restored = true;
        restored.append(p);
      }
    } catch (const Error& e) {
      damage = e.message();
    }
  }
  if (damage.isEmpty()) {
    m_kept = restored;
    m_waiting = restored;
    if (tooLarge.isEmpty()) return;
    // The rest go out; the file as it was stays beside the queue, so the writes of the commits
    // left out are still there for whoever looks.
    const QString aside = asidePath(path, QStringLiteral("too-large"));
    const bool copied = QFile::copy(path, aside);
    writeKept();
    reportError(
        std::make_exception_ptr(Error(
            QLatin1String(errc::kDataLoss),
            QStringLiteral("%1 commits kept for the server in %2 (%3) are larger than the %4 bytes "
                           "it takes at once, and are not sent; %5")
                .arg(tooLarge.size())
                .arg(path, tooLarge.join(QStringLiteral(", ")))
                .arg(kMaxMessageBytes)
                .arg(copied ? QStringLiteral("the file as it was is in %1").arg(aside)
                            : QStringLiteral("could not keep a copy of the file")))),
        QStringLiteral("remote commits"));
    return;
  }
  // Not sent, and not dropped either: the writes it holds stay beside it for whoever looks.
  const QString aside = asidePath(path, QStringLiteral("corrupt"));
  const bool moved = QFile::rename(path, aside);
  reportError(std::make_exception_ptr(Error(
                  QLatin1String(errc::kDataLoss),
                  QStringLiteral("the commits kept for the server in %1 cannot be read (%2); %3")
                      .arg(path, damage,
                           moved ? QStringLiteral("moved them to %1").arg(aside)
                                 : QStringLiteral("could not move them aside")))),
              QStringLiteral("remote commits"));
}

QJsonValue RemoteConnection::requestBlocking(const QJsonObject& message) {
  if (QThread::currentThread() == thread())
    throw unavailable(QStringLiteral("a blocking request on the connection's own thread"));
  auto answer = std::make_shared<std::promise<QJsonValue>>();
  std::future<QJsonValue> result = answer->get_future();
  QMetaObject::invokeMethod(
      this,
      [this, message, answer] {
        spawn([](RemoteConnection* self, QJsonObject message,
                 std::shared_ptr<std::promise<QJsonValue>> answer) -> QCoro::Task<> {
          try {
            QCoro::Task<QJsonValue> reply = self->request(std::move(message), Kind::Read);
            answer->set_value(co_await std::move(reply));
          } catch (...) {
            answer->set_exception(std::current_exception());
          }
        }(this, message, answer));
      },
      Qt::QueuedConnection);
  if (result.wait_for(kBlockingWait) != std::future_status::ready)
    throw unavailable(QStringLiteral("the server did not answer"));
  return result.get();
}

}  // namespace mrv::platform::remote
