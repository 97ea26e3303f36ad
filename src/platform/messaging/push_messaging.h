#pragma once

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "engine/observable.h"
#include "engine/subscription.h"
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

// The delivery side of push messaging: the embedded backend, or later a hosted service.
class PushBackend {
 public:
  // `waited`: the push was kept for the token before this receiver started.
  using MessageCallback = std::function<void(const RemoteMessage& message, bool waited)>;

  virtual ~PushBackend() = default;
  // Makes `token` known so pushes addressed to it are kept for it.
  virtual QCoro::Task<> registerToken(QString token) = 0;
  // Forgets the token, its topics and the pushes waiting for it.
  virtual QCoro::Task<> unregisterToken(QString token) = 0;
  virtual QCoro::Task<> subscribe(QString token, QString topic) = 0;
  virtual QCoro::Task<> unsubscribe(QString token, QString topic) = 0;
  // Hands every push for `token` to `onMessage` once, on the calling thread, as it arrives.
  // Pushes that were waiting before the call come first.
  virtual Subscription receive(QString token, MessageCallback onMessage) = 0;
};

// Push messaging of one profile: its device token (kept in the profile folder), topics, and the
// streams of pushes. Pushes that arrive while the app runs go to the foreground stream; pushes
// that waited while no instance of the profile ran go to the background handler when one is set.
class PushMessaging final : public PushClient {
 public:
  static constexpr const char* kInterfaceId = "marovine.push_messaging";

  using MessageHandler = std::function<void(const RemoteMessage&)>;
  using BackgroundHandler = std::function<QCoro::Task<>(RemoteMessage)>;

  PushMessaging(std::shared_ptr<PushBackend> backend, QString profileDir);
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
  void startReceiving();

  std::shared_ptr<State> m_state;
};

}  // namespace mrv::platform::messaging
