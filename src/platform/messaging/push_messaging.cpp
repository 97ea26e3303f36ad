#include "platform/messaging/push_messaging.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSaveFile>

#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/event_stream.h"
#include "platform/owner_only_files.h"

namespace mrv::platform::messaging {
namespace {

constexpr auto kTokenFileName = "push_token";
constexpr int kTokenBytes = 32;

QString newToken() {
  QByteArray bytes(kTokenBytes, Qt::Uninitialized);
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

void checkTopic(const QString& topic) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9\\-_.~%]{1,900}$"));
  if (!pattern.match(topic).hasMatch()) {
    throw Error(errc::kInvalidArgument, QStringLiteral("unusable topic name \"%1\"").arg(topic));
  }
}

}  // namespace

QByteArray RemoteMessage::toJson() const {
  QJsonObject dataObject;
  for (auto it = data.cbegin(); it != data.cend(); ++it) dataObject.insert(it.key(), it.value());
  QJsonObject o{{QStringLiteral("message_id"), messageId},
                {QStringLiteral("data"), dataObject},
                {QStringLiteral("from"), from},
                {QStringLiteral("sent_us"), QString::number(sentTimeMicros)},
                {QStringLiteral("ttl"), ttlSeconds}};
  if (notification) {
    o.insert(QStringLiteral("notification"),
             QJsonObject{{QStringLiteral("title"), notification->title},
                         {QStringLiteral("body"), notification->body}});
  }
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

RemoteMessage RemoteMessage::fromJson(const QByteArray& json) {
  const QJsonDocument document = QJsonDocument::fromJson(json);
  if (!document.isObject())
    throw Error(errc::kInvalidArgument, QStringLiteral("not a push message"));
  const QJsonObject o = document.object();
  RemoteMessage m;
  m.messageId = o.value(QStringLiteral("message_id")).toString();
  const QJsonObject dataObject = o.value(QStringLiteral("data")).toObject();
  for (auto it = dataObject.begin(); it != dataObject.end(); ++it)
    m.data.insert(it.key(), it.value().toString());
  m.from = o.value(QStringLiteral("from")).toString();
  m.sentTimeMicros = o.value(QStringLiteral("sent_us")).toString().toLongLong();
  m.ttlSeconds = o.value(QStringLiteral("ttl")).toInt();
  if (o.contains(QStringLiteral("notification"))) {
    const QJsonObject n = o.value(QStringLiteral("notification")).toObject();
    m.notification = PushNotification{n.value(QStringLiteral("title")).toString(),
                                      n.value(QStringLiteral("body")).toString()};
  }
  return m;
}

struct PushMessaging::State {
  std::shared_ptr<PushBackend> backend;
  QString tokenFile;
  QString token;
  bool registered = false;  // the token was made known to the backend in this run
  std::optional<Completer<QString>> tokenInFlight;
  Subscription receiving;
  // Pushes that come before anyone listens go to the first listener.
  EventStream<RemoteMessage> foreground{EventStream<RemoteMessage>::Unheard::Keep};
  EventStream<RemoteMessage> opened{EventStream<RemoteMessage>::Unheard::Keep};
  EventStream<QString> refresh;
  BackgroundHandler background;
  std::optional<RemoteMessage> initial;

  void loadToken() {
    QFile file(tokenFile);
    if (file.open(QIODevice::ReadOnly)) token = QString::fromLatin1(file.readAll()).trimmed();
  }
  void storeToken() const {
    makeOwnerOnlyFolder(QFileInfo(tokenFile).absolutePath());
    QSaveFile file(tokenFile);
    if (!file.open(QIODevice::WriteOnly) || !makeOwnerOnly(file) ||
        file.write(token.toLatin1()) < 0 || !file.commit()) {
      throw Error(errc::kUnavailable,
                  QStringLiteral("cannot keep the push token in %1").arg(tokenFile));
    }
  }
};

PushMessaging::PushMessaging(std::shared_ptr<PushBackend> backend, QString profileDir)
    : m_state(std::make_shared<State>()) {
  m_state->backend = std::move(backend);
  m_state->tokenFile = QDir(profileDir).filePath(QString::fromLatin1(kTokenFileName));
  m_state->loadToken();
}

PushMessaging::~PushMessaging() = default;

void PushMessaging::startReceiving() {
  if (m_state->token.isEmpty() || m_state->receiving.isActive()) return;
  std::weak_ptr<State> weak = m_state;
  m_state->receiving =
      m_state->backend->receive(m_state->token, [weak](const RemoteMessage& message, bool waited) {
        const auto state = weak.lock();
        if (!state) return;
        if (waited && state->background) {
          spawn(state->background(message), QStringLiteral("background push handler"));
        } else {
          state->foreground.tell(message);
        }
      });
}

QCoro::Task<std::optional<QString>> PushMessaging::token() {
  try {
    auto made = getToken();
    co_return std::optional<QString>(co_await std::move(made));
  } catch (const Error& e) {
    qWarning().noquote() << "Push token unavailable:" << e.code();
    co_return std::nullopt;
  }
}

QCoro::Task<QString> PushMessaging::getToken() {
  const auto state = m_state;
  if (state->registered) {
    startReceiving();
    co_return QString(state->token);  // a copy: the task library moves from what it is given
  }
  if (state->tokenInFlight) co_return co_await *state->tokenInFlight;
  Completer<QString> made;
  state->tokenInFlight = made;
  // A token kept from an earlier run is registered again: the backend file may be a new one.
  const bool fresh = state->token.isEmpty();
  const QString token = fresh ? newToken() : state->token;
  try {
    auto registration = state->backend->registerToken(token);
    co_await registration;
    if (fresh) {
      state->token = token;
      state->storeToken();
    }
  } catch (...) {
    if (fresh) state->token.clear();
    state->tokenInFlight.reset();
    made.fail(std::current_exception());
    throw;
  }
  state->registered = true;
  state->tokenInFlight.reset();
  startReceiving();
  made.complete(token);
  if (fresh) state->refresh.tell(token);
  co_return QString(token);
}

QCoro::Task<> PushMessaging::deleteToken() {
  const auto state = m_state;
  if (state->token.isEmpty()) co_return;
  const QString token = std::exchange(state->token, {});
  state->registered = false;
  state->receiving.cancel();
  QFile::remove(state->tokenFile);
  co_await state->backend->unregisterToken(token);
}

Subscription PushMessaging::onTokenRefresh(std::function<void(const QString&)> listener) {
  return m_state->refresh.listen(std::move(listener));
}

QCoro::Task<> PushMessaging::subscribeToTopic(QString topic) {
  checkTopic(topic);
  const QString token = co_await getToken();
  co_await m_state->backend->subscribe(token, topic);
}

QCoro::Task<> PushMessaging::unsubscribeFromTopic(QString topic) {
  checkTopic(topic);
  const QString token = co_await getToken();
  co_await m_state->backend->unsubscribe(token, topic);
}

Subscription PushMessaging::onMessage(MessageHandler handler) {
  Subscription subscription = m_state->foreground.listen(std::move(handler));
  startReceiving();
  return subscription;
}

Subscription PushMessaging::onMessageOpenedApp(MessageHandler handler) {
  return m_state->opened.listen(std::move(handler));
}

QCoro::Task<std::optional<RemoteMessage>> PushMessaging::getInitialMessage() {
  co_return std::exchange(m_state->initial, std::nullopt);
}

void PushMessaging::setBackgroundMessageHandler(BackgroundHandler handler) {
  m_state->background = std::move(handler);
}

void PushMessaging::openedFromNotification(const RemoteMessage& message) {
  m_state->opened.tell(message);
}

void PushMessaging::setInitialMessage(RemoteMessage message) {
  m_state->initial = std::move(message);
}

}  // namespace mrv::platform::messaging
