#pragma once

#include <QString>
#include <QStringList>

namespace mrv::platform::functions {

// The placeholders of the app's texts ("%s", "@name", "{count}") across a machine translation of a
// language pack. Before a text goes to the translator each placeholder is replaced by a numbered
// marker ("⟦0⟧", "⟦1⟧", ...) that translators leave alone; afterwards the markers are put back. The
// backend step that builds packs and the app that receives them judge a translation by one rule.
class LocalePackPlaceholders {
 public:
  // The text with its placeholders replaced by markers, left to right; `found` gets the
  // placeholders in that order.
  static QString protect(const QString& text, QStringList* found);
  // Every marker (blanks inside its brackets allowed) becomes the placeholder of its number; a
  // number beyond `placeholders` leaves the marker as it is.
  static QString restore(const QString& text, const QStringList& placeholders);
  // The placeholders of a text, sorted.
  static QStringList placeholders(const QString& text);
  // Whether a translation keeps exactly the English text's placeholders and no marker is left.
  static bool sameTokens(const QString& english, const QString& translated);
};

}  // namespace mrv::platform::functions
