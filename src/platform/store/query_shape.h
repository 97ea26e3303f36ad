#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "platform/store/field_path.h"
#include "platform/store/value.h"

namespace mrv::platform::store {

// The most values an `in`, `not-in` or `array-contains-any` filter takes, and the most
// combinations of them one query may ask for.
inline constexpr int kMaxDisjunctionValues = 30;

enum class FilterOp {
  LessThan,
  LessThanOrEqual,
  Equal,
  NotEqual,
  GreaterThanOrEqual,
  GreaterThan,
  ArrayContains,
  ArrayContainsAny,
  In,
  NotIn,
};

struct Filter {
  FieldPath field;
  FilterOp op = FilterOp::Equal;
  Value
      value;  // an array for In, NotIn and ArrayContainsAny; document ids as texts for the id field

  bool isInequality() const;
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct OrderBy {
  FieldPath field;
  bool descending = false;
  friend bool operator==(const OrderBy&, const OrderBy&) = default;
};

// A document as a backend hands it over: its full path, whether it exists, its data and the
// version of its last write (a number that grows with every commit; 0 for a missing document).
struct DocumentData {
  QString path;
  bool exists = false;
  MapValue data;
  qint64 version = 0;

  QString id() const;
  QString collectionPath() const;
};

// A query as a backend runs it. Built by Query; immutable values with equality, so a backend or
// a cache can key by them.
struct QueryShape {
  QString collectionPath;
  QList<Filter> filters;
  QList<OrderBy> orderBy;  // as the caller gave it
  qint64 limit = -1;       // -1: no limit
  bool limitToLast = false;

  // Throws Error "invalid-argument" for a query the store does not run (too many `in` values,
  // two array-contains filters, a bad field path, ...).
  void validate() const;

  // The complete order of the result: the explicit orders, then each field with an inequality
  // filter, then the document id, the added ones in the direction of the last explicit order.
  QList<OrderBy> normalizedOrder() const;

  // Whether a document is in the result before the limit is applied: it matches every filter
  // and holds every ordered field.
  bool matches(const DocumentData& document) const;
  // Less-than by the normalized order.
  bool lessThan(const DocumentData& a, const DocumentData& b, const QList<OrderBy>& order) const;
  // Filters, sorts and limits a set of candidate documents of the collection.
  QList<DocumentData> evaluate(QList<DocumentData> candidates) const;

  QString debugString() const;

  friend bool operator==(const QueryShape&, const QueryShape&) = default;
};

size_t qHash(const QueryShape& shape, size_t seed = 0);

// Whether one filter holds for a document (`value` is the field's value or nullptr when absent).
bool filterMatches(const Filter& filter, const Value* value);

// Document ids: not empty, no "/", not "." or "..", well-formed, at most kMaxNameBytes of UTF-8.
bool isValidDocumentId(const QString& id);
// "users" or "rooms/r1/messages": an odd number of valid segments.
bool isValidCollectionPath(const QString& path);
// "users/u1": an even number of valid segments.
bool isValidDocumentPath(const QString& path);

}  // namespace mrv::platform::store
