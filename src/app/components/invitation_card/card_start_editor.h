#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDate>
#include <QObject>
#include <QVariantMap>

#include "app/models/activity.h"
#include "card_changes.h"

namespace mrv {

// The start date and start time editors. A new start that lies in the past is refused by both;
// one that overlaps the host's other published activities goes through the conflict check first.
// Weekly activities offer only their (local) weekdays.
class CardStartEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(QVariantMap firstDate READ firstDate CONSTANT)
  Q_PROPERTY(QVariantMap lastDate READ lastDate CONSTANT)
  Q_PROPERTY(QVariantMap initialDate READ initialDate CONSTANT)
  Q_PROPERTY(int hour READ hour CONSTANT)
  Q_PROPERTY(int minute READ minute CONSTANT)

 public:
  static constexpr auto kPastStartToast = "Starting time cannot be before now!";
  // Translation keys of the toasts of a start that overlaps another invitation.
  static constexpr auto kDateConflictToast = "startDateConflict";
  static constexpr auto kTimeConflictToast = "startTimeConflict";

  explicit CardStartEditor(models::Activity record, QObject* parent = nullptr);

  QVariantMap firstDate() const;
  QVariantMap lastDate() const;
  QVariantMap initialDate() const;
  int hour() const;
  int minute() const;

  // Whether the date picker offers `day`.
  Q_INVOKABLE bool selectable(int year, int month, int day) const;
  bool selectable(const QDate& day) const;
  QDate initialQDate() const;

  // The picked date at the start's time of day; true when written.
  QCoro::Task<bool> applyDate(QDate date);
  // The start's day at the picked time; true when written.
  QCoro::Task<bool> applyTime(int hour, int minute);
  Q_INVOKABLE void requestDate(const QVariant& picked);
  Q_INVOKABLE void requestTime(int hour, int minute);

  // Answers the weekly-overlap question in place of the dialog (tests).
  void setConflictQuestion(card::ConflictQuestion ask) { m_ask = std::move(ask); }

 signals:
  void done();

 private:
  QDateTime localStart() const;
  QCoro::Task<bool> write(platform::store::DateTime start, const char* conflictToast,
                          const char* noticePrefix, const char* noticeSuffix);

  models::Activity m_record;
  card::ConflictQuestion m_ask;
};

}  // namespace mrv
