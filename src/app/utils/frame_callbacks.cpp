/*
 * Schedules one-shot work around the window's frames. Each entry point tries the installed
 * callback first, then the first visible Quick window, and without one falls back to a zero timer.
 */
#include "app/utils/frame_callbacks.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTimer>
#include <utility>

namespace mrv {
namespace {

FrameCallbacks& customFrames() {
  static FrameCallbacks callbacks;
  return callbacks;
}

QQuickWindow* appWindow() {
  // Under a plain QCoreApplication there are no windows to list, so the answer is null.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return nullptr;
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isVisible())
      return quick;
  }
  return nullptr;
}

}  // namespace

FrameCallbacks setFrameCallbacks(FrameCallbacks callbacks) {
  return std::exchange(customFrames(), std::move(callbacks));
}

void runAtNextFrameStart(std::function<void()> callback) {
  if (customFrames().atNextFrameStart) return customFrames().atNextFrameStart(std::move(callback));
  QQuickWindow* window = appWindow();
  if (!window) {
    QTimer::singleShot(0, std::move(callback));
    return;
  }
  // The window is also the context object, so a callback still waiting when the window is
  // destroyed is dropped.
  QObject::connect(window, &QQuickWindow::afterAnimating, window, std::move(callback),
                   Qt::SingleShotConnection);
  // An idle window draws nothing by itself, and without this request the callback could wait
  // indefinitely.
  window->update();
}

void runAfterNextDrawnFrame(std::function<void()> callback) {
  if (customFrames().afterNextDrawnFrame)
    return customFrames().afterNextDrawnFrame(std::move(callback));
  QQuickWindow* window = appWindow();
  if (!window) {
    QTimer::singleShot(0, std::move(callback));
    return;
  }
  // frameSwapped may come from the render thread: the callback runs on the window's thread.
  QObject::connect(
      window, &QQuickWindow::frameSwapped, window, std::move(callback),
      static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

}  // namespace mrv
