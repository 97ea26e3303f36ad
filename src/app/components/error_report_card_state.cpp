/*
 * Takes the failure shown on an error card, classifies it, and records and copies it for
 * diagnosis. Setting the error, or a change of the diagnostic context, works out anew whether it
 * is signed-out noise. The start step reads the error and stack trace as they are at that moment,
 * so both have to be set before it. Recording happens per card, while copying to the clipboard is
 * throttled through one memory that all cards share.
 */
#include "app/components/error_report_card_state.h"

#include <QDebug>
#include <QJSValue>
#include <optional>

#include "app/services/diagnostic_feedback.h"
#include "app/utils/crash_reports.h"
#include "app/utils/error_diagnostic_report.h"
#include "engine/async.h"
#include "engine/clock.h"

namespace mrv {
namespace {

struct LastReport {
  QString key;
  std::optional<qint64> atMicros;
};

LastReport& lastReport() {
  static LastReport memory;
  return memory;
}

CaughtError caughtFrom(const QVariant& value) {
  QVariant plain = value;
  // A script value is unwrapped first, since its null or undefined would otherwise not be seen as
  // an absent error by the next test.
  if (plain.metaType() == QMetaType::fromType<QJSValue>())
    plain = plain.value<QJSValue>().toVariant();
  if (!plain.isValid() || plain.isNull()) return CaughtError::absent();
  if (plain.metaType() == QMetaType::fromType<CaughtError>()) return plain.value<CaughtError>();
  return CaughtError::other(QString::fromLatin1(plain.typeName()), plain.toString());
}

// The arguments are taken by value because the coroutine can outlive the card. Every exception
// ends here in a debug line, so a failed copy does not become another reported error.
QCoro::Task<> copyDiagnosticsToClipboard(CaughtError error, std::optional<QString> stackTrace) {
  try {
    const QString report = buildErrorDiagnosticReport(error, stackTrace);
    co_await publishErrorReportDiagnosticsForUser(report);
  } catch (...) {
    qDebug().noquote() << "ErrorReportCard clipboard diagnostic: " +
                              describeException(std::current_exception()) + QLatin1Char('\n');
  }
}

}  // namespace

ErrorReportCardState::ErrorReportCardState(QObject* parent) : QObject(parent) {
  // A card drawn while nobody was signed in shows itself once a member signs in.
  m_contextChanges = diagnosticContextRevision().listen([this](quint64) { updateNoise(); });
  updateNoise();
}

ErrorReportCardState::~ErrorReportCardState() = default;

void ErrorReportCardState::setError(const QVariant& value) {
  m_value = value;
  m_error = caughtFrom(value);
  // Listeners to this signal still see the previous noise flag, which is updated just after it.
  emit errorChanged();
  updateNoise();
}

void ErrorReportCardState::setStackTrace(const QString& stackTrace) {
  if (m_stackTrace == stackTrace) return;
  m_stackTrace = stackTrace;
  emit errorChanged();
}

bool ErrorReportCardState::isSignedOutAccessNoise(const CaughtError& error) {
  // With a member signed in nothing counts as noise, whatever the error says. The text tests
  // further down are case-sensitive.
  if (diagnosticSignedInUid()) return false;
  if (errorLooksLikePermissionDenied(error)) return true;
  if (errorNeedsSignIn(error)) return true;
  const QString text = error.present ? error.text : QString();
  return text.contains(QLatin1String("unauthenticated")) ||
         text.contains(QLatin1String("user-token-expired"));
}

void ErrorReportCardState::updateNoise() {
  const bool noise = isSignedOutAccessNoise(m_error);
  if (noise == m_noise) return;
  m_noise = noise;
  emit noiseChanged();
}

void ErrorReportCardState::start() {
  if (m_started) return;
  // Set before the noise test, so a card suppressed as noise has used up its start: signing in
  // later reveals it, but another start records nothing.
  m_started = true;
  if (isSignedOutAccessNoise(m_error)) {
    qDebug().noquote() << "ErrorReportCard: suppress signed-out document store noise: " +
                              redactDiagnosticText(m_error.text);
    return;
  }
  recordNonFatalError(redactDiagnosticText(m_error.typeName + QStringLiteral(": ") + m_error.text),
                      redactDiagnosticText(m_stackTrace));
  scheduleDiagnosticClipboard();
}

void ErrorReportCardState::scheduleDiagnosticClipboard() {
  const QString key = m_error.text + QLatin1Char('|') + m_stackTrace;
  const qint64 now = clock().nowMicros();
  LastReport& last = lastReport();
  // A copy at 10.0 s blocks the same failure at 12.9 s but not at 13.0 s, and a blocked repeat
  // does not extend the window. Only the latest failure is remembered, so a different one in
  // between lets the first be copied again.
  if (last.atMicros && last.key == key && now - *last.atMicros < kRepeatWindowMicros) return;
  last.key = key;
  last.atMicros = now;
  const std::optional<QString> stack =
      m_stackTrace.isEmpty() ? std::nullopt : std::optional<QString>(m_stackTrace);
  spawn(copyDiagnosticsToClipboard(m_error, stack), QStringLiteral("ErrorReportCard"));
}

void ErrorReportCardState::forgetLastReport() {
  lastReport() = {};
}

}  // namespace mrv
