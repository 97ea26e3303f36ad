#pragma once

#include <QString>
#include <QStringView>

namespace mrv::platform::store {

class MapValue;
class Value;

// The hosted service's limits on what one document may hold. The embedded backend keeps them too,
// so nothing works here that the hosted service would refuse, and no check, encoder or comparison
// of a stored value ever recurses deeper than kMaxNestingDepth.
inline constexpr int kMaxNestingDepth = 20;  // maps and arrays inside a document
inline constexpr qsizetype kMaxDocumentBytes = 1024 * 1024;
inline constexpr qsizetype kMaxNameBytes = 1500;  // a field name, a document or collection id

// Text that UTF-8 can carry unchanged: no lone surrogate.
bool isWellFormed(QStringView text);
qsizetype utf8Size(QStringView text);

// The checks below throw mrv::Error "invalid-argument" naming `where`.

// A field name: not empty, well-formed, at most kMaxNameBytes, and not reserved (`__…__`).
void checkFieldName(const QString& name, const QString& where);
// A map or an array `level` deep in a document (1 for a top-level field's value) is too deep past
// kMaxNestingDepth.
void checkNestingLevel(qsizetype level, const QString& where);
// A value at `depth` maps and arrays below the document (a top-level field's value is at 1 if it
// is a map or an array): not nested beyond kMaxNestingDepth, with valid field names. Stops at the
// first level past the limit, so an absurdly deep value costs nothing more than a legal one.
void checkValue(const Value& value, int depth, const QString& where);
// A whole document as it would be stored: every check of checkValue, and at most
// kMaxDocumentBytes by the hosted service's size rules (names, values, path and overhead).
void checkDocument(const QString& documentPath, const MapValue& data);

}  // namespace mrv::platform::store
