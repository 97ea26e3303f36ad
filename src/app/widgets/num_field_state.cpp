/*
 * Keeps a stepper's number and turns a run of quick changes into one delayed report. start(),
 * increment() and decrement() lead to change(), which stores the value, tells the view at once and
 * sets a timer in place of the previous one. If the object goes first, its destructor moves the
 * report to a static map that keeps the timer alive.
 */
#include "app/widgets/num_field_state.h"

#include <QtQml/qqml.h>
#include <QDebug>
#include <QJSEngine>
#include <map>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"

namespace mrv {
namespace {

// Reports that outlived their field, by id; each removes itself when it has run.
std::map<quint64, Timer>& orphanReports() {
  static std::map<quint64, Timer> reports;
  return reports;
}

void deliver(const QPointer<QJSEngine>& engine, QJSValue callback, int value) {
  if (!engine || !callback.isCallable()) return;
  const QJSValue result = callback.call({QJSValue(value)});
  if (result.isError()) qWarning().noquote() << "NumField callback:" << result.toString();
}

}  // namespace

NumFieldState::NumFieldState(QObject* parent) : QObject(parent) {}

NumFieldState::~NumFieldState() {
  if (!m_pending.isActive()) return;
  static quint64 nextId = 1;
  const quint64 id = nextId++;
  const qint64 remainingMicros = std::max<qint64>(0, m_pendingDueMicros - clock().nowMicros());
  QPointer<QJSEngine> engine(qjsEngine(this));
  // Rounded up so that the report is not early: 1200 µs left become (1200 + 999) / 1000 = 2 ms,
  // and an overdue report becomes 0.
  orphanReports()[id] = clock().singleShot(Millis((remainingMicros + 999) / 1000),
                                           [id, engine, callback = m_callback, value = value()] {
                                             // Uses captured copies alone, since the object is
                                             // gone by now. Erasing comes last, as it destroys the
                                             // Timer that is being run.
                                             deliver(engine, callback, value);
                                             orphanReports().erase(id);
                                           });
}

int NumFieldState::value() const {
  return m_value.value_or(m_initialValue);
}

void NumFieldState::start() {
  if (m_started) return;
  m_started = true;
  // The view's bindings set the initial value after they first read the value: take it now.
  m_value = m_initialValue;
  emit valueChanged();
  // The value is equal by now, so this emits no second valueChanged but still schedules the
  // report.
  change(*m_value);
}

void NumFieldState::increment() {
  const int current = value();
  // At a maximum of 5, stepping from 5 finds 5 < 6 and returns without touching a pending report.
  if (m_maximum < current + 1) {
    OverlayService::instance().showToast(
        mrv::tr(QStringLiteral("maximumValueTemplate"), {QString::number(m_maximum)}));
    return;
  }
  change(std::min(current + 1, m_maximum));
}

void NumFieldState::decrement() {
  const int current = value();
  if (current - 1 < m_minimum) {
    OverlayService::instance().showToast(
        mrv::tr(QStringLiteral("minimumValueTemplate"), {QString::number(m_minimum)}));
    return;
  }
  change(std::max(current - 1, m_minimum));
}

void NumFieldState::change(int next) {
  const bool changed = value() != next;
  m_value = next;
  if (changed) emit valueChanged();
  m_pendingDueMicros = clock().nowMicros() + std::chrono::microseconds(kReportDelay).count();
  m_pending = clock().singleShot(kReportDelay, [this, next] { report(next); });
}

void NumFieldState::report(int reportedValue) {
  emit reported(reportedValue);
  deliver(QPointer<QJSEngine>(qjsEngine(this)), m_callback, reportedValue);
}

}  // namespace mrv
