#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <optional>

#include "app/models/activity.h"

namespace mrv {

// The maximum-participants sheet: the number stepper (NumField) between the number of
// participants and 20, starting at the stored maximum (10 when none). The stepper reports its
// value, the starting one too; a value is written with `invisible` (full or not) only when it
// differs from what is stored, so opening the sheet and closing it writes nothing: neither the
// default nor an undoing of the host's own hiding.
class MaxParticipantsEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(int initialValue READ initialValue CONSTANT)
  Q_PROPERTY(int lowest READ lowest CONSTANT)
  Q_PROPERTY(int highest READ highest CONSTANT)

 public:
  static constexpr int kDefault = 10;
  static constexpr int kHighest = 20;

  explicit MaxParticipantsEditor(models::Activity record, QObject* parent = nullptr);

  int initialValue() const;
  int lowest() const;
  int highest() const { return kHighest; }

  // The stepper's report.
  Q_INVOKABLE void report(int value);

 private:
  models::Activity m_record;
  int m_shown;  // what the stepper showed last; only a change from it is written
};

}  // namespace mrv
