#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QSizeF>
#include <QVariantMap>

class QFont;

namespace mrv {

// What the room's motion needs worked out in C++: the curves that rows come and go along, and the
// size of a bubble that is not laid out yet, so that a sent text can fly to where it will be.
class ChatSendMotion : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // The cubic Bézier curves of the room's motion, at progress 0..1.
  // Ease-out (0, 0, 0.58, 1).
  Q_INVOKABLE static double easeOut(double t);
  // Ease-out quintic (0.23, 1, 0.32, 1).
  Q_INVOKABLE static double easeOutQuint(double t);
  // Fast-out-slow-in (0.4, 0, 0.2, 1).
  Q_INVOKABLE static double fastOutSlowIn(double t);

  // How a row's bubble stands at one moment of its entrance or its exit, for the row to apply:
  // {opacity, dx, dy (offsets as shares of the bubble's own size), scale, originX, originY (the
  // point the scale is anchored at, as shares of the bubble's size)}; the exit also gives
  // {height}, the share of the row's height still shown (anchored at its top edge). `incoming`:
  // another member sent the row.
  // Entrance at `u`, the row's opening already eased (0 closed … 1 open): it fades in over the
  // first 55 %, comes from a little below and from its own side and grows from its bottom
  // corner on that side.
  Q_INVOKABLE static QVariantMap bubbleEntrance(double u, bool incoming);
  // Exit at `t`, running from 1 down to 0: it closes along fast-out-slow-in, stays opaque until
  // `t` falls below 0.65, drifts to its own side and shrinks towards the middle of that edge.
  Q_INVOKABLE static QVariantMap bubbleExit(double t, bool incoming);

  // The bubble of `text` on a screen `screenWidth` wide, in the theme's medium body style.
  Q_INVOKABLE static QSizeF estimateBubbleSize(const QString& text, double screenWidth);
  // The same in `font`: the text laid out left to right in at most 12 lines no wider than
  // clamp(0.75 × width − 32, 40, 400), plus the bubble's padding (16 by 12); the result is kept
  // within 48 … 0.75 × width across and 36 … 320 high.
  static QSizeF estimateBubbleSize(const QString& text, double screenWidth, const QFont& font);
};

}  // namespace mrv
