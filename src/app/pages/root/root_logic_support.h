#pragma once

#include <QDebug>
#include <QString>
#include <exception>

#include "engine/error.h"

// What the root controller's files share.
namespace mrv::root_detail {

inline QString describeCurrent() {
  return describeException(std::current_exception());
}

inline void log(const QString& line) {
  qDebug().noquote() << line;
}

}  // namespace mrv::root_detail
