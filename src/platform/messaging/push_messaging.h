#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/observable.h"
#include "engine/subscription.h"
#include "platform/caller_identity.h"
#include "platform/messaging/push_client.h"

namespace mrv::platform::messaging {

// The visible part of a push, when the sender gave one.
struct PushNotification {
  QString title;
  QString body;
  friend bool operator==(const PushNotification&, const PushNotification&) = default;
};

// One push as the app receives it: its id, the flat data map of texts and the optional
// notification part.
struct RemoteMessage {
  QString messageId;
  QMap<QString, QString> data;
  std::optional<PushNotification> notification;
  QString from;  // the token or "/topics/" + topic it was addressed to
  qint64 sentTimeMicros = 0;
  int ttlSeconds = 0;

  QByteArray toJson() const;
  // Throws Error "invalid-argument" for text that is not a message.
  static RemoteMessage fromJson(const QByteArray& json);
  friend bool operator==(const RemoteMessage&, const RemoteMessage&) = default;
};

// A device's push token and the secret that proves the device registered it. The token is handed
// to whoever sends pushes; the secret never leaves the device but to the push backend.
struct DeviceToken {
  QString token;
  QString secret;
};

// The delivery side of push messaging: the embedded backend, or later a hosted service. Every
// operation names its caller (the signed-in member and its ID token, or nobody); the backend
// verifies it. A token belongs to the device that registered it and to the member signed in there
// at its latest registration: only they subscribe it, unregister it or receive its pushes; anyone
// else is refused with "permission-denied" (receiving: gets nothing).
class PushBackend {
 public:
  // `waited`: the push was kept for the token before this receiver started.
  using MessageCallback = std::function<void(const RemoteMessage& message, bool waited)>;

  virtual ~PushBackend() = default;
  // Makes the token known so pushes addressed to it are kept for it, and binds it to the caller.
  // When the member signed in on the device changed, what the previous one had (topics, waiting
  // pushes) is dropped.
  virtual QCoro::Task<> registerToken(Caller caller, DeviceToken device) = 0;
  // Forgets the token, its topics and the pushes waiting for it.
  virtual QCoro::Task<> unregisterToken(Caller caller, DeviceToken device) = 0;
  virtual QCoro::Task<> subscribe(Caller caller, DeviceToken device, QString topic) = 0;
  virtual QCoro::Task<> unsubscribe(Caller caller, DeviceToken device, QString topic) = 0;
  // Hands every push for the token to `onMessage` once, on the calling thread, as it arrives, while
  // the token stays the caller's and the device's. Pushes that were waiting before the call come
  // first.
  virtual Subscription receive(Caller caller, DeviceToken device, MessageCallback onMessage) = 0;
};

// Push messaging of one profile: its device token and secret (kept in the profile folder),
// topics, and the streams of pushes, all as the caller that `identity` names. The token is
// registered again, and receiving starts again, whenever the caller has changed since. Pushes
// that arrive while the app runs go to the foreground stream; pushes that waited while no instance
// of the profile ran go to the background handler when one is set.
class PushMessaging final : public PushClient {
 public:
  static constexpr const char* kInterfaceId = "marovine.push_messaging";

  using MessageHandler = std::function<void(const RemoteMessage&)>;
  using BackgroundHandler = std::function<QCoro::Task<>(RemoteMessage)>;

  PushMessaging(std::shared_ptr<PushBackend> backend, std::shared_ptr<CallerIdentity> identity,
                QString profileDir);
  ~PushMessaging() override;

  // The device token, made and registered on first use. Fails with "unavailable" when the backend
  // cannot be reached.
  QCoro::Task<QString> getToken();
  // Drops the token; the next getToken() makes a new one and tells the refresh stream.
  QCoro::Task<> deleteToken() override;
  [[nodiscard]] Subscription onTokenRefresh(std::function<void(const QString&)> listener) override;
  // The member service's view of the token: none when the backend cannot be reached.
  QCoro::Task<std::optional<QString>> token() override;

  // Topic names: letters, digits and "-_.~%", at most 900 characters; others fail with
  // "invalid-argument".
  QCoro::Task<> subscribeToTopic(QString topic) override;
  QCoro::Task<> unsubscribeFromTopic(QString topic) override;

  [[nodiscard]] Subscription onMessage(MessageHandler handler);
  [[nodiscard]] Subscription onMessageOpenedApp(MessageHandler handler);
  // The push whose notification started the app, once; nothing afterwards or when none did.
  QCoro::Task<std::optional<RemoteMessage>> getInitialMessage();
  void setBackgroundMessageHandler(BackgroundHandler handler);

  // For the host: the member opened a push's notification (while running, or to start the app).
  void openedFromNotification(const RemoteMessage& message);
  void setInitialMessage(RemoteMessage message);

 private:
  struct State;
  // Registers the token for the current caller when it was not yet, or for another caller.
  static QCoro::Task<std::pair<Caller, DeviceToken>> registered(std::shared_ptr<State> state);
  // Receives as `caller`, unless receiving as it already.
  static void startReceiving(const std::shared_ptr<State>& state, const Caller& caller);

  std::shared_ptr<State> m_state;
};

}  // namespace mrv::platform::messaging
