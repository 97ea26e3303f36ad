/*
 * Keeps the overlay's settings and paints them in layers: the labelled blocks first, then the
 * dashed guide, then the outlines. Every setter goes through assign, which stores a differing
 * value, signals it and asks for a repaint; paint then hands the item's size to paintOn. The two
 * rectangles are kept as fractions and become pixels only there, so a resize needs no new values.
 */
#include "app/components/photo/lifestyle_crop_guide_overlay.h"

#include <QPainter>
#include <QPen>

namespace mrv {
namespace {

QRectF scaled(const QRectF& norm, QSizeF size) {
  return {norm.left() * size.width(), norm.top() * size.height(), norm.width() * size.width(),
          norm.height() * size.height()};
}

QColor white(double alpha) {
  return QColor::fromRgbF(1, 1, 1, static_cast<float>(alpha));
}

constexpr QRgb kBlockColour = 0xFF252525;
// A guide's dashes: 5 long every 9, in pen widths as QPen counts them.
constexpr double kGuideWidth = 1.25;
constexpr double kDash = 5;
constexpr double kDashGap = 4;

}  // namespace

LifestyleCropGuideOverlayPainter::LifestyleCropGuideOverlayPainter(QQuickItem* parent)
    : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
}

template <class T>
void LifestyleCropGuideOverlayPainter::assign(T& field, const T& value) {
  // The early return keeps a binding that writes the same value again from signalling and
  // repainting. Measures that hold a NaN never compare equal, so they get through each time.
  if (field == value) return;
  field = value;
  emit changed();
  update();
}

void LifestyleCropGuideOverlayPainter::setFrameRectNorm(const QRectF& rect) {
  assign(m_frameRectNorm, rect);
}
void LifestyleCropGuideOverlayPainter::setHollowRectNorm(const QRectF& rect) {
  assign(m_hollowRectNorm, rect);
}
void LifestyleCropGuideOverlayPainter::setComposition(int kind) {
  // paintOn casts this number to the enum, so it is held between 0 and None: 99 becomes None and
  // draws no guide.
  assign(m_composition, std::clamp(kind, 0, static_cast<int>(LifestyleComposition::None)));
}
void LifestyleCropGuideOverlayPainter::setMeasures(const LifestyleCropMeasures& measures) {
  assign(m_measures, measures);
}
void LifestyleCropGuideOverlayPainter::setShowObstruction(bool show) {
  assign(m_showObstruction, show);
}
void LifestyleCropGuideOverlayPainter::setCornerRadius(double radius) {
  assign(m_cornerRadius, radius);
}
void LifestyleCropGuideOverlayPainter::setLabels(const QStringList& labels) {
  assign(m_labels, labels);
}

void LifestyleCropGuideOverlayPainter::paint(QPainter* painter) {
  paintOn(painter, size());
}

void LifestyleCropGuideOverlayPainter::paintOn(QPainter* painter, QSizeF size) const {
  const QRectF frame = scaled(m_frameRectNorm, size);
  const QRectF hollow = scaled(m_hollowRectNorm, size);
  if (frame.width() < 8 || frame.height() < 8) return;
  painter->setRenderHint(QPainter::Antialiasing);
  if (m_showObstruction && hollow.width() >= 8 && hollow.height() >= 8) {
    paintObstruction(painter, frame, hollow.height());
  }
  const QPainterPath guide =
      compositionGuidePath(static_cast<LifestyleComposition::Kind>(m_composition), frame);
  if (!guide.isEmpty()) {
    painter->save();
    painter->setClipRect(frame);
    QPen pen(white(0.9), kGuideWidth, Qt::CustomDashLine, Qt::RoundCap, Qt::RoundJoin);
    // QPen multiplies the pattern by the pen width, so 5 / 1.25 = 4 and 4 / 1.25 = 3.2 come out as
    // 5 and 4 pixels again.
    pen.setDashPattern({kDash / kGuideWidth, kDashGap / kGuideWidth});
    painter->strokePath(guide, pen);
    painter->restore();
  }
  // drawRoundedRect fills with the current brush, which would cover the picture if the painter
  // came with one set.
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(white(0.5), 1.5));
  painter->drawRoundedRect(frame, m_cornerRadius, m_cornerRadius);
  // The slide gets an outline of its own only when its size differs from the frame's by more than
  // 2 in some direction. Positions are not compared.
  if (std::abs(hollow.width() - frame.width()) > 2 ||
      std::abs(hollow.height() - frame.height()) > 2) {
    painter->setPen(QPen(white(0.38), 1.25));
    painter->drawRoundedRect(hollow, 2, 2);
  }
}

void LifestyleCropGuideOverlayPainter::paintObstruction(QPainter* painter, const QRectF& frame,
                                                        double hollowHeight) const {
  const QPen outline(white(0.45), 1.35);
  for (const ObstructionBlock& block : obstructionBlocks(frame, hollowHeight, m_measures)) {
    const QPainterPath shape = block.shape();
    painter->fillPath(shape, QColor::fromRgba(kBlockColour));
    painter->strokePath(shape, outline);
    // A list shorter than the label's number gives an empty text, which fitObstructionLabel turns
    // down: the block is then drawn without words.
    const QString text = block.label < m_labels.size() ? m_labels[block.label] : QString();
    const auto label = fitObstructionLabel(text, block.rect);
    if (!label) continue;
    painter->setFont(label->font);
    painter->setPen(Qt::white);
    for (qsizetype i = 0; i < label->lines.size(); ++i) {
      painter->drawText(label->lineBoxes[static_cast<std::size_t>(i)],
                        Qt::AlignCenter | Qt::TextSingleLine, label->lines[i]);
    }
  }
}

}  // namespace mrv
