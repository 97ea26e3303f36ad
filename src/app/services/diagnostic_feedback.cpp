/*
 * Writes a diagnostic report to the clipboard and then tells the user with a toast. Both public
 * entry points hand their report to one helper and differ only in the toast kind, which, together
 * with the device's locale, selects the text.
 */
#include "app/services/diagnostic_feedback.h"

#include "app/services/overlay/overlay_service.h"
#include "app/utils/diagnostic_clipboard.h"
#include "app/utils/frame_callbacks.h"

namespace mrv {
namespace {

QCoro::Task<> publish(QString report, DiagnosticToast kind) {
  co_await writeDiagnosticToClipboardReliable(std::move(report));
  const QString toast = diagnosticToastText(kind, QLocale::system());
  // The text is captured by value, since the coroutine's own variables may be gone by the time the
  // frame is drawn.
  runAfterNextDrawnFrame([toast] { OverlayService::instance().showToast(toast); });
}

}  // namespace

QString diagnosticToastText(DiagnosticToast kind, const QLocale& device) {
  const bool chinese = device.language() == QLocale::Chinese;
  switch (kind) {
    case DiagnosticToast::ErrorReport:
      return chinese ? QStringLiteral("错误诊断报告已尝试写入剪贴板，可粘贴发给开发者协助排查。")
                     : QStringLiteral(
                           "A diagnostic report was copied to the clipboard when possible. Paste "
                           "it to share with "
                           "support.");
    // Leaves the switch for the return below it, so a value outside the enum also gets a text.
    case DiagnosticToast::ImagePipeline:
      break;
  }
  return chinese ? QStringLiteral("选图/裁切失败，诊断报告已尝试写入剪贴板，请粘贴发给开发者")
                 : QStringLiteral(
                       "Image pick/crop failed. A diagnostic report was copied to the clipboard "
                       "when possible.");
}

QCoro::Task<> publishErrorReportDiagnosticsForUser(QString report) {
  return publish(std::move(report), DiagnosticToast::ErrorReport);
}

QCoro::Task<> publishDiagnosticsForUser(QString report) {
  return publish(std::move(report), DiagnosticToast::ImagePipeline);
}

}  // namespace mrv
