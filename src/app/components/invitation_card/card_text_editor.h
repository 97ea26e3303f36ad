#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>

#include "app/models/activity.h"

namespace mrv {

// The name and description sheets: one text field, written when the host presses OK. A name
// must not be blank; an empty description becomes the translated default text.
class CardTextEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString text READ text CONSTANT)
  Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
  Q_PROPERTY(int maxLength READ maxLength CONSTANT)
  Q_PROPERTY(QString error READ error NOTIFY errorChanged)

 public:
  enum class Field { name, description };
  static constexpr int kNameMaxLength = 20;
  static constexpr int kDescriptionMaxLength = 300;

  CardTextEditor(Field field, models::Activity record, QObject* parent = nullptr);

  QString title() const;
  QString text() const;
  QString placeholder() const;
  int maxLength() const;
  QString error() const { return m_error; }

  // OK: true when the text was written and the sheet may close.
  QCoro::Task<bool> submit(QString text);
  Q_INVOKABLE void requestSubmit(const QString& text);

 signals:
  void errorChanged();
  void done();

 private:
  Field m_field;
  models::Activity m_record;
  QString m_error;
};

}  // namespace mrv
