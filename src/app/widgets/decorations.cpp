#include "app/widgets/decorations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJSEngine>
#include <QQuickWindow>

namespace mrv {

Decorations& Decorations::instance() {
  static auto* decorations = new Decorations;  // lives as long as the application's windows
  return *decorations;
}

Decorations* Decorations::create(QQmlEngine*, QJSEngine*) {
  Decorations* decorations = &instance();
  QJSEngine::setObjectOwnership(decorations, QJSEngine::CppOwnership);
  return decorations;
}

Decorations::Decorations() {
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(app, &QGuiApplication::focusWindowChanged, this, &Decorations::follow);
    follow(QGuiApplication::focusWindow());
  }
}

void Decorations::follow(QWindow* focused) {
  // The decorations are drawn in a Qt Quick window: while another window has the focus (another
  // program's, or none) that window is watched on, inactive.
  auto* window = qobject_cast<QQuickWindow*>(focused);
  if (!window || m_window == window) {
    update();
    return;
  }
  if (m_window) {
    m_window->removeEventFilter(this);
    disconnect(m_window, nullptr, this, nullptr);
  }
  m_window = window;
  // Exposure has no signal of its own: a window that another covers whole, or whose desktop
  // unmapped it, is told by an expose event.
  window->installEventFilter(this);
  connect(window, &QWindow::visibilityChanged, this, &Decorations::update);
  connect(window, &QWindow::activeChanged, this, &Decorations::update);
  connect(window, &QObject::destroyed, this, &Decorations::update);
  update();
}

bool Decorations::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::Expose) update();
  return QObject::eventFilter(watched, event);
}

void Decorations::update() {
  const QWindow::Visibility visibility = m_window ? m_window->visibility() : QWindow::Hidden;
  const bool mayRun = m_window && m_window->isActive() && m_window->isExposed() &&
                      visibility != QWindow::Hidden && visibility != QWindow::Minimized;
  if (mayRun == m_mayRun) return;
  m_mayRun = mayRun;
  emit mayRunChanged();
}

}  // namespace mrv
