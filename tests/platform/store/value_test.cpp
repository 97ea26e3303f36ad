/*
 * Checks how store values are held, compared, converted and changed by writes. Two comparisons run
 * through the tests: strict ==, which tells an integer from a double, and valuesEquivalent() and
 * compareValues(), which go by numeric value. Field paths reach entries of nested maps, and
 * applyWrite() works out increments, array operations and server times against a document's
 * current fields. Array operations match elements by the looser comparison, while their results
 * are checked with the strict one.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <cmath>
#include <limits>

#include "platform/store/date_time.h"
#include "platform/store/field_path.h"
#include "platform/store/value.h"
#include "platform/store/write.h"

namespace mrv::platform::store {
namespace {

// A loop over the items of a value read from a map, `for (v : map.value("k").toArray())`, must
// not walk a list that went with the temporary value.
TEST(ValueTest, ItemsOfATemporaryValueOutliveIt) {
  // On a temporary, toArray() returns an object, which a range-for keeps alive for the whole loop;
  // on an lvalue it returns a reference, so nothing is copied. Returning a reference in both cases
  // would leave the loop below walking a destroyed list.
  static_assert(std::is_same_v<decltype(std::declval<Value>().toArray()), const ArrayValue>);
  static_assert(std::is_same_v<decltype(std::declval<Value>().toMap()), const MapValue>);
  static_assert(
      std::is_same_v<decltype(std::declval<const Value&>().toArray()), const ArrayValue&>);
  const MapValue document{{"users", Value::array({"a", "b"})}};
  QStringList seen;
  for (const Value& v : document.value("users").toArray()) seen.append(v.toString());
  EXPECT_EQ(seen, (QStringList{"a", "b"}));
  // A pointer found in the map of a temporary value points into the shared data, which lives on.
  const MapValue nested{{"settings", MapValue{{"on", true}}}};
  const Value* on = nested.value("settings").toMap().find("on");
  ASSERT_TRUE(on);
  EXPECT_TRUE(on->toBool());
}

TEST(ValueTest, MissingKeyIsNotNull) {
  const MapValue m{{"present", Value()}};
  EXPECT_TRUE(m.contains("present"));
  EXPECT_FALSE(m.contains("absent"));
  EXPECT_NE(m.find("present"), nullptr);
  EXPECT_EQ(m.find("absent"), nullptr);
  EXPECT_TRUE(m.value("absent").isNull())
      << "value() reads an absent key as null; find() tells them apart";
}

TEST(ValueTest, MapsKeepInsertionOrderAndCompareWithoutIt) {
  MapValue m{{"b", 1}, {"a", 2}};
  m.insert("c", 3);
  // Inserting a key that exists replaces its value but keeps its place: b goes from 1 to 4 and
  // still comes first.
  m.insert("b", 4);
  EXPECT_EQ(m.keys(), (QStringList{"b", "a", "c"}));
  EXPECT_EQ(m, (MapValue{{"a", 2}, {"c", 3}, {"b", 4}}));
}

TEST(ValueTest, StrictEqualityAndStoreEquivalence) {
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_TRUE(valuesEquivalent(Value(1), Value(1.0)));
  // NaN is equivalent to itself here, unlike in plain double comparison.
  EXPECT_TRUE(valuesEquivalent(Value(std::nan("")), Value(std::nan(""))));
  EXPECT_FALSE(valuesEquivalent(Value("1"), Value(1)));
}

TEST(ValueTest, NumbersCompareExactlyAcrossTypes) {
  // A double cannot hold 2^53 + 1. Converting it would round to 2^53 and make the two sides equal,
  // so the comparison must not go through double.
  const qint64 big = (qint64(1) << 53) + 1;
  EXPECT_TRUE(compareValues(Value(big), Value(static_cast<double>(qint64(1) << 53))) > 0);
  // NaN has a fixed place in the order, below even minus infinity.
  EXPECT_TRUE(compareValues(Value(std::nan("")), Value(-std::numeric_limits<double>::infinity())) <
              0);
  EXPECT_TRUE(compareValues(Value(2), Value(2.5)) < 0);
  EXPECT_TRUE(compareValues(Value(-0.0), Value(0)) == 0);
  // The largest qint64 is about 9.22e18, so 1e19 has no integer to be converted to; the order must
  // be settled without that cast.
  EXPECT_TRUE(compareValues(Value(std::numeric_limits<qint64>::max()), Value(1e19)) < 0);
}

TEST(ValueTest, TextsCompareByCodePoint) {
  // U+FF61 is below U+1F600 as code points (and in UTF-8), though not as UTF-16 code units.
  EXPECT_TRUE(compareValues(Value(QStringLiteral("\uFF61")), Value(QStringLiteral("\U0001F600"))) <
              0);
  EXPECT_TRUE(compareValues(Value("a"), Value("ab")) < 0);
  // Upper case sorts first, as B is U+0042 and a is U+0061; no locale or case rule applies.
  EXPECT_TRUE(compareValues(Value("B"), Value("a")) < 0);
}

TEST(DateTimeTest, ConversionsKeepTheInstantAndTheFlag) {
  const DateTime utc = DateTime::fromMicros(1'700'000'000'123'456, true);
  const Timestamp ts = utc.toTimestamp();
  EXPECT_EQ(ts.seconds, 1'700'000'000);
  EXPECT_EQ(ts.nanos, 123'456'000);
  const DateTime read = DateTime::fromTimestamp(ts);
  // isSameInstant() ignores the UTC flag, which == compares as well.
  EXPECT_TRUE(read.isSameInstant(utc));
  EXPECT_NE(read, utc) << "a date-time read from the store is local";
  EXPECT_EQ(read.toUtc(), utc);
  EXPECT_EQ(DateTime::fromTimestamp(Timestamp{1, 999}).microsSinceEpoch(), 1'000'000)
      << "below a microsecond dropped";
  // Seconds round down, not toward zero, so that nanos is never negative here: -1 microsecond is
  // -1 second plus 999'999'000 nanoseconds.
  const DateTime before = DateTime::fromMicros(-1, true);
  EXPECT_EQ(before.toTimestamp().seconds, -1);
  EXPECT_EQ(before.toTimestamp().nanos, 999'999'000);
  EXPECT_EQ(utc.toQDateTime().timeSpec(), Qt::UTC);
  EXPECT_EQ(utc.toQDateTime().toMSecsSinceEpoch(), 1'700'000'000'123);
  EXPECT_EQ(utc.toIsoString(), QStringLiteral("2023-11-14T22:13:20.123456Z"));
  EXPECT_EQ(DateTime::parseIso(QStringLiteral("2023-11-14T22:13:20.123456Z")), utc);
  EXPECT_EQ(DateTime::parseIso(QStringLiteral("2023-11-14T23:13:20.123456+01:00")), utc)
      << "an offset gives UTC too";
  EXPECT_FALSE(DateTime::parseIso(QStringLiteral("2023-11-14T22:13:20.123456")).isUtc())
      << "no zone: local";
  EXPECT_FALSE(DateTime::parseIso(QStringLiteral("2023-11-14")).isUtc());
  // A Value does not keep the UTC flag: the date-time equals its bare timestamp, and reading it
  // back gives the local form.
  EXPECT_EQ(Value(utc), Value(ts));
  EXPECT_EQ(Value(utc).toDateTime(), read);
}

TEST(FieldPathTest, DottedPathsAndBackticks) {
  EXPECT_EQ(FieldPath("a.b.c").segments(), (QStringList{"a", "b", "c"}));
  // Backticks make a dot part of a segment's name instead of a separator, and toString() puts them
  // back where a segment needs them.
  EXPECT_EQ(FieldPath("a.`b.c`").segments(), (QStringList{"a", "b.c"}));
  EXPECT_EQ(FieldPath(QStringList{"a", "b.c"}).toString(), QStringLiteral("a.`b.c`"));
  EXPECT_FALSE(FieldPath("a..b").isValid());
  EXPECT_FALSE(FieldPath("").isValid());
  EXPECT_TRUE(FieldPath::documentId().isDocumentId());
  MapValue m;
  FieldPath("x.y").setIn(m, 1);
  EXPECT_EQ(m, (MapValue{{"x", MapValue{{"y", 1}}}}));
  // Removing the last entry leaves its parent behind as an empty map.
  FieldPath("x.y").removeFrom(m);
  EXPECT_EQ(m, (MapValue{{"x", MapValue{}}}));
}

TEST(WriteTest, IncrementsAndArrayOperations) {
  const Timestamp now{5, 0};
  // The result is dereferenced unchecked, so use this only for writes that yield a document; an
  // empty `current` still does.
  const auto apply = [&](const MapValue& current, const MapValue& update) {
    return *applyWrite(current, makeUpdateWrite("c/d", update), now);
  };
  EXPECT_EQ(apply({{"n", 1}}, {{"n", FieldValue::increment(qint64(2))}}).value("n"), Value(3));
  EXPECT_EQ(apply({{"n", 1}}, {{"n", FieldValue::increment(0.5)}}).value("n"), Value(1.5));
  // A field that holds no number, or is absent, adds nothing: the result is the increment itself.
  EXPECT_EQ(apply({{"n", "text"}}, {{"n", FieldValue::increment(qint64(2))}}).value("n"), Value(2));
  EXPECT_EQ(apply({}, {{"n", FieldValue::increment(qint64(2))}}).value("n"), Value(2));
  // Integer increments stop at the limit: the maximum plus 1 stays the maximum instead of wrapping
  // to a negative number.
  EXPECT_EQ(
      apply({{"n", std::numeric_limits<qint64>::max()}}, {{"n", FieldValue::increment(qint64(1))}})
          .value("n"),
      Value(std::numeric_limits<qint64>::max()));
  // A field that is no array does not stop the union, and an operand given twice is added once.
  EXPECT_EQ(apply({{"a", 1}}, {{"a", FieldValue::arrayUnion({1, 2, 2})}}).value("a"),
            Value::array({1, 2}));
  // Removal takes out every equivalent element, here both 1 and 1.0. On an absent field it leaves
  // an empty array.
  EXPECT_EQ(
      apply({{"a", Value::array({1, 1.0, 2})}}, {{"a", FieldValue::arrayRemove({1})}}).value("a"),
      Value::array({2}));
  EXPECT_EQ(apply({}, {{"a", FieldValue::arrayRemove({1})}}).value("a"), Value(ArrayValue{}));
  EXPECT_EQ(apply({}, {{"t", FieldValue::serverTimestamp()}}).value("t"), Value(now));
}

// Array unions and removals find elements by hash: the elements the store holds equivalent must
// still be one element, however they are written.
TEST(WriteTest, ArrayOperationsMatchElementsAsTheStoreComparesThem) {
  const Timestamp now{5, 0};
  const double nan = std::nan("");
  const auto apply = [&](const ArrayValue& current, const FieldValue& op) {
    return applyWrite(MapValue{{"a", Value(current)}}, makeUpdateWrite("c/d", MapValue{{"a", op}}),
                      now)
        ->value("a");
  };
  // `have` is already in the array, `other` is the operand, and `same` says whether the two must
  // count as one element.
  const struct {
    const char* rule;
    Value have;
    Value other;
    bool same;
  } cases[] = {
      {"an integer and the double it equals", 1, 1.0, true},
      {"zero and minus zero", 0, -0.0, true},
      {"NaN and NaN", nan, nan, true},
      {"maps whatever their key order", MapValue{{"a", 1}, {"b", 2.0}},
       MapValue{{"b", 2}, {"a", 1}}, true},
      {"arrays of equal numbers", Value::array({1, 2}), Value::array({1.0, 2.0}), true},
      {"2^53 + 1 and the double 2^53", qint64(9007199254740993), 9007199254740992.0, false},
      {"a whole double beyond every integer", std::numeric_limits<qint64>::max(), 9.3e18, false},
      {"a number and its text", 1, "1", false},
      {"maps of other values", MapValue{{"a", 1}}, MapValue{{"a", 2}}, false},
  };
  for (const auto& c : cases) {
    // On a match the stored element keeps its own form: a union of [1] with 1.0 stays [1]. Without
    // one, as for 1 and "1", the operand is appended.
    EXPECT_EQ(apply({c.have}, FieldValue::arrayUnion({c.other})),
              c.same ? Value::array({c.have}) : Value::array({c.have, c.other}))
        << c.rule;
    EXPECT_EQ(apply({c.have, "kept"}, FieldValue::arrayRemove({c.other})),
              c.same ? Value::array({"kept"}) : Value::array({c.have, "kept"}))
        << c.rule;
  }

  // Large arrays: each element is looked up once, not compared with every other.
  ArrayValue many, others;
  // The integers 0 to 59999 and the doubles 30000 to 89999 overlap in 30000 values. Removal
  // therefore leaves the first 30000, and the union adds 30000 to 60000, making 90000.
  for (int i = 0; i < 60000; ++i) {
    many.append(i);
    others.append(double(i + 30000));
  }
  EXPECT_EQ(apply(many, FieldValue::arrayRemove(others)).toArray(), many.mid(0, 30000));
  EXPECT_EQ(apply(many, FieldValue::arrayUnion(others)).toArray().size(), 90000);
}

}  // namespace
}  // namespace mrv::platform::store
