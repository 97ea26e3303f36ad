#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "app/utils/user_facing_error.h"
#include "engine/observable.h"

namespace mrv {

// What a diagnostic report says about the app and its session. Each source answers nothing when
// it cannot tell; the services behind them (package information, the backend's project, the
// signed-in account) install their sources when they start.
struct DiagnosticContext {
  std::function<std::optional<QString>()> appVersion;  // "1.4.0+27"
  std::function<std::optional<QString>()> projectId;
  std::function<std::optional<QString>()> signedInUid;  // nothing when nobody is signed in
};

// Replaces the sources; a missing function answers nothing. Tells live error cards to test again
// whether their failure is signed-out noise.
void setDiagnosticContext(DiagnosticContext context);
std::optional<QString> diagnosticAppVersion();
std::optional<QString> diagnosticProjectId();
std::optional<QString> diagnosticSignedInUid();
// Tells live error cards that the signed-in member changed. Bumps the revision.
void notifySignedInChanged();
// Changes with every setDiagnosticContext() and notifySignedInChanged(); error cards listen to it.
Observable<quint64>& diagnosticContextRevision();

// The first half of the uid and an ellipsis for short uids, else the first and last four
// characters around an ellipsis: the full uid never lands in a report.
QString maskUid(const QString& uid);

// Report texts go to the clipboard and from there to chats and e-mails: bearer tokens, JWTs,
// "…token=…"-style values and the query strings and fragments of URLs are replaced by
// "<redacted>".
QString redactDiagnosticText(const QString& text);

// The card's plain-text report, one line per fact, each ended by a line feed.
QString buildErrorDiagnosticReport(const CaughtError& error,
                                   const std::optional<QString>& stackTrace);

}  // namespace mrv
