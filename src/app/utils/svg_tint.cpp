/*
 * Renders an SVG to an image, optionally recoloured, for direct callers and for a Quick item. The
 * item parses its source once, when it changes, and keeps the renderer; each paint then draws at
 * device resolution through the same helper as renderTintedSvg().
 */
#include "app/utils/svg_tint.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

namespace mrv {
namespace {

QString localPath(const QUrl& url) {
  // QFile knows resources by a leading colon: "qrc:/a.svg" becomes ":/a.svg".
  if (url.scheme() == QLatin1String("qrc")) return QLatin1Char(':') + url.path();
  if (url.isLocalFile()) return url.toLocalFile();
  return url.toString();
}

QImage renderTinted(QSvgRenderer& renderer, const QSize& pixelSize, const QColor& tint,
                    SvgFit fit) {
  // At least one pixel each way, because a painter cannot start on an empty image; an empty size
  // or unreadable SVG returns it transparent.
  QImage image(pixelSize.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  if (!renderer.isValid() || pixelSize.isEmpty()) return image;
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // With Cover the drawing is larger than the box, and the clip cuts off what hangs over.
  painter.setClipRect(QRect(QPoint(0, 0), pixelSize));
  renderer.render(&painter, fitRect(renderer.defaultSize(), pixelSize, fit));
  // SourceIn keeps the alpha already drawn and replaces the colour, so soft edges survive and
  // empty pixels stay empty. An invalid tint leaves the SVG's own colours.
  if (tint.isValid()) {
    painter.setClipping(false);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
  }
  return image;
}

}  // namespace

QRectF fitRect(const QSizeF& natural, const QSizeF& box, SvgFit fit) {
  if (fit == SvgFit::Fill || natural.isEmpty()) return QRectF(QPointF(0, 0), box);
  // A 20x10 drawing in a 100x100 box becomes 200x100 at (-50, 0) with Cover, and otherwise 100x50
  // at (0, 25).
  const QSizeF scaled = natural.scaled(
      box, fit == SvgFit::Cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
  return QRectF(QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2),
                scaled);
}

QImage renderTintedSvg(const QByteArray& svg, const QSize& pixelSize, const QColor& tint,
                       SvgFit fit) {
  QSvgRenderer renderer(svg);
  return renderTinted(renderer, pixelSize, tint, fit);
}

TintedSvg::TintedSvg(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

TintedSvg::~TintedSvg() = default;

void TintedSvg::setSource(const QUrl& source) {
  if (m_source == source) return;
  m_source = source;
  // Dropped before the new file is read, so a failed load paints nothing instead of the former
  // picture. The implicit size changes only on success.
  m_renderer.reset();
  if (!source.isEmpty()) {
    QFile file(localPath(source));
    if (file.open(QIODevice::ReadOnly)) {
      auto renderer = std::make_unique<QSvgRenderer>(file.readAll());
      if (renderer->isValid()) {
        setImplicitSize(renderer->defaultSize().width(), renderer->defaultSize().height());
        m_renderer = std::move(renderer);
      }
    }
    if (!m_renderer) qWarning().noquote() << "⚠️ TintedSvg: cannot read" << source.toString();
  }
  emit sourceChanged();
  update();
}

void TintedSvg::setColor(const QColor& color) {
  if (m_color == color) return;
  m_color = color;
  emit colorChanged();
  update();
}

void TintedSvg::setFit(Fit fit) {
  if (m_fit == fit) return;
  m_fit = fit;
  emit fitChanged();
  update();
}

void TintedSvg::paint(QPainter* painter) {
  if (!m_renderer || width() <= 0 || height() <= 0) return;
  const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
  // Rounded up so that a fractional scale leaves no uncovered edge: 25 units at 1.5 make 38
  // pixels.
  const QSize pixels(qCeil(width() * dpr), qCeil(height() * dpr));
  // The tint affects every pixel of its target, so it is applied to a separate image and not to
  // the item's painter.
  QImage image = renderTinted(*m_renderer, pixels, m_color, m_fit);
  // Without the ratio, the image would be drawn at its pixel count in logical units, too large on
  // a scaled display.
  image.setDevicePixelRatio(dpr);
  painter->drawImage(QPointF(0, 0), image);
}

}  // namespace mrv
