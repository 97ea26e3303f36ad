/*
 * Rewrites the text of an edit and moves its selection to fit the result.
 */
#include "app/pages/email_auth/text_input_formatters.h"

#include <QRegularExpression>
#include <algorithm>

namespace mrv {

TextEditingValue LowerCaseTextInputFormatter::formatEditUpdate(const TextEditingValue&,
                                                               const TextEditingValue& newValue) {
  TextEditingValue lowered{newValue.text.toLower(), newValue.selectionBase,
                           newValue.selectionExtent};
  const qsizetype end = lowered.text.size();
  lowered.selectionBase = std::clamp<qsizetype>(lowered.selectionBase, 0, end);
  lowered.selectionExtent = std::clamp<qsizetype>(lowered.selectionExtent, 0, end);
  return lowered;
}

TextEditingValue keepAllowedCharacters(const TextEditingValue& value,
                                       const QRegularExpression& allowed) {
  TextEditingValue kept;
  qsizetype base = -1;
  qsizetype extent = -1;
  const QString& text = value.text;
  // The loop takes one extra turn at size() to place a selection at the end. Each position becomes
  // the length of the text kept before it: with letters allowed, caret 2 in a1b becomes 1, since
  // only the a was kept.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i == value.selectionBase && base < 0) base = kept.text.size();
    if (i == value.selectionExtent && extent < 0) extent = kept.text.size();
    if (i == text.size()) break;
    // Surrogate pairs (an emoji) are judged whole.
    const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString character = text.mid(i, length);
    if (allowed.match(character).hasMatch()) kept.text += character;
    if (length == 2) {
      // Skips the second half of the pair; a selection between the halves moves behind the pair.
      ++i;
      if (i == value.selectionBase && base < 0) base = kept.text.size();
      if (i == value.selectionExtent && extent < 0) extent = kept.text.size();
    }
  }
  // A position outside the text, such as -1, was never met and goes to the end.
  kept.selectionBase = base < 0 ? kept.text.size() : base;
  kept.selectionExtent = extent < 0 ? kept.text.size() : extent;
  return kept;
}

}  // namespace mrv
