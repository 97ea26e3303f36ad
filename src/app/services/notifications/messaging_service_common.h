#pragma once

// What the files of the messaging service share (messaging_service.cpp shows notifications,
// messaging_service_answers.cpp handles the member's taps and answers, and
// messaging_service_outgoing.cpp sends pushes to other members).

#include <QDebug>
#include <QString>
#include <exception>

#include "app/services/notifications/push_routing.h"
#include "engine/error.h"

namespace mrv::messaging {

// Status notifications of the actions: error, success, sending.
enum StatusKind { kErrorStatus = 0, kSuccessStatus = 1, kSendingStatus = 2 };

inline void log(const QString& line) {
  qDebug().noquote() << line;
}

inline QString describeCurrent() {
  return describeException(std::current_exception());
}

inline QString text(const push::PushData& data, const char* key) {
  return data.value(QString::fromLatin1(key));
}

inline QString trimmedText(const push::PushData& data, const char* key) {
  return text(data, key).trimmed();
}

}  // namespace mrv::messaging
