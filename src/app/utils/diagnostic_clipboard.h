#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace mrv {

// Puts a text on the clipboard as plain text; throws when it could not. The default writes to
// QGuiApplication::clipboard(); tests put their own to make it fail.
using ClipboardWriter = std::function<void(const QString& text)>;
// Replaces the writer; an empty function restores the default. Returns the previous one.
ClipboardWriter setDiagnosticClipboardWriter(ClipboardWriter writer);

// Tries to land `text` on the clipboard: at once, then after 80 ms, then after 160 ms more,
// stopping at the first success. When all three fail it also tries once at the next frame and
// once 400 ms later, without waiting for them. Every failure is logged; the task never fails.
QCoro::Task<> writeDiagnosticToClipboardReliable(QString text);

}  // namespace mrv
