/*
 * Measures documents against the size, name and nesting limits and throws at the first rule
 * broken. checkDocument and checkValue share one recursive walk, checkedSize, which adds up sizes
 * while it checks field names and depth. checkValue drops the sum, so the total size is enforced
 * by checkDocument alone.
 */
#include "platform/store/document_limits.h"

#include "engine/error.h"
#include "platform/store/value.h"

namespace mrv::platform::store {
namespace {

// The hosted service's size rules: each text counts its UTF-8 bytes plus one, a document name its
// segments so counted plus 16, a document 32 more than its name and fields.
constexpr qsizetype kDocumentNameOverhead = 16;
constexpr qsizetype kDocumentOverhead = 32;

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

qsizetype textSize(QStringView text) {
  return utf8Size(text) + 1;
}

// "rooms/ab" takes 16 + 6 + 3 = 25 bytes. A reference value is counted the same way, by the path
// it points to.
qsizetype documentNameSize(QStringView path) {
  qsizetype size = kDocumentNameOverhead;
  for (const QStringView segment : path.tokenize(QLatin1Char('/'))) size += textSize(segment);
  return size;
}

// The stored size of a value that `depth` maps and arrays hold.
qsizetype checkedSize(const Value& value, int depth, const QString& where) {
  switch (value.type()) {
    case Value::Type::Null:
    case Value::Type::Boolean:
    case Value::Type::Server:
      return 1;
    case Value::Type::Integer:
    case Value::Type::Double:
    case Value::Type::Timestamp:
      return 8;
    case Value::Type::GeoPoint:
      return 16;
    case Value::Type::String:
      return textSize(value.toString());
    case Value::Type::Bytes:
      return value.toBytes().size();
    case Value::Type::Reference:
      return documentNameSize(value.referencePath());
    case Value::Type::Array:
    case Value::Type::Map:
      break;
  }
  // Comes before the children are visited, which is what bounds the recursion. `depth` counts the
  // containers around this one, so a map at depth 19 is level 20 and passes, while one at depth 20
  // throws.
  checkNestingLevel(depth + 1, where);
  qsizetype size = 0;
  if (value.isArray()) {
    for (const Value& element : value.toArray()) size += checkedSize(element, depth + 1, where);
    return size;
  }
  for (const auto& [key, v] : value.toMap()) {
    checkFieldName(key, where);
    // A map pays for its keys as well as its values, an array for its elements only. An empty one
    // adds nothing.
    size += textSize(key) + checkedSize(v, depth + 1, where);
  }
  return size;
}

}  // namespace

bool isWellFormed(QStringView text) {
  return text.isValidUtf16();
}

// Counts without converting: "a" is 1 byte, "é" 2 and "€" 3. A lone surrogate would count 2, so
// well-formedness has to be checked separately.
qsizetype utf8Size(QStringView text) {
  qsizetype size = 0;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // A surrogate pair is four bytes, two per half.
    size += u < 0x80 ? 1 : u < 0x800 ? 2 : QChar::isSurrogate(u) ? 2 : 3;
  }
  return size;
}

void checkFieldName(const QString& name, const QString& where) {
  if (name.isEmpty()) throw invalid(QStringLiteral("a field name cannot be empty (%1)").arg(where));
  if (!isWellFormed(name))
    throw invalid(QStringLiteral("a field name holds a lone surrogate (%1)").arg(where));
  if (utf8Size(name) > kMaxNameBytes) {
    throw invalid(
        QStringLiteral("a field name is longer than %1 bytes (%2)").arg(kMaxNameBytes).arg(where));
  }
  // The length test keeps "__" and "___" legal, where the same underscores would match as both
  // start and end; "____" is reserved.
  if (name.size() >= 4 && name.startsWith(QLatin1String("__")) &&
      name.endsWith(QLatin1String("__"))) {
    throw invalid(QStringLiteral("the field name \"%1\" is reserved (%2)").arg(name, where));
  }
}

void checkNestingLevel(qsizetype level, const QString& where) {
  if (level > kMaxNestingDepth) {
    throw invalid(QStringLiteral("maps and arrays nest at most %1 deep (%2)")
                      .arg(kMaxNestingDepth)
                      .arg(where));
  }
}

void checkValue(const Value& value, int depth, const QString& where) {
  checkedSize(value, depth, where);
}

void checkDocument(const QString& documentPath, const MapValue& data) {
  qsizetype size = kDocumentOverhead + documentNameSize(documentPath);
  for (const auto& [key, value] : data) {
    checkFieldName(key, documentPath);
    // Depth 0 means no container around the value yet. A document "rooms/ab" with one integer
    // field "n" comes to 32 + 25 + 2 + 8 = 67 bytes.
    size += textSize(key) + checkedSize(value, 0, documentPath);
  }
  if (size > kMaxDocumentBytes) {
    throw invalid(QStringLiteral("the document %1 would be %2 bytes, more than the %3 allowed")
                      .arg(documentPath)
                      .arg(size)
                      .arg(kMaxDocumentBytes));
  }
}

}  // namespace mrv::platform::store
