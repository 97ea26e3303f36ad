#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QObject>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantMap>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// What one profile chip shows: an emoji or a glyph of an icon font (code point 0: none), a label
// and the chip's colour.
struct ProfileChip {
  QString emoji;
  int codePoint = 0;
  QString iconFamily;  // of `codePoint`
  QString label;
  QColor color;
};

// The role chip of a member's internal role; the label is upper-cased as the chip shows it.
ProfileChip roleChip(models::InternalRole role);
// The MBTI chip of a value (trimmed, any case), coloured by temperament group; none for anything
// that is not one of the 16 types.
std::optional<ProfileChip> mbtiChip(const QString& mbti);
// The zodiac chip of a sign's English name (trimmed, exact case), with its glyph in
// `fonts::kZodiacIconFamily` and its name in the current language; none for anything else.
std::optional<ProfileChip> zodiacChip(const QString& sign);

// The chips' tables for the views (`RoleChip`, `MBTIChip`, `ZodiacChip`): a map of emoji,
// codePoint, label and color, empty when the value shows no chip.
class ProfileChips : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // `role` by its stored value name ("contentCreator"); an unknown name is `user`.
  Q_INVOKABLE static QVariantMap role(const QString& role);
  Q_INVOKABLE static QVariantMap mbti(const QString& mbti);
  Q_INVOKABLE static QVariantMap zodiac(const QString& sign);
};

// The role chip's pill: a rounded bar filled from its top-left to its bottom-right corner with
// `color` at `alpha` and at 0.8 × `alpha`, over a soft shadow of `color` at 0.3 (offset (0, 2),
// blur 8). The item reaches kShadowMargin beyond the pill on every side, where the shadow falls;
// each new alpha repaints it alone.
class RolePillPicture : public QQuickPaintedItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QColor color MEMBER m_color NOTIFY lookChanged)
  Q_PROPERTY(qreal alpha MEMBER m_alpha NOTIFY lookChanged)
  Q_PROPERTY(qreal shadowMargin READ shadowMargin CONSTANT)

 public:
  static constexpr qreal kShadowMargin = 10;
  explicit RolePillPicture(QQuickItem* parent = nullptr);
  qreal shadowMargin() const { return kShadowMargin; }
  void paint(QPainter* painter) override;

 signals:
  void lookChanged();

 private:
  QColor m_color = Qt::gray;
  qreal m_alpha = 1;
};

}  // namespace mrv
