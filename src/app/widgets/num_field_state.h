#pragma once

#include <QtQml/qqmlregistration.h>
#include <QJSValue>
#include <QObject>
#include <QPointer>
#include <optional>

#include "engine/clock.h"

class QJSEngine;

namespace mrv {

// The state of `NumField`, the whole-number stepper: steps by one within minimum..maximum
// (a step that would leave them shows the bound's toast instead) and reports the value to the
// callback 500 ms after the last change. The start reports the initial value the same way, and a
// report still pending when the field goes is delivered all the same, so the last value chosen in
// a closing sheet reaches its controller.
class NumFieldState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Taken once, when the field starts; the field does not follow later changes of it.
  Q_PROPERTY(int initialValue MEMBER m_initialValue NOTIFY boundsChanged)
  Q_PROPERTY(int minimum MEMBER m_minimum NOTIFY boundsChanged)
  Q_PROPERTY(int maximum MEMBER m_maximum NOTIFY boundsChanged)
  Q_PROPERTY(int value READ value NOTIFY valueChanged)
  // Called with the value. It may run after the field is gone, when closures over the view's ids
  // no longer resolve: give it a method of the controller (`callback: logic.setLimit`).
  Q_PROPERTY(QJSValue callback READ callback WRITE setCallback NOTIFY callbackChanged)

 public:
  static constexpr Millis kReportDelay{500};

  explicit NumFieldState(QObject* parent = nullptr);
  ~NumFieldState() override;

  int value() const;
  QJSValue callback() const { return m_callback; }
  void setCallback(const QJSValue& callback) {
    m_callback = callback;
    emit callbackChanged();
  }
  Q_INVOKABLE void start();
  Q_INVOKABLE void increment();
  Q_INVOKABLE void decrement();

 signals:
  void boundsChanged();
  void valueChanged();
  void callbackChanged();
  // Every report, for C++ listeners, while the state lives.
  void reported(int value);

 private:
  void change(int value);
  void report(int value);

  int m_initialValue = 0;
  int m_minimum = 0;
  int m_maximum = 0;
  std::optional<int> m_value;  // set by start()
  QJSValue m_callback;
  Timer m_pending;  // the report of value(), while active
  qint64 m_pendingDueMicros = 0;
  bool m_started = false;
};

}  // namespace mrv
