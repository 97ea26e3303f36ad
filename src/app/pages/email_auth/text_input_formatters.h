#pragma once

#include <QString>

class QRegularExpression;

namespace mrv {

// A field's text and its selection, as an edit leaves them (base == extent: the caret).
struct TextEditingValue {
  QString text;
  qsizetype selectionBase = 0;
  qsizetype selectionExtent = 0;

  bool operator==(const TextEditingValue&) const = default;
};

// Lower-cases the whole text of each edit and leaves the selection where it was (clamped to the
// text, which lower-casing may shorten).
class LowerCaseTextInputFormatter {
 public:
  static TextEditingValue formatEditUpdate(const TextEditingValue& oldValue,
                                           const TextEditingValue& newValue);
};

// Keeps only the characters that `allowed` matches one by one; the selection keeps its place
// among the characters that stay.
TextEditingValue keepAllowedCharacters(const TextEditingValue& value,
                                       const QRegularExpression& allowed);

}  // namespace mrv
