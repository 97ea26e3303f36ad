#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>

class QJSEngine;
class QQmlEngine;
class QWindow;

namespace mrv {

// Whether decorative motion (breathing texts and backgrounds, pulses, mascots, spinners) may run:
// only while the app's (Qt Quick) window is the active one, shown, not minimised and exposed. An
// animation that runs in a window nobody looks at still wakes the process for every frame, so every
// such animation binds its `running` to `Decorations.mayRun` and its own visibility.
class Decorations : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool mayRun READ mayRun NOTIFY mayRunChanged)

 public:
  static Decorations& instance();
  static Decorations* create(QQmlEngine* engine, QJSEngine* script);

  bool mayRun() const { return m_mayRun; }

 signals:
  void mayRunChanged();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Decorations();
  void follow(QWindow* focused);
  void update();

  // The Qt Quick window that had the focus last.
  QPointer<QWindow> m_window;
  bool m_mayRun = false;
};

}  // namespace mrv
