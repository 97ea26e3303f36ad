/*
 * Computes the font values of one style, choosing between pixel and point sizes so that a
 * fractional size survives.
 */
#include "app/theme/text_style.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

#include "app/theme/fonts.h"

namespace mrv {

TextStyle::TextStyle(QString name, qreal size, int weight, qreal letterSpacing,
                     qreal lineHeightRatio, QObject* parent)
    : QObject(parent),
      m_name(std::move(name)),
      m_size(size),
      m_weight(weight),
      m_letterSpacing(letterSpacing),
      m_lineHeightRatio(lineHeightRatio) {}

QString TextStyle::family() const {
  return QLatin1String(fonts::kTextFamily);
}

qreal TextStyle::pointSize() const {
  const QScreen* screen = QGuiApplication::primaryScreen();
  // Falls back to 96 dpi when there is no screen. At 96 dpi, 9.5 pixels become 9.5 * 72 / 96 =
  // 7.125 points.
  const qreal dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
  return m_size * 72.0 / dpi;
}

QFont TextStyle::font() const {
  QFont font(fonts::kTextFamily);
  // setPixelSize() takes an int and would cut 9.5 to 9, so only whole sizes use it.
  if (std::floor(m_size) == m_size) {
    font.setPixelSize(static_cast<int>(m_size));
  } else {
    font.setPointSizeF(pointSize());
  }
  font.setWeight(static_cast<QFont::Weight>(m_weight));
  font.setLetterSpacing(QFont::AbsoluteSpacing, m_letterSpacing);
  return font;
}

}  // namespace mrv
