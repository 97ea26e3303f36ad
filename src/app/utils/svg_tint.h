#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QUrl>
#include <memory>

class QSvgRenderer;

namespace mrv {

// `SvgGenImage.svg` as a view item: `source` (a file or qrc URL), `color` (the source-in tint;
// none draws the document's own colours), `fit`.
class TintedSvg : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
  Q_PROPERTY(bool valid READ isValid NOTIFY sourceChanged)

 public:
  enum class Fit { Contain, Cover, Fill };
  Q_ENUM(Fit)

  explicit TintedSvg(QQuickItem* parent = nullptr);
  ~TintedSvg() override;

  QUrl source() const { return m_source; }
  void setSource(const QUrl& source);
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  Fit fit() const { return m_fit; }
  void setFit(Fit fit);
  bool isValid() const { return m_renderer != nullptr; }
  void paint(QPainter* painter) override;

 signals:
  void sourceChanged();
  void colorChanged();
  void fitChanged();

 private:
  QUrl m_source;
  // Parsed once per source: painting runs on every frame the item changes.
  std::unique_ptr<QSvgRenderer> m_renderer;
  QColor m_color;
  Fit m_fit = Fit::Contain;
};

// How a vector picture fills its box (the two in use are cover and contain).
using SvgFit = TintedSvg::Fit;

// Draws an SVG document into an image of `pixelSize`, fitted and centred, clipped to the image;
// with a valid `tint` every drawn pixel takes the tint through a source-in filter (the shape keeps
// its coverage, the colour is the tint's). An unreadable document gives a transparent image.
QImage renderTintedSvg(const QByteArray& svg, const QSize& pixelSize, const QColor& tint,
                       SvgFit fit);
// The rectangle the picture takes in a box of `box` for a document of `natural` size.
QRectF fitRect(const QSizeF& natural, const QSizeF& box, SvgFit fit);

}  // namespace mrv
