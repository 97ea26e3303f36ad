#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QQuickItem>
#include <cstdlib>
#include <optional>

#include "support/qml_harness.h"

namespace mrv::test {

// Where a text item drew, column by column, from a grab of its window: the columns that hold ink
// (a pixel far from the paper under the text) and those that hold a mark's colour. Tells where
// words were laid out without trusting the text engine that laid them out.
struct TextInk {
  QRgb paper = 0;
  QList<bool> ink;
  QList<bool> mark;

  bool operator==(const TextInk&) const = default;
  int width() const { return static_cast<int>(ink.size()); }
  // The first and the last column with ink or a mark; -1 when there is none.
  int first() const {
    for (int x = 0; x < width(); ++x)
      if (ink[x] || mark[x]) return x;
    return -1;
  }
  int last() const {
    for (int x = width() - 1; x >= 0; --x)
      if (ink[x] || mark[x]) return x;
    return -1;
  }
};

inline int colourDistance(QRgb a, QRgb b) {
  return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
         std::abs(qBlue(a) - qBlue(b));
}

// `paper`: the colour under the text; when none is given, the one most of the item shows.
inline TextInk textInk(QmlHarness& harness, QQuickItem* item, std::optional<QRgb> paper = {},
                       std::optional<QRgb> mark = {}) {
  TextInk out;
  if (!item) return out;
  const QImage whole = harness.grab().convertToFormat(QImage::Format_RGB32);
  const qreal ratio = whole.devicePixelRatio();
  const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
  const QImage picture = whole.copy(QRectF(box.topLeft() * ratio, box.size() * ratio).toRect());
  if (paper) {
    out.paper = *paper;
  } else {
    QHash<QRgb, int> seen;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) ++seen[picture.pixel(x, y) | 0xff000000];
    int most = -1;
    for (auto it = seen.cbegin(); it != seen.cend(); ++it) {
      if (it.value() > most) {
        most = it.value();
        out.paper = it.key();
      }
    }
  }
  out.ink.fill(false, picture.width());
  out.mark.fill(false, picture.width());
  for (int x = 0; x < picture.width(); ++x) {
    for (int y = 0; y < picture.height(); ++y) {
      const QRgb pixel = picture.pixel(x, y);
      if (mark && colourDistance(pixel, *mark) < 12)
        out.mark[x] = true;
      else if (colourDistance(pixel, out.paper) > 120)
        out.ink[x] = true;
    }
  }
  return out;
}

}  // namespace mrv::test
