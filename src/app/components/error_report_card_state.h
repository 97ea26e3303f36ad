#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>

#include "app/utils/user_facing_error.h"
#include "engine/subscription.h"

namespace mrv {

// The state of `ErrorReportCard`: classifies the failure, tells whether it is signed-out noise
// and, once per card, records it and copies a diagnostic report (at most once per 3 seconds for
// the same failure across all cards).
class ErrorReportCardState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // A CaughtError (what controllers expose), a text (a failure known only by its text), or
  // null/undefined for an absent error.
  Q_PROPERTY(QVariant error READ errorValue WRITE setError NOTIFY errorChanged)
  // Empty when there is none.
  Q_PROPERTY(QString stackTrace READ stackTrace WRITE setStackTrace NOTIFY errorChanged)
  Q_PROPERTY(QString messageKey READ messageKey NOTIFY errorChanged)
  Q_PROPERTY(bool noise READ isNoise NOTIFY noiseChanged)

 public:
  static constexpr qint64 kRepeatWindowMicros = 3'000'000;

  explicit ErrorReportCardState(QObject* parent = nullptr);
  ~ErrorReportCardState() override;

  QVariant errorValue() const { return m_value; }
  void setError(const QVariant& value);
  const CaughtError& error() const { return m_error; }
  QString stackTrace() const { return m_stackTrace; }
  void setStackTrace(const QString& stackTrace);
  QString messageKey() const { return userFacingMessageKey(m_error); }
  bool isNoise() const { return m_noise; }

  // A failure is noise when nobody is signed in and it is a permission or sign-in error.
  static bool isSignedOutAccessNoise(const CaughtError& error);
  // The card's start: runs once; later calls do nothing.
  Q_INVOKABLE void start();

  // The process-wide memory of the last copied report, for tests.
  static void forgetLastReport();

 signals:
  void errorChanged();
  void noiseChanged();

 private:
  void updateNoise();
  void scheduleDiagnosticClipboard();

  QVariant m_value;
  CaughtError m_error;
  QString m_stackTrace;
  bool m_noise = false;
  bool m_started = false;
  Subscription m_contextChanges;
};

}  // namespace mrv

Q_DECLARE_METATYPE(mrv::CaughtError)
