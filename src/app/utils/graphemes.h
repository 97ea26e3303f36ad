#pragma once

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QValidator>

namespace mrv {

// Counting text as a reader sees it: one grapheme is one user-perceived character (a letter with
// its marks, an emoji with its skin tone, a flag, a family joined by zero-width joiners), where
// QString's length counts UTF-16 units and would count a flag as four.
qsizetype graphemeCount(const QString& text);
// The first `count` graphemes of `text` (all of it when it has no more).
QString leadingGraphemes(const QString& text, qsizetype count);

// A text field's validator that refuses an edit leaving more than `maximum` graphemes: the field
// keeps what it had, as a field with a maximum length does, but counted as a reader counts.
// `count` gives a field's counter the same number.
class GraphemeLimit : public QValidator {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int maximum READ maximum WRITE setMaximum NOTIFY maximumChanged)

 public:
  using QValidator::QValidator;

  int maximum() const { return m_maximum; }
  void setMaximum(int maximum);
  State validate(QString& input, int& pos) const override;
  Q_INVOKABLE int count(const QString& text) const { return static_cast<int>(graphemeCount(text)); }
  // What of `text` fits: for a text area, which takes no validator.
  Q_INVOKABLE QString leading(const QString& text) const {
    return leadingGraphemes(text, m_maximum);
  }

 signals:
  void maximumChanged();

 private:
  int m_maximum = 0;
};

}  // namespace mrv
