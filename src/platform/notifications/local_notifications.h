#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

#include "engine/subscription.h"

namespace mrv::platform::notifications {

// A button of a notification; `textInput` makes it the reply field where the desktop offers one.
struct NotificationAction {
  QString id;
  QString label;
  bool textInput = false;
  QString inputHint;
  friend bool operator==(const NotificationAction&, const NotificationAction&) = default;
};

// What the app asks the desktop to show. The id is the app's own: showing another notification
// with the same id replaces the first. `iconPath` is an absolute PNG path or empty.
struct LocalNotification {
  int id = 0;
  QString title;
  QString body;
  QString payload;
  QString iconPath;
  QList<NotificationAction> actions;
  // Status notifications stay until they are replaced or closed.
  bool resident = false;
  bool urgent = false;
};

// The member's answer to a notification: a plain click has an empty action id.
struct NotificationResponse {
  int id = 0;
  QString actionId;
  QString input;
  QString payload;
};

// The desktop's notification service as the app uses it: show, replace and remove notifications
// by the app's ids, and hear the member's answers.
class LocalNotifications {
 public:
  static constexpr const char* kInterfaceId = "marovine.local_notifications";
  virtual ~LocalNotifications() = default;

  virtual QCoro::Task<> show(LocalNotification notification) = 0;
  virtual QCoro::Task<> cancel(int id) = 0;
  virtual QCoro::Task<> cancelAll() = 0;
  [[nodiscard]] virtual Subscription onResponse(
      std::function<void(const NotificationResponse&)> listener) = 0;
};

}  // namespace mrv::platform::notifications
