#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace mrv {

// Fills the "%s" placeholders of a text from left to right with `args`. A placeholder left without
// an argument stays as it is, arguments beyond the placeholders are ignored, and an inserted
// argument is never searched for placeholders itself.
QString fillArgs(const QString& text, const QStringList& args);

// Replaces every "@name" of a text whose name (the letters, digits and "_" after the "@") is a key
// of `params` by that parameter's value. Any other "@word" stays as it is, such as "@Everyone" or
// a parameter that was not given.
QString fillParams(const QString& text, const QHash<QString, QString>& params);

}  // namespace mrv
