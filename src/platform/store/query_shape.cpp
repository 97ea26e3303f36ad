/*
 * Checks, orders and runs queries over documents held in memory. evaluate() filters its candidates
 * with matches(), which hands each field's value to filterMatches(), then sorts them with
 * lessThan() in the order from normalizedOrder() and cuts the list to the limit. QueryView patches
 * live results with the same matches() and lessThan(), so a change to either alters full
 * evaluations and patches alike. Only validate() throws for a bad shape; the evaluating methods do
 * not call it, so callers run it first.
 */
#include "platform/store/query_shape.h"

#include <QHashFunctions>
#include <QStringTokenizer>
#include <algorithm>

#include "engine/error.h"
#include "platform/store/document_limits.h"

namespace mrv::platform::store {
namespace {

Error invalid(const QString& message) {
  return Error(errc::kInvalidArgument, message);
}

// A slash inside an id would shift the segment count that tells collection paths from document
// paths. The length limit counts UTF-8 bytes, not UTF-16 units, so an id of accented letters
// reaches it sooner than one of plain ASCII.
bool validId(QStringView id) {
  return !id.isEmpty() && !id.contains(QLatin1Char('/')) && id != QLatin1String(".") &&
         id != QLatin1String("..") && isWellFormed(id) && utf8Size(id) <= kMaxNameBytes;
}

// Every reference made checks its path, so the walk takes views of the segments instead of
// splitting the path into new strings.
bool validSegments(const QString& path, bool wantOdd) {
  if (path.isEmpty()) return false;
  qsizetype segments = 0;
  // The tokenizer keeps empty parts, so a leading, trailing or doubled slash gives an empty
  // segment, which validId() refuses: "rooms//messages" has three segments but fails at the
  // second.
  for (const QStringView segment : QStringTokenizer(path, QLatin1Char('/'))) {
    if (!validId(segment)) return false;
    ++segments;
  }
  return (segments % 2 == 1) == wantOdd;
}

// Uses the same equivalence as the Equal filter, so `in` with one value and `==` agree on which
// values match.
bool arrayHas(const ArrayValue& values, const Value& needle) {
  for (const Value& v : values) {
    if (valuesEquivalent(v, needle)) return true;
  }
  return false;
}

const char* opName(FilterOp op) {
  switch (op) {
    case FilterOp::LessThan:
      return "<";
    case FilterOp::LessThanOrEqual:
      return "<=";
    case FilterOp::Equal:
      return "==";
    case FilterOp::NotEqual:
      return "!=";
    case FilterOp::GreaterThanOrEqual:
      return ">=";
    case FilterOp::GreaterThan:
      return ">";
    case FilterOp::ArrayContains:
      return "array-contains";
    case FilterOp::ArrayContainsAny:
      return "array-contains-any";
    case FilterOp::In:
      return "in";
    case FilterOp::NotIn:
      return "not-in";
  }
  // Reached only by a number outside the enum. The switch has no default, which lets a compiler
  // with switch warnings point out an operator added without a name.
  return "?";
}

// The operators for which filterMatches() reads the filter value as an array without checking it;
// validate() uses this test to demand a non-empty array.
bool takesList(FilterOp op) {
  return op == FilterOp::In || op == FilterOp::NotIn || op == FilterOp::ArrayContainsAny;
}

}  // namespace

// NotEqual and NotIn count too, so normalizedOrder() also sorts by the fields they name.
bool Filter::isInequality() const {
  switch (op) {
    case FilterOp::LessThan:
    case FilterOp::LessThanOrEqual:
    case FilterOp::GreaterThan:
    case FilterOp::GreaterThanOrEqual:
    case FilterOp::NotEqual:
    case FilterOp::NotIn:
      return true;
    default:
      return false;
  }
}

// "users/u1" has its last slash at 5, so the id starts at 6. Without a slash lastIndexOf() gives
// -1 and the whole path is the id.
QString DocumentData::id() const {
  return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}
QString DocumentData::collectionPath() const {
  return path.left(path.lastIndexOf(QLatin1Char('/')));
}

bool isValidDocumentId(const QString& id) {
  return validId(id);
}
bool isValidCollectionPath(const QString& path) {
  return validSegments(path, true);
}
bool isValidDocumentPath(const QString& path) {
  return validSegments(path, false);
}

bool filterMatches(const Filter& filter, const Value* value) {
  if (!value) return false;  // a filter never matches a document that lacks the field
  const Value& v = *value;
  switch (filter.op) {
    case FilterOp::Equal:
      return valuesEquivalent(v, filter.value);
    case FilterOp::NotEqual:
      // A null field never matches `!=`, whatever the filter value; `!= null` therefore means that
      // the field is present and not null.
      return !v.isNull() && !valuesEquivalent(v, filter.value);
    case FilterOp::LessThan:
      // Range filters hold only between values of equal typeOrder(). lessThan() has no such test,
      // since a sort must place values of different types too.
      return typeOrder(v) == typeOrder(filter.value) && compareValues(v, filter.value) < 0;
    case FilterOp::LessThanOrEqual:
      return typeOrder(v) == typeOrder(filter.value) && compareValues(v, filter.value) <= 0;
    case FilterOp::GreaterThan:
      return typeOrder(v) == typeOrder(filter.value) && compareValues(v, filter.value) > 0;
    case FilterOp::GreaterThanOrEqual:
      return typeOrder(v) == typeOrder(filter.value) && compareValues(v, filter.value) >= 0;
    case FilterOp::ArrayContains:
      return v.isArray() && arrayHas(v.toArray(), filter.value);
    case FilterOp::ArrayContainsAny:
      if (!v.isArray()) return false;
      for (const Value& wanted : filter.value.toArray()) {
        if (arrayHas(v.toArray(), wanted)) return true;
      }
      return false;
    case FilterOp::In:
      // The roles are swapped from the array filters: the list is the filter's, and the field's
      // value is looked up as one whole, even when it is itself an array.
      return arrayHas(filter.value.toArray(), v);
    case FilterOp::NotIn:
      return !v.isNull() && !arrayHas(filter.value.toArray(), v);
  }
  return false;
}

// Throws at the first rule broken. Checks on a single filter run inside the loop; rules about how
// filters combine wait until all have been counted.
void QueryShape::validate() const {
  if (!isValidCollectionPath(collectionPath))
    throw invalid(QStringLiteral("invalid collection path \"%1\"").arg(collectionPath));
  // -1 means no limit and passes, as does 0, which gives an empty result.
  if (limit < -1) throw invalid(QStringLiteral("a limit must not be negative"));
  if (limitToLast && orderBy.isEmpty())
    throw invalid(QStringLiteral("limitToLast needs at least one orderBy"));
  int arrayFilters = 0;
  int notIns = 0;
  int notEquals = 0;
  qint64 combinations = 1;
  for (const Filter& f : filters) {
    if (!f.field.isValid())
      throw invalid(QStringLiteral("invalid field path \"%1\"").arg(f.field.toString()));
    // A value no document could hold is refused before anything walks it.
    checkValue(f.value, takesList(f.op) ? -1 : 0, f.field.toString());
    if (f.value.isServerValue())
      throw invalid(QStringLiteral("a server value cannot be a filter value"));
    if (takesList(f.op)) {
      if (!f.value.isArray() || f.value.toArray().isEmpty()) {
        throw invalid(QStringLiteral("'%1' filters need a non-empty list of values")
                          .arg(QLatin1String(opName(f.op))));
      }
      const qsizetype n = f.value.toArray().size();
      if (n > kMaxDisjunctionValues) {
        throw invalid(QStringLiteral("'%1' filters take at most %2 values, got %3")
                          .arg(QLatin1String(opName(f.op)))
                          .arg(kMaxDisjunctionValues)
                          .arg(n));
      }
      // The product counts the pairings a query asks for: an `in` of 5 values with an
      // `array-contains-any` of 6 gives 30 and passes, while 5 with 7 gives 35 and is refused
      // below. A not-in list has the size limit above but stays out of the product.
      if (f.op != FilterOp::NotIn) combinations *= n;
    }
    if (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny) ++arrayFilters;
    if (f.op == FilterOp::NotIn) ++notIns;
    if (f.op == FilterOp::NotEqual) ++notEquals;
    if (f.field.isDocumentId()) {
      if (f.op == FilterOp::ArrayContains || f.op == FilterOp::ArrayContainsAny) {
        throw invalid(QStringLiteral("array filters cannot apply to the document id"));
      }
      // A single value is wrapped in a list so that one loop checks both forms. The values are
      // bare ids: "u1" passes, "users/u1" fails on its slash.
      const ArrayValue ids = takesList(f.op) ? f.value.toArray() : ArrayValue{f.value};
      for (const Value& id : ids) {
        if (!id.isString() || !isValidDocumentId(id.toString())) {
          throw invalid(QStringLiteral("document id filters take valid document ids, got %1")
                            .arg(id.debugString()));
        }
      }
    }
  }
  if (arrayFilters > 1)
    throw invalid(
        QStringLiteral("a query takes at most one array-contains or array-contains-any filter"));
  if (notIns > 1) throw invalid(QStringLiteral("a query takes at most one not-in filter"));
  if (notIns > 0 && notEquals > 0)
    throw invalid(QStringLiteral("not-in cannot be combined with '!='"));
  if (combinations > kMaxDisjunctionValues) {
    throw invalid(
        QStringLiteral("a query's in and array-contains-any filters allow at most %1 combinations")
            .arg(kMaxDisjunctionValues));
  }
  for (qsizetype i = 0; i < orderBy.size(); ++i) {
    if (!orderBy[i].field.isValid())
      throw invalid(QStringLiteral("invalid order field \"%1\"").arg(orderBy[i].field.toString()));
    // Ids are unique within a collection, so an order listed after the id could never decide
    // anything.
    if (orderBy[i].field.isDocumentId() && i + 1 != orderBy.size()) {
      throw invalid(QStringLiteral("ordering by the document id must come last"));
    }
  }
}

// With filters b > 1 and a != 2 and an explicit order of c descending, the result is c, a, b and
// the document id, all descending. Without an explicit order the added fields ascend.
QList<OrderBy> QueryShape::normalizedOrder() const {
  QList<OrderBy> result = orderBy;
  const bool lastDescending = orderBy.isEmpty() ? false : orderBy.last().descending;
  auto listed = [&result](const FieldPath& field) {
    return std::any_of(result.begin(), result.end(),
                       [&field](const OrderBy& o) { return o.field == field; });
  };
  QList<FieldPath> inequalityFields;
  for (const Filter& f : filters) {
    if (f.isInequality() && !f.field.isDocumentId() && !inequalityFields.contains(f.field))
      inequalityFields.append(f.field);
  }
  // Sorting by path makes the added orders independent of the sequence in which the filters were
  // given.
  std::sort(inequalityFields.begin(), inequalityFields.end());
  for (const FieldPath& field : inequalityFields) {
    if (!listed(field)) result.append(OrderBy{field, lastDescending});
  }
  // The id breaks ties, so two different documents of a collection never compare equal and each
  // has one definite place in the result.
  if (!listed(FieldPath::documentId()))
    result.append(OrderBy{FieldPath::documentId(), lastDescending});
  return result;
}

bool QueryShape::matches(const DocumentData& document) const {
  if (!document.exists) return false;
  for (const Filter& f : filters) {
    if (f.field.isDocumentId()) {
      // The id is part of the path, not of the data, so it is wrapped in a Value to go through the
      // same filter code.
      const Value id(document.id());
      if (!filterMatches(f, &id)) return false;
    } else if (!filterMatches(f, f.field.lookup(document.data))) {
      return false;
    }
  }
  // Only the explicit orders need this test: the fields normalizedOrder() adds come from
  // inequality filters, which have already refused a document without them.
  for (const OrderBy& o : orderBy) {
    if (!o.field.isDocumentId() && !o.field.lookup(document.data)) return false;
  }
  return true;
}

// Takes the order as an argument so that a sort does not rebuild normalizedOrder() for each
// comparison.
bool QueryShape::lessThan(const DocumentData& a, const DocumentData& b,
                          const QList<OrderBy>& order) const {
  for (const OrderBy& o : order) {
    std::strong_ordering c = std::strong_ordering::equal;
    if (o.field.isDocumentId()) {
      c = compareValues(Value(a.id()), Value(b.id()));
    } else {
      const Value* x = o.field.lookup(a.data);
      const Value* y = o.field.lookup(b.data);
      if (!x || !y) {
        // A missing field sorts before a present one, and after it when descending.
        c = (x ? 1 : 0) <=> (y ? 1 : 0);
      } else {
        c = compareValues(*x, *y);
      }
    }
    // The first order that differs decides. Full equality falls through to false, as the strict
    // ordering needed by std::stable_sort requires.
    if (c != 0) return o.descending ? c > 0 : c < 0;
  }
  return false;
}

QList<DocumentData> QueryShape::evaluate(QList<DocumentData> candidates) const {
  QList<DocumentData> result;
  for (DocumentData& d : candidates) {
    if (matches(d)) result.append(std::move(d));
  }
  const QList<OrderBy> order = normalizedOrder();
  std::stable_sort(result.begin(), result.end(), [&](const DocumentData& a, const DocumentData& b) {
    return lessThan(a, b, order);
  });
  // Of five sorted documents and a limit of 2, limitToLast keeps indexes 3 and 4 and a plain limit
  // keeps 0 and 1; both stay in the normalized order.
  if (limit >= 0 && result.size() > limit) {
    if (limitToLast) {
      result = result.mid(result.size() - limit);
    } else {
      result.resize(limit);
    }
  }
  return result;
}

QString QueryShape::debugString() const {
  QStringList parts{collectionPath};
  for (const Filter& f : filters) {
    parts.append(QStringLiteral("where %1 %2 %3")
                     .arg(f.field.toString(), QLatin1String(opName(f.op)), f.value.debugString()));
  }
  for (const OrderBy& o : orderBy) {
    parts.append(QStringLiteral("orderBy %1 %2")
                     .arg(o.field.toString(),
                          o.descending ? QStringLiteral("desc") : QStringLiteral("asc")));
  }
  if (limit >= 0)
    parts.append(QStringLiteral("%1 %2")
                     .arg(limitToLast ? QStringLiteral("limitToLast") : QStringLiteral("limit"))
                     .arg(limit));
  return parts.join(QStringLiteral(" "));
}

// Each step seeds the next, so the sequence of filters and orders affects the hash, just as it
// matters to the equality of the lists.
size_t qHash(const QueryShape& shape, size_t seed) {
  size_t h = qHashMulti(seed, shape.collectionPath, shape.limit, shape.limitToLast);
  for (const Filter& f : shape.filters) h = qHashMulti(h, f.field, static_cast<int>(f.op), f.value);
  for (const OrderBy& o : shape.orderBy) h = qHashMulti(h, o.field, o.descending);
  return h;
}

}  // namespace mrv::platform::store
