/*
 * Checks two encodings of store values: index keys, whose plain byte order has to match
 * compareValues, and whole documents, which have to decode to what was encoded. One list of sample
 * values feeds both the ordering test and the round trip. Other tests pin the exact bytes of some
 * keys, the nesting limit, and the error codes for input that is refused.
 */
#include "backend/index_key.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <cmath>
#include <limits>

#include "backend/value_codec.h"
#include "engine/error.h"

namespace mrv::backend {
namespace {

using namespace mrv::platform::store;

// Values picked as edges and near neighbours. 2^53 + 1 and the double 2^53 become equal if the
// integer is converted to double. U+FF61 sorts after U+1F600 by UTF-16 units but before it by code
// point. "a-x/b" sorts before "a/b" as plain text, but after it when compared segment by segment.
// The order of the list does not matter, as the ordering test asks compareValues about each pair.
QList<Value> sampleValues() {
  return {
      Value(),
      Value(false),
      Value(true),
      Value(std::nan("")),
      Value(-std::numeric_limits<double>::infinity()),
      Value(std::numeric_limits<qint64>::min()),
      Value(-1.5),
      Value(-1),
      Value(0),
      Value(-0.0),
      Value(0.5),
      Value(1),
      Value(1.0),
      Value((qint64(1) << 53) + 1),
      Value(static_cast<double>(qint64(1) << 53)),
      Value(std::numeric_limits<qint64>::max()),
      Value(1e300),
      Value(Timestamp{-5, 10}),
      Value(Timestamp{0, 0}),
      Value(Timestamp{0, 1}),
      Value(""),
      Value(QString(QChar(0))),
      Value("a"),
      Value(QString(QStringLiteral("a") + QChar(0))),
      Value("ab"),
      Value("b"),
      Value(QStringLiteral("\uFF61")),
      Value(QStringLiteral("\U0001F600")),
      Value::bytes(QByteArray()),
      Value::bytes(QByteArray("\x00", 1)),
      Value::bytes(QByteArray("\xff", 1)),
      Value::reference("a/b"),
      Value::reference("a/b/c/d"),
      Value::reference("a-x/b"),
      Value(GeoPoint{-10, 5}),
      Value(GeoPoint{-10, 6}),
      Value(GeoPoint{3, -100}),
      Value::array({}),
      Value::array({1}),
      Value::array({1, 2}),
      Value::array({"a"}),
      Value(MapValue{}),
      Value(MapValue{{"a", 1}}),
      Value(MapValue{{"a", 1}, {"b", 1}}),
      Value(MapValue{{"a", 2}}),
      Value(MapValue{{"b", 0}}),
  };
}

// Only the sign of QByteArray::compare has a meaning, so results are cut down to -1, 0 or 1 before
// they are compared.
int sign(int c) {
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}
int sign(std::strong_ordering c) {
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Takes every pair both ways round, and each value with itself, ascending and descending.
TEST(IndexKeyTest, ByteOrderIsTheStoreOrderBothWays) {
  const QList<Value> values = sampleValues();
  for (const Value& a : values) {
    for (const Value& b : values) {
      for (bool descending : {false, true}) {
        // Both keys begin with the same bytes, so what appendValue adds decides the order.
        QByteArray ka("prefix"), kb("prefix");
        index_key::appendValue(ka, a, descending);
        index_key::appendValue(kb, b, descending);
        // Descending turns the sign round: where a is less than b, -1 becomes 1.
        const int expected = sign(compareValues(a, b)) * (descending ? -1 : 1);
        // Equal values need identical bytes, or a lookup by one would miss entries written with
        // the other.
        if (expected == 0) {
          EXPECT_EQ(ka, kb) << a.debugString().toStdString() << " and "
                            << b.debugString().toStdString();
          continue;
        }
        // A following field must not change the order decided by this one.
        index_key::appendText(ka, QStringLiteral("zzz"));
        // The larger text goes to ka and the empty one to kb. If "a" were written without an end
        // mark, "a" followed by "zzz" would wrongly sort after "ab". As pairs come both ways
        // round, each value takes the larger text in turn.
        index_key::appendText(kb, QStringLiteral(""));
        const int byKey = sign(ka.compare(kb));
        EXPECT_EQ(byKey, expected)
            << a.debugString().toStdString() << " vs " << b.debugString().toStdString()
            << (descending ? " desc" : " asc");
      }
    }
  }
}

// Files keep their index entries: the bytes of a key never change, or every entry written before
// would read as damaged.
TEST(IndexKeyTest, KeysKeepTheirBytes) {
  // In the text and bytes cases a zero byte inside the value is written 00 ff and the end is 00
  // 01, so "a" sorts before "a" with a zero after it. The timestamp's seconds have their top bit
  // flipped, which puts negative seconds below positive ones. Lengths are passed because the
  // literals contain zeros, and the literals are split so that a following "b" is not read as a
  // hex digit.
  const struct {
    Value value;
    QByteArray bytes;
  } cases[] = {
      {Value(QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))), QByteArray("\x19"
                                                                                        "a\0\xff"
                                                                                        "b\0\x01",
                                                                                        7)},
      {Value(""), QByteArray("\x19\0\x01", 3)},
      {Value::bytes(QByteArray("\0\0", 2)), QByteArray("\x1e\0\xff\0\xff\0\x01", 7)},
      {Value(Timestamp{1, 2}), QByteArray("\x14\x80\0\0\0\0\0\0\x01\0\0\0\0\0\0\0\x02", 17)},
  };
  for (const auto& c : cases) {
    QByteArray key;
    index_key::appendValue(key, c.value);
    EXPECT_EQ(key.toHex(), c.bytes.toHex()) << c.value.debugString().toStdString();
  }
}

// The keys are numbered backwards, so insertion order differs from the order of the values. The
// samples include NaN, so the equality check needs Value to treat NaN as equal to itself, unlike a
// plain double.
TEST(ValueCodecTest, DocumentsRoundTripExactly) {
  MapValue doc;
  const QList<Value> values = sampleValues();
  for (qsizetype i = 0; i < values.size(); ++i)
    doc.insert(QStringLiteral("k%1").arg(values.size() - i), values[i]);
  // Puts every sample through the codec again, inside a list inside a map.
  doc.insert("nested", MapValue{{"list", Value(values)}});
  const MapValue back = decodeDocument(encodeDocument(doc));
  EXPECT_EQ(back, doc);
  EXPECT_EQ(back.keys(), doc.keys());
  EXPECT_THROW(decodeDocument(encodeDocument(doc).chopped(3)), mrv::Error);
}

TEST(ValueCodecTest, WhatItStoresReadsBackAndDamageIsDataLoss) {
  // The deepest document the reader takes, and one level more.
  auto nested = [](int levels) {
    // Wraps the value 1 in as many maps as levels says: 1 gives {m: 1}, 2 gives {m: {m: 1}}.
    QList<Value> chain{Value(1)};
    for (int i = 1; i < levels; ++i) chain.append(Value(MapValue{{"m", chain.last()}}));
    return MapValue{{"m", chain.last()}};
  };
  const MapValue deepest = nested(100);
  EXPECT_EQ(decodeDocument(encodeDocument(deepest)), deepest);
  try {
    // The encoder has to refuse what the decoder would not take; otherwise a document could be
    // stored and never read back.
    encodeDocument(nested(101));
    ADD_FAILURE() << "a document the reader would refuse was encoded";
  } catch (const mrv::Error& e) {
    EXPECT_EQ(e.code(), QStringLiteral("invalid-argument"));
  }

  const QByteArray good = encodeDocument(MapValue{{"k", "text"}});
  // A missing last byte, a lone byte that is no document, and one byte too many: leftover input
  // counts as damage too.
  for (const QByteArray& damaged : {good.chopped(1), QByteArray("\x09", 1), good + 'x'}) {
    try {
      decodeDocument(damaged);
      ADD_FAILURE() << damaged.toHex().toStdString();
    } catch (const mrv::Error& e) {
      EXPECT_EQ(e.code(), QStringLiteral("data-loss")) << damaged.toHex().toStdString();
    }
  }
}

}  // namespace
}  // namespace mrv::backend
