/*
 * Plain list rules for choosing icon tags and venue ids, together with the grid's cell side and
 * its choosable entries. The tag rules take a list by value and return the changed copy, while the
 * venue rules edit the caller's saved and selected lists in place so that both change in one step.
 * No state is kept here; the callers own the lists.
 */
#include "describe_icon_matrix.h"

#include <QVariantMap>
#include <algorithm>

#include "app/components/describe_icon.h"

namespace mrv {

QStringList DescribeIconMatrix::applyTap(QStringList tags, const QString& tag) {
  const qsizetype at = tags.indexOf(tag);
  // With [a, b, c], tapping a gives [b, c], tapping c gives [c, a, b], and tapping d gives [a, b,
  // c, d].
  if (at == 0) {
    tags.removeFirst();
  } else if (at < 0) {
    tags.append(tag);
  } else {
    tags.move(at, 0);
  }
  return tags;
}

QStringList DescribeIconMatrix::toggle(QStringList list, const QString& item) {
  if (list.contains(item)) {
    list.removeAll(item);
  } else {
    list.append(item);
  }
  return list;
}

bool DescribeIconMatrix::addFoundVenue(QStringList& saved, QStringList& selected,
                                       const QString& id) {
  if (id.isEmpty() || saved.contains(id)) return false;
  saved.append(id);
  selected.append(id);
  return true;
}

void DescribeIconMatrix::forgetVenue(QStringList& saved, QStringList& selected, const QString& id) {
  saved.removeAll(id);
  selected.removeAll(id);
}

double DescribeIconMatrix::cellSize(double width) {
  // A width of 348 gives (348 - 48) / 5 = 60. Below 268 the floor of 44 wins, and five cells with
  // their gaps are then wider than `width`.
  return std::max(44.0, (width - 48.0) / 5.0);
}

QVariantList DescribeIconMatrix::catalogue() {
  QVariantList entries;
  for (const DescribeIconEntry& entry : kDescribeIcons()) {
    if (kDescribeIconAliases().contains(entry.tag)) continue;
    entries.append(QVariantMap{{QStringLiteral("tag"), entry.tag},
                               {QStringLiteral("glyph"), entry.glyph},
                               {QStringLiteral("label"), entry.texts.value(0)}});
  }
  return entries;
}

}  // namespace mrv
