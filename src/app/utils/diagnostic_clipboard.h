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

// The frame scheduler's two kinds of callbacks. `atNextFrameStart` also asks for a frame;
// `afterNextDrawnFrame` waits for one that is drawn anyway. The defaults use the app's window
// (the next turn of the event loop when there is none); tests put their own to draw frames by hand.
struct FrameCallbacks {
  std::function<void(std::function<void()>)> atNextFrameStart;
  std::function<void(std::function<void()>)> afterNextDrawnFrame;
};
FrameCallbacks setFrameCallbacks(FrameCallbacks callbacks);
void runAtNextFrameStart(std::function<void()> callback);
void runAfterNextDrawnFrame(std::function<void()> callback);

// Tries to land `text` on the clipboard: at once, then after 80 ms, then after 160 ms more,
// stopping at the first success. When all three fail it also tries once at the next frame and
// once 400 ms later, without waiting for them. Every failure is logged; the task never fails.
QCoro::Task<> writeDiagnosticToClipboardReliable(QString text);

}  // namespace mrv
