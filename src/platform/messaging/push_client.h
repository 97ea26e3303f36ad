#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

#include "engine/subscription.h"

namespace mrv::platform {

// What the member service needs of the push-messaging client: this device's token, its
// renewals, and the topics the device listens to. The push-messaging plug-in implements it.
class PushClient {
 public:
  static constexpr const char* kInterfaceId = "marovine.push_client";

  virtual ~PushClient() = default;

  // None when the device has no token (yet).
  virtual QCoro::Task<std::optional<QString>> token() = 0;
  [[nodiscard]] virtual Subscription onTokenRefresh(
      std::function<void(const QString&)> listener) = 0;
  virtual QCoro::Task<> subscribeToTopic(QString topic) = 0;
  virtual QCoro::Task<> unsubscribeFromTopic(QString topic) = 0;
  // Invalidates this device's token; the next token() gives a new one.
  virtual QCoro::Task<> deleteToken() = 0;
};

}  // namespace mrv::platform
