#pragma once

#include <QByteArray>
#include <QString>

#include "platform/store/value.h"

namespace mrv::backend::index_key {

// Order-preserving byte encodings: for any two values a and b, memcmp order of encode(a) and
// encode(b) is the store's value order (compareValues), and no encoding is a prefix of another.
// So a composite key (the concatenation of several encodings) sorts field by field, and a
// descending field is its encoding with every byte inverted.
void appendValue(QByteArray& out, const platform::store::Value& value, bool descending = false);
void appendText(QByteArray& out, const QString& text, bool descending = false);

// The first byte of every encoding of a value of the same type class as `value` (numbers share
// one).
quint8 typeTag(const platform::store::Value& value);

// The smallest key greater than every key that starts with `prefix`; empty when there is none.
QByteArray successor(const QByteArray& prefix);

void invert(QByteArray& bytes, qsizetype from);

}  // namespace mrv::backend::index_key
