#pragma once

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QString>

namespace mrv {

enum class DiagnosticToast { ErrorReport, ImagePipeline };

// The toast after a diagnostic copy: Chinese when the device's own language is Chinese, English
// otherwise, whatever language the app shows (support reads these texts).
QString diagnosticToastText(DiagnosticToast kind, const QLocale& device);

// Writes the report with writeDiagnosticToClipboardReliable, then, after the next drawn frame,
// shows the card's toast. Never fails.
QCoro::Task<> publishErrorReportDiagnosticsForUser(QString report);
// The same with the image pipeline's toast; the photo chain calls it with its own report.
QCoro::Task<> publishDiagnosticsForUser(QString report);

}  // namespace mrv
