#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFont>
#include <QObject>

namespace mrv {

// One style of the type scale: the same in both themes and without a colour, so a
// view colours it itself (usually with Theme.onSurface). `lineHeight` is in logical pixels, for
// Text's fixed line-height mode: the design gives it as a multiple of the font size, which is not
// what Qt's proportional mode multiplies.
class TextStyle : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Theme's text styles are fixed")
  Q_PROPERTY(QFont font READ font CONSTANT)
  Q_PROPERTY(QString family READ family CONSTANT)
  Q_PROPERTY(qreal pointSize READ pointSize CONSTANT)
  Q_PROPERTY(qreal size READ size CONSTANT)
  Q_PROPERTY(int weight READ weight CONSTANT)
  Q_PROPERTY(qreal letterSpacing READ letterSpacing CONSTANT)
  Q_PROPERTY(qreal lineHeight READ lineHeight CONSTANT)

 public:
  TextStyle(QString name, qreal size, int weight, qreal letterSpacing, qreal lineHeightRatio,
            QObject* parent);

  const QString& name() const { return m_name; }
  QFont font() const;
  QString family() const;
  // The size in points that Qt turns back into `size` logical pixels on this display: QML's
  // font.pixelSize takes whole numbers only, and label small is 9.5.
  qreal pointSize() const;
  qreal size() const { return m_size; }
  int weight() const { return m_weight; }
  qreal letterSpacing() const { return m_letterSpacing; }
  qreal lineHeight() const { return m_size * m_lineHeightRatio; }
  qreal lineHeightRatio() const { return m_lineHeightRatio; }

 private:
  QString m_name;
  qreal m_size;
  int m_weight;
  qreal m_letterSpacing;
  qreal m_lineHeightRatio;
};

}  // namespace mrv
