/*
 * Keeps one push token and its secret for a profile, registers the pair with the backend for the
 * current caller and routes incoming pushes to listeners. Token requests and topic changes go
 * through registered(), which runs one registration at a time, starts receiving and hands back the
 * caller and device to use. The working data sits in one shared State, which the receive callback
 * holds only weakly. Opened and initial messages come from the host and involve no backend call.
 */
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

// A token, or the secret that goes with it.
QString newRandomKey() {
  // generate() fills whole 32-bit words, so the byte count must stay a multiple of 4. 32 bytes
  // make 43 characters once the padding is left out.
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
  // The send time travels as text because many JSON readers take numbers as doubles, which are
  // exact for integers only up to 2^53.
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
  // Only the outer object is required: a missing or mistyped field reads as empty text, an empty
  // map or 0, and a data value that is not text becomes empty text.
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
  std::shared_ptr<CallerIdentity> identity;
  QString tokenFile;
  DeviceToken device;
  // The token was made known to the backend in this run, for this caller.
  std::optional<QString> registeredFor;
  std::optional<Completer<QString>> tokenInFlight;
  Subscription receiving;
  QString receivingAs;
  // Pushes that come before anyone listens go to the first listener.
  EventStream<RemoteMessage> foreground{EventStream<RemoteMessage>::Unheard::Keep};
  EventStream<RemoteMessage> opened{EventStream<RemoteMessage>::Unheard::Keep};
  EventStream<QString> refresh;
  BackgroundHandler background;
  std::optional<RemoteMessage> initial;

  // The file holds the token and the secret, a line each; one without a secret holds no token.
  void loadToken() {
    // A missing file or a blank line leaves the device empty, and registered() then makes a new
    // pair.
    QFile file(tokenFile);
    if (!file.open(QIODevice::ReadOnly)) return;
    const QStringList lines = QString::fromLatin1(file.readAll()).split(QLatin1Char('\n'));
    if (lines.size() < 2 || lines[0].trimmed().isEmpty() || lines[1].trimmed().isEmpty()) return;
    device = DeviceToken{lines[0].trimmed(), lines[1].trimmed()};
  }
  void storeToken() const {
    makeOwnerOnlyFolder(QFileInfo(tokenFile).absolutePath());
    // The new file is narrowed to the owner before the secret is written to it, and commit() puts
    // it in place of the old one only when the whole write succeeded.
    QSaveFile file(tokenFile);
    if (!file.open(QIODevice::WriteOnly) || !makeOwnerOnly(file) ||
        file.write((device.token + QLatin1Char('\n') + device.secret).toLatin1()) < 0 ||
        !file.commit()) {
      throw Error(errc::kUnavailable,
                  QStringLiteral("cannot keep the push token in %1").arg(tokenFile));
    }
  }
};

PushMessaging::PushMessaging(std::shared_ptr<PushBackend> backend,
                             std::shared_ptr<CallerIdentity> identity, QString profileDir)
    : m_state(std::make_shared<State>()) {
  m_state->backend = std::move(backend);
  m_state->identity = std::move(identity);
  m_state->tokenFile = QDir(profileDir).filePath(QString::fromLatin1(kTokenFileName));
  m_state->loadToken();
}

PushMessaging::~PushMessaging() = default;

// Does nothing without a token or while already receiving for the same uid. For another uid the
// old subscription is cancelled before the new one starts.
void PushMessaging::startReceiving(const std::shared_ptr<State>& state, const Caller& caller) {
  if (state->device.token.isEmpty()) return;
  if (state->receiving.isActive() && state->receivingAs == caller.uid) return;
  state->receiving.cancel();
  state->receivingAs = caller.uid;
  // State holds the subscription that this callback serves, so a strong pointer here could form a
  // cycle that keeps State alive.
  std::weak_ptr<State> weak = state;
  state->receiving = state->backend->receive(
      caller, state->device, [weak](const RemoteMessage& message, bool waited) {
        const auto state = weak.lock();
        if (!state) return;
        // The handler is looked up at delivery, so it must be set before receiving starts to get
        // the waiting pushes; without one they go to the foreground stream.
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
  auto registration = registered(m_state);
  const auto [caller, device] = co_await std::move(registration);
  co_return device.token;
}

QCoro::Task<std::pair<Caller, DeviceToken>> PushMessaging::registered(
    std::shared_ptr<State> state) {
  // One registration at a time; after one, the caller may be another than it was registered for.
  Caller caller;
  for (;;) {
    if (state->tokenInFlight) {
      const Completer<QString> inFlight = *state->tokenInFlight;
      co_await inFlight;
      continue;
    }
    caller = co_await state->identity->currentCaller();
    // The caller lookup may suspend, and another call can begin registering meanwhile. With two
    // first calls at once, both can pass the check above; the one that resumes first sets
    // tokenInFlight, the other sees it here, waits, and then finds its uid registered, so only one
    // token is made.
    if (state->tokenInFlight) continue;
    if (state->registeredFor == caller.uid) {
      startReceiving(state, caller);
      co_return std::pair(caller, state->device);
    }
    break;
  }
  Completer<QString> made;
  state->tokenInFlight = made;
  // A token kept from an earlier run is registered again: the backend file may be a new one.
  const bool fresh = state->device.token.isEmpty();
  const DeviceToken device = fresh ? DeviceToken{newRandomKey(), newRandomKey()} : state->device;
  try {
    auto registration = state->backend->registerToken(caller, device);
    co_await registration;
    // A new pair is kept only once the backend has accepted it. If storing it fails, the handler
    // below empties the device again and the next call makes another pair; a pair from an earlier
    // run stays and is tried again.
    if (fresh) {
      state->device = device;
      state->storeToken();
    }
  } catch (...) {
    if (fresh) state->device = {};
    state->tokenInFlight.reset();
    made.fail(std::current_exception());
    throw;
  }
  // The uid is recorded and tokenInFlight cleared before made completes, so a waiter that goes
  // round the loop finds the registration done and does not wait again.
  state->registeredFor = caller.uid;
  state->tokenInFlight.reset();
  startReceiving(state, caller);
  made.complete(device.token);
  // Registering a kept token again is no refresh, so listeners hear of new tokens only.
  if (fresh) state->refresh.tell(device.token);
  co_return std::pair(caller, device);
}

QCoro::Task<> PushMessaging::deleteToken() {
  const auto state = m_state;
  if (state->device.token.isEmpty()) co_return;
  // The local token goes before the first wait, so the device has none even when the backend call
  // fails; the copy still names what to unregister.
  const DeviceToken device = std::exchange(state->device, {});
  state->registeredFor.reset();
  state->receiving.cancel();
  QFile::remove(state->tokenFile);
  const Caller caller = co_await state->identity->currentCaller();
  auto unregistering = state->backend->unregisterToken(caller, device);
  co_await std::move(unregistering);
}

Subscription PushMessaging::onTokenRefresh(std::function<void(const QString&)> listener) {
  return m_state->refresh.listen(std::move(listener));
}

QCoro::Task<> PushMessaging::subscribeToTopic(QString topic) {
  checkTopic(topic);
  auto registration = registered(m_state);
  const auto [caller, device] = co_await std::move(registration);
  auto subscribing = m_state->backend->subscribe(caller, device, topic);
  co_await std::move(subscribing);
}

QCoro::Task<> PushMessaging::unsubscribeFromTopic(QString topic) {
  checkTopic(topic);
  auto registration = registered(m_state);
  const auto [caller, device] = co_await std::move(registration);
  auto unsubscribing = m_state->backend->unsubscribe(caller, device, topic);
  co_await std::move(unsubscribing);
}

Subscription PushMessaging::onMessage(MessageHandler handler) {
  Subscription subscription = m_state->foreground.listen(std::move(handler));
  // Pushes that waited for a token kept from an earlier run come as soon as the caller is known.
  spawn(
      [](std::weak_ptr<State> weak) -> QCoro::Task<> {
        // The weak pointer is a parameter because parameters are copied into the coroutine frame,
        // while captures would die with the temporary lambda. The identity is copied out so that
        // waiting for the caller does not keep State alive.
        std::shared_ptr<CallerIdentity> identity;
        if (const auto state = weak.lock()) identity = state->identity;
        if (!identity) co_return;
        const Caller caller = co_await identity->currentCaller();
        // With no token yet this does nothing: listening alone neither makes nor registers one.
        if (const auto state = weak.lock()) startReceiving(state, caller);
      }(m_state),
      QStringLiteral("push receiving"));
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
