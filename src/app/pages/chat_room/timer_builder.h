#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QQmlParserStatus>

#include "engine/clock.h"

namespace mrv {

// Counts whole ticks from the moment it is complete, once per `interval`, and ends at `limit`:
// the timer stops and `finished` is emitted once with the elapsed time. Going away before the
// limit ends it without `finished`. The recording row shows the elapsed time with it and stops a
// recording by its `finished`.
class TimerBuilder : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
  Q_PROPERTY(int limit READ limit WRITE setLimit NOTIFY limitChanged)
  Q_PROPERTY(int elapsed READ elapsed NOTIFY elapsedChanged)
  // The elapsed time as "mm:ss".
  Q_PROPERTY(QString text READ text NOTIFY elapsedChanged)

 public:
  explicit TimerBuilder(QObject* parent = nullptr);

  int interval() const { return m_interval; }
  void setInterval(int ms);
  int limit() const { return m_limit; }
  void setLimit(int ms);
  // Milliseconds: the ticks so far times the interval.
  int elapsed() const { return m_ticks * m_interval; }
  QString text() const;

  void classBegin() override {}
  void componentComplete() override { start(); }
  // Starts counting (componentComplete does it for a ticker made by QML).
  void start();

 signals:
  void intervalChanged();
  void limitChanged();
  void elapsedChanged();
  void finished(int elapsed);

 private:
  void tick();

  int m_interval = 1'000;
  int m_limit = 60'000;
  int m_ticks = 0;
  Timer m_timer;
};

}  // namespace mrv
