/*
 * Builds a plain-text error report: app and session facts come from a process-wide set of sources,
 * error facts from the CaughtError passed in. The accessors run their source through ask(), so one
 * that is absent or throws costs a single fact and not the report. Replacing the sources or
 * announcing a new member bumps a shared revision that listeners observe. Raw error text, backend
 * error and stack trace pass through the redaction, while the uid is masked.
 */
#include "app/utils/error_diagnostic_report.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>

#include "engine/clock.h"

namespace mrv {
namespace {

DiagnosticContext& context() {
  static DiagnosticContext current;
  return current;
}

std::optional<QString> ask(const std::function<std::optional<QString>()>& source) {
  if (!source) return std::nullopt;
  try {
    return source();
  } catch (...) {
    return std::nullopt;
  }
}

// The stack trace heading in buildErrorDiagnosticReport() spells this number out as text, so both
// have to change together.
constexpr int kStackLines = 24;

QString localTimestamp(qint64 micros) {
  const QDateTime local = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
  QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  // Three more digits follow the milliseconds only when they are not zero: 1'234'567 leaves 567
  // and ends in 01.234567, while 1'234'000 ends in 01.234.
  const int extraMicros = static_cast<int>(((micros % 1000) + 1000) % 1000);
  if (extraMicros != 0) text += QStringLiteral("%1").arg(extraMicros, 3, 10, QLatin1Char('0'));
  return text;
}

QString boolText(bool value) {
  return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

void setDiagnosticContext(DiagnosticContext replacement) {
  // The sources are swapped before the revision moves, so a listener that asks again on the change
  // gets the new answers.
  context() = std::move(replacement);
  notifySignedInChanged();
}

std::optional<QString> diagnosticAppVersion() {
  return ask(context().appVersion);
}
std::optional<QString> diagnosticProjectId() {
  return ask(context().projectId);
}
std::optional<QString> diagnosticSignedInUid() {
  return ask(context().signedInUid);
}

Observable<quint64>& diagnosticContextRevision() {
  static Observable<quint64> revision{0};
  return revision;
}

void notifySignedInChanged() {
  diagnosticContextRevision().set(diagnosticContextRevision().get() + 1);
}

QString maskUid(const QString& uid) {
  const QChar ellipsis(0x2026);
  // Up to eight characters, the first four and last four would show the whole uid, so only half is
  // kept: "abcdefgh" gives "abcd…", and a single character gives just the ellipsis.
  if (uid.size() <= 8) return uid.left(uid.size() / 2) + ellipsis;
  return uid.left(4) + ellipsis + uid.right(4);
}

QString redactDiagnosticText(const QString& text) {
  static const QRegularExpression urlTail(
      QStringLiteral(R"((\b[a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#"'<>]*)([?#][^\s"'<>]*))"));
  static const QRegularExpression bearer(QStringLiteral(R"(\b(Bearer)\s+[A-Za-z0-9._~+/=-]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression jwt(
      QStringLiteral(R"(\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]*)"));
  // The key and its separator, with any quotes, are captured and put back; the value ends at white
  // space, a quote, a comma, a semicolon or "&", so "api_key=abc&x=1" becomes
  // "api_key=<redacted>&x=1".
  static const QRegularExpression keyed(
      QStringLiteral(
          R"(\b([A-Za-z0-9_-]*(?:token|secret|password|api[_-]?key)[A-Za-z0-9_-]*)(["']?\s*[:=]\s*["']?)[^\s"',;&]+)"),
      QRegularExpression::CaseInsensitiveOption);
  QString out = text;
  out.replace(urlTail, QStringLiteral("\\1?<redacted>"));
  // Has to run before the keyed rule: in "token: Bearer abc" that rule would take "Bearer" for the
  // value, and "abc" would stay because nothing marks it as a bearer token any more.
  out.replace(bearer, QStringLiteral("\\1 <redacted>"));
  out.replace(jwt, QStringLiteral("<redacted>"));
  out.replace(keyed, QStringLiteral("\\1\\2<redacted>"));
  return out;
}

QString buildErrorDiagnosticReport(const CaughtError& error,
                                   const std::optional<QString>& stackTrace) {
  QStringList lines;
  lines << QStringLiteral("[MRVN error diagnostic] ") + localTimestamp(clock().nowMicros());
  lines << QStringLiteral("context: ErrorReportCard");
  const std::optional<QString> version = diagnosticAppVersion();
  lines << (version ? QStringLiteral("app: ") + *version
                    : QStringLiteral("app: (package info unavailable)"));
#ifdef QT_DEBUG
  const bool debug = true;
#else
  const bool debug = false;
#endif
  lines << QStringLiteral("platform: %1 debug=%2 web=false")
               .arg(QSysInfo::kernelType(), boolText(debug));
  const std::optional<QString> project = diagnosticProjectId();
  lines << QStringLiteral("backend: ") + project.value_or(QStringLiteral("(unavailable)"));
  const std::optional<QString> uid = diagnosticSignedInUid();
  lines << (uid ? QStringLiteral("authUid(masked): ") + maskUid(*uid)
                : QStringLiteral("auth: signed_out"));
  lines << QStringLiteral("userMessage: ") + userFacingMessage(error);
  lines << redactDiagnosticText(QStringLiteral("rawError: ") + error.typeName +
                                QStringLiteral(": ") + error.text);
  if (error.cloud) {
    // The three values go into one arg() call, which fills the places in a single pass: a "%1"
    // inside the backend's message is not taken for a placeholder.
    lines << redactDiagnosticText(
        QStringLiteral("backendError: service=%1 code=%2 message=%3")
            .arg(error.plugin, error.code, error.message.value_or(QString())));
  }
  if (stackTrace) {
    lines << QStringLiteral("stackTrace(first 24 lines):");
    // The lines are joined again before redaction because the patterns match across line feeds: a
    // key at the end of one line still finds its value on the next. A shorter trace is taken
    // whole.
    lines << redactDiagnosticText(
        stackTrace->split(QLatin1Char('\n')).mid(0, kStackLines).join(QLatin1Char('\n')));
  }
  if (errorLooksLikePermissionDenied(error)) {
    lines << QStringLiteral(
        "hint: permission-denied means the backend's access rules refused the request; if the UI "
        "showed data briefly then errored, the local cache was refreshed and the backend refused.");
    lines << QStringLiteral(
        "fix: check that the backend file runs under the rules this build ships "
        "(src/backend/access_rules.json) and that the member is signed in.");
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace mrv
