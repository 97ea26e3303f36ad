#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>

#include "app/models/activity.h"
#include "card_changes.h"

namespace mrv {

// The duration sheet: three wheels (days 0..99, hours 0..23, minutes in quarter hours). The
// numbers start as the duration's whole days, hours and minutes; a wheel that is turned sets its
// number, so a duration that is not a whole quarter keeps its minutes until that wheel moves.
// OK writes the composed duration; zero is refused.
class DurationPicker : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(int days READ days NOTIFY changed)
  Q_PROPERTY(int hours READ hours NOTIFY changed)
  Q_PROPERTY(int minutes READ minutes NOTIFY changed)
  Q_PROPERTY(int minutesWheel READ minutesWheel CONSTANT)

 public:
  static constexpr auto kZeroToast = "Duration cannot set to 0!";
  static constexpr auto kConflictToast = "durationConflict";  // a translation key

  explicit DurationPicker(qint64 initialSeconds, models::Activity record = {},
                          QObject* parent = nullptr);

  int days() const { return m_days; }
  int hours() const { return m_hours; }
  int minutes() const { return m_minutes; }
  // Where the minutes wheel starts: the quarter at or below the minutes.
  int minutesWheel() const { return m_minutes / 15; }

  Q_INVOKABLE void turnDays(int index);
  Q_INVOKABLE void turnHours(int index);
  Q_INVOKABLE void turnMinutes(int index);
  qint64 seconds() const;

  // OK: true when written (the sheet closes then).
  QCoro::Task<bool> confirm();
  Q_INVOKABLE void requestConfirm();
  void setConflictQuestion(card::ConflictQuestion ask) { m_ask = std::move(ask); }

 signals:
  void changed();
  void done();

 private:
  int m_days;
  int m_hours;
  int m_minutes;
  models::Activity m_record;
  card::ConflictQuestion m_ask;
};

}  // namespace mrv
