#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QString>

#include "platform/qr/qr_codes.h"

namespace mrv {

// A QR code of `text` in one colour on a transparent ground: data modules as dots, the three
// finder eyes as squares, at error correction H. It is drawn as vectors into a picture of
// kCaptureScale times its size (or the screen's ratio when that is higher), so that it is as sharp
// on screen as in a capture at three times the size.
class QrCodeItem : public QQuickItem {
  Q_OBJECT
  QML_NAMED_ELEMENT(QrCode)
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
  Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
  // The renderer's own margin inside the space given to it, in logical pixels.
  Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
  // Modules per side; 0 when the text does not fit a QR code.
  Q_PROPERTY(int moduleCount READ moduleCount NOTIFY textChanged)

 public:
  static constexpr qreal kCaptureScale = 3.0;
  static constexpr qreal kDefaultMargin = 10.0;

  explicit QrCodeItem(QQuickItem* parent = nullptr);

  QString text() const { return m_text; }
  void setText(const QString& text);
  QColor color() const { return m_color; }
  void setColor(const QColor& color);
  qreal margin() const { return m_margin; }
  void setMargin(qreal margin);
  int moduleCount() const { return m_modules.size; }

  // The code drawn into `painter` over `area` (a square is taken, centred).
  static void paintModules(QPainter& painter, const QRectF& area,
                           const platform::qr::QrModules& modules, const QColor& color);

 signals:
  void textChanged();
  void colorChanged();
  void marginChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
  void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

 private:
  void redraw();

  QString m_text;
  QColor m_color = Qt::black;
  qreal m_margin = kDefaultMargin;
  platform::qr::QrModules m_modules;
  QImage m_picture;
  bool m_pictureChanged = false;
};

}  // namespace mrv
