#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <QVariantList>

namespace mrv {

// The tap rules and layout of the icon and venue matrix, shared by the create sheet and the
// card's icon editor.
struct DescribeIconMatrix {
  // The card's rule: tapping the main icon removes it (the next becomes main), an absent tag is
  // appended, a secondary tag moves to the front.
  static QStringList applyTap(QStringList tags, const QString& tag);
  // The create sheet's rule, and the venues' everywhere: removed when present, else appended.
  static QStringList toggle(QStringList list, const QString& item);
  // A venue found with the matrix's search joins the saved and the chosen venues; one already
  // saved changes nothing (and is not chosen by this path). True when it was added.
  static bool addFoundVenue(QStringList& saved, QStringList& selected, const QString& id);
  // A saved venue the member took off after a long press: every occurrence leaves the saved and
  // the chosen venues.
  static void forgetVenue(QStringList& saved, QStringList& selected, const QString& id);
  // The side of a grid cell: five cells and four 12-pixel gaps fill `width`, never under 44.
  static double cellSize(double width);
  // The choosable catalogue tags (aliases left out): {tag, glyph}.
  static QVariantList catalogue();
};

// For views: `DescribeIconMatrixLayout.cellSize(width)`.
class DescribeIconMatrixLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
 public:
  using QObject::QObject;
  Q_INVOKABLE double cellSize(double width) const { return DescribeIconMatrix::cellSize(width); }
  Q_INVOKABLE QVariantList catalogue() const { return DescribeIconMatrix::catalogue(); }
};

}  // namespace mrv
