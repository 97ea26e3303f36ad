#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace mrv {

// The activity tags (describe icons) an activity's `icons` holds, main icon first: each with its
// glyph (a Material Symbols code point) and four translated texts, [label, three examples]. The
// fifteen tags offered for choosing come first, in catalogue order; the aliases last, which
// activities may carry but nobody picks: they borrow another tag's texts.
struct DescribeIconEntry {
  QString tag;
  int glyph = 0;
  QStringList texts;
};

// Built at first use, in the language active then.
const QList<DescribeIconEntry>& kDescribeIcons();
const QSet<QString>& kDescribeIconAliases();

// A choosable tag as the create sheet's carousel shows it.
struct DescribeIconScene {
  QString tag;
  QString label;
  int glyph = 0;
  QStringList examples;
  // The picture assets/describe_icon_scenes/<tag in lower case>.jpg, as the app's resource URL.
  QString image;
};
const QList<DescribeIconScene>& kDescribeIconScenes();

// The tag's glyph; an unknown tag (another letter case, the empty text) gets the "Outdoor" one.
int iconDataForTag(const QString& tag);

enum class DescribeIconSlot { main, secondary, place };
// "DescribeIconSlot.main" ...
QString toString(DescribeIconSlot slot);
// `place` for a venue; `main` when the tag is the main tag; else `secondary`.
DescribeIconSlot describeIconSlotFor(const QString& tag, const std::optional<QString>& mainTag,
                                     bool isVenue = false);

// An activity's icon row: the main tag and the secondary tags without empty texts; collapsed,
// at most six of them and a "more" mark when some were cut.
struct DescribeIconsRow {
  QStringList tags;
  bool more = false;
};
DescribeIconsRow describeIconsRow(const QString& mainTag, const QStringList& secondaryTags,
                                  bool collapse);

// The catalogue for views: `DescribeIconCatalogue.glyph(tag)`.
class DescribeIconCatalogue : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  Q_INVOKABLE int glyph(const QString& tag) const { return iconDataForTag(tag); }
  Q_INVOKABLE QStringList rowTags(const QString& mainTag, const QStringList& secondaryTags,
                                  bool collapse) const {
    return describeIconsRow(mainTag, secondaryTags, collapse).tags;
  }
  Q_INVOKABLE bool rowHasMore(const QString& mainTag, const QStringList& secondaryTags,
                              bool collapse) const {
    return describeIconsRow(mainTag, secondaryTags, collapse).more;
  }
};

}  // namespace mrv
