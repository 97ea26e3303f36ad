/*
 * Writes a text to the clipboard with several tries spread over time, through either a replaceable
 * writer or the system clipboard. Every try goes through tryWrite, which turns an exception into a
 * log line and a false result. The three awaited tries decide whether the two late ones are
 * scheduled at all.
 */
#include "app/utils/diagnostic_clipboard.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QTimer>
#include <array>

#include "app/utils/frame_callbacks.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"

namespace mrv {
namespace {

ClipboardWriter& customWriter() {
  // Created on first use and returned by reference, so the setter and write() share the same slot.
  static ClipboardWriter writer;
  return writer;
}

void writeWithSystem(const QString& text) {
  // The clipboard belongs to the GUI application. Under a plain QCoreApplication the cast gives
  // null, and the write fails with an error instead of touching the clipboard.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QClipboard* clipboard = app ? QGuiApplication::clipboard() : nullptr;
  if (!clipboard) throw Error(errc::kUnavailable, QStringLiteral("no clipboard"));
  clipboard->setText(text, QClipboard::Clipboard);
}

void write(const QString& text) {
  if (const ClipboardWriter& writer = customWriter()) {
    writer(text);
  } else {
    writeWithSystem(text);
  }
}

// A try that logs its failure under `label`; true when the text landed.
bool tryWrite(const QString& text, const QString& label) {
  try {
    write(text);
    return true;
  } catch (...) {
    qDebug().noquote() << QStringLiteral("writeDiagnosticToClipboardReliable %1: %2\n")
                              .arg(label, describeException(std::current_exception()));
    return false;
  }
}

// The text is a copy held by the task, which runs on after the function that spawned it has
// finished.
QCoro::Task<> tryLater(QString text) {
  co_await clock().sleep(Millis(400));
  tryWrite(text, QStringLiteral("delayed400"));
}

}  // namespace

ClipboardWriter setDiagnosticClipboardWriter(ClipboardWriter writer) {
  return std::exchange(customWriter(), std::move(writer));
}

QCoro::Task<> writeDiagnosticToClipboardReliable(QString text) {
  static constexpr std::array<Millis, 3> kWaits{Millis(0), Millis(80), Millis(160)};
  for (int attempt = 0; attempt < static_cast<int>(kWaits.size()); ++attempt) {
    // The first wait is 0 and skips the sleep, so the first try runs without suspending. The
    // others come about 80 and 240 ms after it.
    if (kWaits[attempt].count() > 0) co_await clock().sleep(kWaits[attempt]);
    if (tryWrite(text, QStringLiteral("sync#%1").arg(attempt))) co_return;
  }
  // Some desktops refuse the clipboard until the window has drawn again: two late tries, not
  // awaited, that run even when an earlier one lands.
  try {
    // The zero timer moves the write out of the frame callback to a later turn of the event loop.
    // Both lambdas copy the text, as this coroutine may be gone by then.
    runAtNextFrameStart(
        [text] { QTimer::singleShot(0, [text] { tryWrite(text, QStringLiteral("postFrame")); }); });
  } catch (...) {
    qDebug().noquote() << QStringLiteral("writeDiagnosticToClipboardReliable scheduleFrame: %1")
                              .arg(describeException(std::current_exception()));
  }
  // Its 400 ms count from here, so this try comes about 640 ms after the first.
  spawn(tryLater(text), QStringLiteral("writeDiagnosticToClipboardReliable"));
}

}  // namespace mrv
