/*
 * Turns a caller's set, update or delete into one Write record, and computes the document that
 * such a record leaves behind. The make functions validate the data and split it three ways: plain
 * values go to `data`, the paths to set or remove to `mask`, and computed values to `transforms`.
 * applyWrite later works from that record and the current document alone, taking data and mask
 * first and transforms last.
 */
#include "platform/store/write.h"

#include <QSet>
#include <cmath>
#include <limits>

#include "engine/error.h"
#include "platform/store/document_limits.h"
#include "platform/store/query_shape.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

// Call after checkValue, which bounds the depth this recursion may reach.
void checkNoServerValues(const Value& value, const QString& where) {
  if (value.isServerValue())
    throw invalid(QStringLiteral("server values are not allowed inside arrays (%1)").arg(where));
  // Only an array directly in an array is refused: [[1]] throws, while [{a: [1]}] passes because a
  // map lies between.
  if (value.isArray()) {
    for (const Value& v : value.toArray()) {
      if (v.isArray())
        throw invalid(QStringLiteral("arrays cannot hold arrays directly (%1)").arg(where));
      checkNoServerValues(v, where);
    }
  } else if (value.isMap()) {
    for (const auto& [key, v] : value.toMap()) checkNoServerValues(v, where);
  }
}

// A plain value written at `path`, named `where` in errors (a map's entries or an array's
// elements are one level deeper).
void checkPlainValue(const Value& value, const FieldPath& path, const QString& where) {
  // The level counts the maps around the value: 0 for `a`, 1 for `a.b`.
  checkValue(value, static_cast<int>(path.segments().size()) - 1, where);
  // Callers handle server values and filled maps themselves, so an array is the one place left
  // where a server value could hide.
  if (value.isArray()) checkNoServerValues(value, where);
}

void addTransform(const FieldPath& path, const FieldValue& server,
                  QList<FieldTransform>& transforms) {
  for (const Value& element : server.elements()) {
    const QString where = path.toString();
    // The elements go inside the array at `path`.
    checkValue(element, static_cast<int>(path.segments().size()), where);
    checkNoServerValues(element, where);
  }
  if (server.kind() == FieldValue::Kind::Increment && !server.operand().isNumber()) {
    throw invalid(QStringLiteral("an increment needs a number (%1)").arg(path.toString()));
  }
  transforms.append({path, server});
}

// Splits data into plain values and transforms. `leaves` collects the paths a merge writes:
// every non-map value, and every empty map. `allowDelete`: a delete value is a leaf without a
// value (merge and update only). The limits are checked on the way down, so a value nested past
// them is refused before it is walked further.
MapValue parseData(const MapValue& data, const FieldPath& base, QList<FieldTransform>& transforms,
                   QList<FieldPath>* leaves, bool allowDelete) {
  MapValue out;
  for (const auto& [key, value] : data) {
    const FieldPath path = base.child(key);
    const QString where = path.toString();
    checkFieldName(key, where);
    if (const FieldValue* server = value.serverValue()) {
      if (server->kind() == FieldValue::Kind::Delete) {
        if (!allowDelete)
          throw invalid(
              QStringLiteral("a field delete is only allowed in update or a merging set (%1)")
                  .arg(path.toString()));
        // A path in the mask with no value in the output is what applyWrite reads as a removal:
        // merging {a: 1, b: delete} gives data {a: 1} and mask [a, b].
        if (leaves) leaves->append(path);
      } else {
        // Transform paths stay out of `leaves`. Masked without data, the field would be removed
        // before its transform ran, and an increment of 1 on 5 would give 1 instead of 6.
        addTransform(path, *server, transforms);
      }
    } else if (value.isMap() && !value.toMap().isEmpty()) {
      checkNestingLevel(path.segments().size(), where);
      out.insert(key, Value(parseData(value.toMap(), path, transforms, leaves, allowDelete)));
    } else {
      checkPlainValue(value, path, where);
      out.insert(key, value);
      if (leaves) leaves->append(path);
    }
  }
  return out;
}

void checkDocumentPath(const QString& path) {
  if (!isValidDocumentPath(path))
    throw invalid(QStringLiteral("invalid document path \"%1\"").arg(path));
}

// An array element as array unions and removals compare them: 1 and 1.0 are one element. The
// value outlives the set that holds it.
struct Equivalent {
  const Value* value;
  friend bool operator==(Equivalent a, Equivalent b) {
    return valuesEquivalent(*a.value, *b.value);
  }
};
// Must agree with the equality above: equivalent values hash alike, so a QSet finds 1.0 when it
// holds 1.
size_t qHash(Equivalent e, size_t seed = 0) {
  return qHash(*e.value, seed);
}

// A missing field and a value that is not an array both read as empty. The empty list is static
// because a reference to it is returned.
const ArrayValue& arrayAt(const Value* current) {
  static const ArrayValue none;
  return current ? current->toArray() : none;
}

Value applyTransform(const Value* current, const FieldValue& op, const Timestamp& commitTime) {
  switch (op.kind()) {
    case FieldValue::Kind::ServerTimestamp:
      return Value(commitTime);
    case FieldValue::Kind::ArrayUnion: {
      const ArrayValue& have = arrayAt(current);
      // The set points into `have` and the operand, never into `result`, whose elements may move
      // as it grows. Repeats already stored are kept: [1, 1] joined with [1.0, 2, 2] gives [1, 1,
      // 2].
      ArrayValue result = have;
      QSet<Equivalent> present;
      present.reserve(have.size() + op.elements().size());
      for (const Value& element : have) present.insert({&element});
      for (const Value& element : op.elements()) {
        if (present.contains({&element})) continue;
        present.insert({&element});
        result.append(element);
      }
      return Value(std::move(result));
    }
    case FieldValue::Kind::ArrayRemove: {
      QSet<Equivalent> removed;
      removed.reserve(op.elements().size());
      for (const Value& element : op.elements()) removed.insert({&element});
      ArrayValue result;
      // Every equivalent element goes: [1, 2, 1.0] without [1] gives [2]. A missing field ends up
      // as an empty array.
      for (const Value& element : arrayAt(current)) {
        if (!removed.contains({&element})) result.append(element);
      }
      return Value(std::move(result));
    }
    case FieldValue::Kind::Increment: {
      const Value& by = op.operand();
      // With no number to add to, the amount itself becomes the value: a text incremented by 5 is
      // 5.
      if (!current || !current->isNumber()) return by;
      if (current->isInteger() && by.isInteger()) {
        qint64 sum = 0;
        // Overflow stops at the end of the range instead of wrapping. It takes two operands of the
        // same sign, so the sign of `by` tells which end.
        if (__builtin_add_overflow(current->toInt(), by.toInt(), &sum)) {
          sum = by.toInt() > 0 ? std::numeric_limits<qint64>::max()
                               : std::numeric_limits<qint64>::min();
        }
        return Value(sum);
      }
      return Value(current->toDouble() + by.toDouble());
    }
    case FieldValue::Kind::Delete:
      break;
  }
  return current ? *current : Value();
}

}  // namespace

Write makeSetWrite(const QString& documentPath, const MapValue& data, const SetOptions& options) {
  checkDocumentPath(documentPath);
  Write write;
  write.path = documentPath;
  if (!options.merge && options.mergeFields.isEmpty()) {
    write.kind = Write::Kind::Set;
    write.data = parseData(data, FieldPath(), write.transforms, nullptr, false);
    return write;
  }
  write.kind = Write::Kind::Patch;
  QList<FieldPath> leaves;
  QList<FieldTransform> transforms;
  const MapValue parsed = parseData(data, FieldPath(), transforms, &leaves, true);
  // Tested before `mergeFields`, so `merge` wins if both are set.
  if (options.merge) {
    write.data = parsed;
    write.mask = leaves;
    write.transforms = transforms;
    return write;
  }
  for (const FieldPath& field : options.mergeFields) {
    if (!field.isValid())
      throw invalid(QStringLiteral("invalid merge field \"%1\"").arg(field.toString()));
    // Looked up in the raw data because `parsed` lacks deletes and transforms, which may be named
    // as merge fields too.
    const bool inData = field.lookup(data) != nullptr;
    if (!inData)
      throw invalid(
          QStringLiteral("the merge field \"%1\" is not in the data").arg(field.toString()));
    if (const Value* v = field.lookup(parsed)) field.setIn(write.data, *v);
    bool isTransform = false;
    // A named map brings the transforms below it: naming `stats` for {stats: {m: 2, n: increment
    // 1}} replaces the map, so n becomes 1 whatever it was. Naming `stats.n` itself keeps it out
    // of the mask, so 1 is added to the stored number.
    for (const FieldTransform& t : transforms) {
      if (field.isPrefixOf(t.path)) {
        write.transforms.append(t);
        isTransform = isTransform || t.path == field;
      }
    }
    if (!isTransform) write.mask.append(field);
  }
  return write;
}

Write makeUpdateWrite(const QString& documentPath, const QList<FieldUpdate>& fields) {
  checkDocumentPath(documentPath);
  Write write;
  write.kind = Write::Kind::Patch;
  write.path = documentPath;
  write.precondition = Precondition::exists();
  for (qsizetype i = 0; i < fields.size(); ++i) {
    const auto& [path, value] = fields[i];
    if (!path.isValid() || path.isDocumentId())
      throw invalid(QStringLiteral("invalid field path \"%1\"").arg(path.toString()));
    for (const QString& name : path.segments()) checkFieldName(name, path.toString());
    checkNestingLevel(path.segments().size() - 1, path.toString());  // the maps along the path
    // Overlapping paths clash as well as equal ones: with both `a` and `a.b`, the result would
    // depend on which came first.
    for (qsizetype j = 0; j < i; ++j) {
      if (fields[j].first.isPrefixOf(path) || path.isPrefixOf(fields[j].first)) {
        throw invalid(
            QStringLiteral("the field \"%1\" is given twice in one update").arg(path.toString()));
      }
    }
    if (const FieldValue* server = value.serverValue()) {
      if (server->kind() == FieldValue::Kind::Delete) {
        write.mask.append(path);
      } else {
        addTransform(path, *server, write.transforms);
      }
      continue;
    }
    if (value.isMap()) {
      checkNestingLevel(path.segments().size(), path.toString());
      // The map replaces what is at the path; server values inside it still apply.
      QList<FieldTransform> transforms;
      // No leaves are collected, since the one mask entry for `path` covers the whole map:
      // updating `a` with {x: 1} turns its {y: 2} into {x: 1}.
      const MapValue parsed = parseData(value.toMap(), path, transforms, nullptr, false);
      path.setIn(write.data, Value(parsed));
      write.transforms.append(transforms);
    } else {
      checkPlainValue(value, path, path.toString());
      path.setIn(write.data, value);
    }
    write.mask.append(path);
  }
  return write;
}

Write makeUpdateWrite(const QString& documentPath, const MapValue& dottedFields) {
  QList<FieldUpdate> fields;
  fields.reserve(dottedFields.size());
  for (const auto& [key, value] : dottedFields) fields.append({FieldPath::fromDotted(key), value});
  return makeUpdateWrite(documentPath, fields);
}

Write makeDeleteWrite(const QString& documentPath) {
  checkDocumentPath(documentPath);
  Write write;
  write.kind = Write::Kind::Delete;
  write.path = documentPath;
  return write;
}

std::optional<MapValue> applyWrite(const std::optional<MapValue>& current, const Write& write,
                                   const Timestamp& commitTime) {
  MapValue result;
  switch (write.kind) {
    case Write::Kind::Verify:
      return current;
    case Write::Kind::Delete:
      return std::nullopt;
    case Write::Kind::Set:
      result = write.data;
      break;
    case Write::Kind::Patch:
      // A missing document starts as an empty map, which lets a merging set create it.
      result = current.value_or(MapValue());
      for (const FieldPath& path : write.mask) {
        if (const Value* v = path.lookup(write.data)) {
          path.setIn(result, *v);
        } else {
          path.removeFrom(result);
        }
      }
      break;
  }
  // Each transform reads the result so far, not the stored document. A Set of {n: increment 5}
  // over {n: 10} gives 5, since the new data holds no n; a merge gives 15.
  for (const FieldTransform& t : write.transforms)
    t.path.setIn(result, applyTransform(t.path.lookup(result), t.value, commitTime));
  // Each part was checked when the write was made; together, with what the document held, they
  // may still nest too deep (a long dotted path) or grow too large.
  checkDocument(write.path, result);
  return result;
}

}  // namespace mrv::platform::store
