#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>

#include "engine/clock.h"

namespace mrv {

// The dock's sideways scroller: a row that starts scrolled to its end (offset 0 shows the right
// end), moves with the finger, and on release springs to a whole slot, one slot further when
// flung. Time comes from the app's clock, so a test can run the spring on the fake clock.
class SlotSnapScroller : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(qreal viewportWidth READ viewportWidth WRITE setViewportWidth NOTIFY geometryChanged)
  Q_PROPERTY(qreal contentWidth READ contentWidth WRITE setContentWidth NOTIFY geometryChanged)
  Q_PROPERTY(qreal offset READ offset NOTIFY offsetChanged)
  Q_PROPERTY(qreal maxOffset READ maxOffset NOTIFY geometryChanged)
  Q_PROPERTY(bool settling READ settling NOTIFY settlingChanged)

 public:
  static constexpr int kSlotsInView = 5;
  static constexpr double kFlingVelocity = 250;  // logical pixels per second
  static constexpr double kSpringMass = 1;
  static constexpr double kSpringStiffness = 260;
  static constexpr double kSpringDamping = 24;
  // Below these the spring has arrived.
  static constexpr double kDistanceTolerance = 0.5;
  static constexpr double kVelocityTolerance = 1;
  static constexpr Millis kFrame{16};

  using QObject::QObject;

  // The width of one slot: the bar shared by the visible slots, at most five in view.
  Q_INVOKABLE static double slotWidth(double available, int visibleCount);
  static double slotExtent(double viewportWidth) { return viewportWidth / kSlotsInView; }
  static double nearestSlot(double offset, double extent, double maxOffset);
  // Where a release at `velocity` (offset units per second) comes to rest.
  static double target(double offset, double velocity, double extent, double maxOffset);

  // The position and speed of the dock's spring `seconds` after a release.
  struct Spring {
    double start;
    double end;
    double velocity;
    double positionAt(double seconds) const;
    double velocityAt(double seconds) const;
  };

  qreal viewportWidth() const { return m_viewport; }
  void setViewportWidth(qreal width);
  qreal contentWidth() const { return m_content; }
  void setContentWidth(qreal width);
  qreal maxOffset() const;
  qreal offset() const { return m_offset; }
  bool settling() const { return m_timer.isActive(); }

  // A drag moves the row with the finger (positive towards the row's start) and stops a spring.
  Q_INVOKABLE void dragBy(qreal delta);
  Q_INVOKABLE void release(qreal velocity);

 signals:
  void geometryChanged();
  void offsetChanged();
  void settlingChanged();
  // The row came to rest on another slot than before.
  void slotSettled(int slot);

 private:
  void setOffset(qreal offset);
  void tick();

  qreal m_viewport = 0;
  qreal m_content = 0;
  qreal m_offset = 0;
  int m_lastSlot = 0;
  Spring m_spring{};
  qint64 m_springStartMicros = 0;
  Timer m_timer;
};

}  // namespace mrv
