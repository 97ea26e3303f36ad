/*
 * Exercises the record layer through `Sample`, from plain maps up to live queries on a store. Maps
 * become records through `fromJson` and go back through `toJson`, while `Changes` and `Update`
 * carry partial edits that tell a field left out from one set to null. The store tests write
 * through typed references and look at the raw documents with `stored`, or write raw documents to
 * create states the typed layer would not produce. Stream tests wait for each event before the
 * next write, so that every write can be matched to its own snapshot or error.
 */
#include <QHash>
#include <QList>
#include <optional>
#include <utility>

#include "models_fixture.h"
#include "sample_record.h"

namespace mrv::models::test {
namespace {

// ---- What a typed layer offers is checked when compiling ----

template <class W>
concept OffersNotEqual = requires {
  W{.isNotEqualTo = QString()};
};
// A `requires` expression turns an initializer that does not compile into false, so the absence of
// an operator can be asserted without breaking the build. The flag list of `FieldWhere` decides
// which members can be named.
static_assert(OffersNotEqual<FieldWhere<QString, kIsEqualTo | kIsNotEqualTo>>);
static_assert(!OffersNotEqual<FieldWhere<QString, kIsEqualTo>>,
              "an operator the field does not list");

// Holds when `title` can be initialized from `std::nullopt`. A plain `std::optional` member would
// accept it and could not tell "left out" from "null", so this guards the field type used in both
// partial-edit structs.
template <class C>
concept TakesNullForTitle = requires {
  C{.title = std::nullopt};
};
static_assert(!TakesNullForTitle<Sample::Changes>,
              "null for a field that may not be null does not compile");
static_assert(!TakesNullForTitle<Sample::Update>);

// ---- Reader rules ----

MapValue minimal() {
  // Title and level are the two keys without a default or a null fallback. Rows and tests below
  // start from this map and change what they need.
  return {{"title", "T"}, {"level", "low"}};
}

// The number at the start of `rule` is repeated in the messages of the next test, so a failure can
// be traced to its reader rule. `path` is the key that failed, with a dot between levels, as in
// `child.name`.
struct FailRow {
  const char* rule;
  MapValue json;
  const char* code;
  QString message;
  QString path;
};

TEST(RecordReaderTest, FailuresCarryTheExactTexts) {
  // Each row spoils a single key of a readable map, so the failure can come from nowhere else.
  // Texts are compared in full, so a changed word in the reader breaks them. An absent key and a
  // null one give the same text, and a bad list element reports the key of its list without an
  // index.
  const QList<FailRow> rows = {
      {"3: required key absent", without(minimal(), "title"), "type-error",
       "type 'Null' is not a subtype of type 'String' in type cast", "title"},
      {"3: required key null", with(minimal(), "title", Value()), "type-error",
       "type 'Null' is not a subtype of type 'String' in type cast", "title"},
      {"4: wrong type in a required field", with(minimal(), "title", 3), "type-error",
       "type 'int' is not a subtype of type 'String' in type cast", "title"},
      {"4: wrong type in an optional field", with(minimal(), "note", true), "type-error",
       "type 'bool' is not a subtype of type 'String' in type cast", "note"},
      {"4: a string in a number field", with(minimal(), "count", "3"), "type-error",
       "type 'String' is not a subtype of type 'num' in type cast", "count"},
      {"4: a string in a fractional field", with(minimal(), "ratio", "0.5"), "type-error",
       "type 'String' is not a subtype of type 'num' in type cast", "ratio"},
      {"4: a number in a flag field", with(minimal(), "done", 1), "type-error",
       "type 'int' is not a subtype of type 'bool' in type cast", "done"},
      {"6: a text where a list is expected", with(minimal(), "tags", "a"), "type-error",
       "type 'String' is not a subtype of type 'List<dynamic>' in type cast", "tags"},
      {"6: a list element of the wrong type", with(minimal(), "tags", Value::array({"a", 2})),
       "type-error", "type 'int' is not a subtype of type 'String' in type cast", "tags"},
      {"6: a null list element", with(minimal(), "tags", Value::array({"a", Value()})),
       "type-error", "type 'Null' is not a subtype of type 'String' in type cast", "tags"},
      {"7: a string where a timestamp is expected", with(minimal(), "created_at", "2025-01-01"),
       "type-error", "type 'String' is not a subtype of type 'Timestamp' in type cast",
       "created_at"},
      {"8: a name outside the enumeration", with(minimal(), "kind", "other"), "argument-error",
       "`other` is not one of the supported values: plain, fancy, joinRequest", "kind"},
      {"8: a known name in the wrong case", with(minimal(), "kind", "JoinRequest"),
       "argument-error",
       "`JoinRequest` is not one of the supported values: plain, fancy, joinRequest", "kind"},
      {"8: a number in an enumeration field", with(minimal(), "kind", 42), "argument-error",
       "`42` is not one of the supported values: plain, fancy, joinRequest", "kind"},
      {"8: a required enumeration absent", without(minimal(), "level"), "argument-error",
       "A value must be provided. Supported values: low, high", "level"},
      {"8: a required enumeration null", with(minimal(), "level", Value()), "argument-error",
       "A value must be provided. Supported values: low, high", "level"},
      {"9: a nested record that is not a map", with(minimal(), "child", "x"), "type-error",
       "type 'String' is not a subtype of type 'Map<String, dynamic>' in type cast", "child"},
      {"9: the nested record's own failure", with(minimal(), "child", MapValue{{"flag", true}}),
       "type-error", "type 'Null' is not a subtype of type 'String' in type cast", "child.name"},
      {"a free map that is not a map", with(minimal(), "extra", Value::array({})), "type-error",
       "type 'List<dynamic>' is not a subtype of type 'Map<String, dynamic>' in type cast",
       "extra"},
      {"a point that is not a point", with(minimal(), "place", 1.5), "type-error",
       "type 'double' is not a subtype of type 'GeoPoint' in type cast", "place"},
  };
  for (const FailRow& row : rows) {
    // Adds the rule to every failure reported inside this pass of the loop, since all rows share
    // the same three checks.
    SCOPED_TRACE(row.rule);
    const RecordReadError e = readFailure<Sample>(row.json);
    EXPECT_EQ(e.code(), QString::fromLatin1(row.code));
    EXPECT_EQ(e.message(), row.message);
    EXPECT_EQ(e.path(), row.path);
  }
}

TEST(RecordReaderTest, AbsentNullAndPresentValues) {
  // With just the required keys present, each other field shows either its default or null.
  const Sample defaults = Sample::fromJson(minimal());
  EXPECT_EQ(defaults.id, std::nullopt) << "1: optional absent gives null";
  EXPECT_EQ(defaults.count, 1) << "2: default";
  EXPECT_EQ(defaults.ratio, 0.5);
  EXPECT_FALSE(defaults.done);
  EXPECT_TRUE(defaults.tags.isEmpty());
  EXPECT_EQ(defaults.kind, SampleKind::plain)
      << "8: a defaulted enumeration absent takes its default";
  EXPECT_EQ(defaults.child, std::nullopt);

  MapValue nulls = minimal();
  // These twelve keys are all those `toJson` writes except title and level. A new optional or
  // defaulted field belongs here too, or its null case goes untested.
  for (const char* key : {"id", "count", "ratio", "done", "tags", "scores", "created_at", "kind",
                          "note", "child", "extra", "place"}) {
    nulls.insert(QString::fromLatin1(key), Value());
  }
  EXPECT_EQ(Sample::fromJson(nulls), defaults) << "1, 2: null reads as absent";

  MapValue json = minimal();
  // 3.9 reads as 3. The -2.7 in the list below becomes -2, which tells truncation from rounding
  // down, as that would give -3.
  json.insert("count", 3.9);
  json.insert("ratio", 2);
  json.insert("scores", Value::array({1, 2.7, -2.7}));
  // 123,456,789 nanoseconds keep their first six digits, 123,456 microseconds; the remaining 789
  // nanoseconds are lost.
  json.insert("created_at", Timestamp{1'700'000'000, 123'456'789});
  json.insert("kind", "joinRequest");
  json.insert("child", MapValue{{"name", "c"}});
  json.insert("extra", MapValue{{"a", 1}});
  json.insert("place", GeoPoint{1.5, 2.5});
  // A key the record does not know causes no failure.
  json.insert("unknown", "ignored");
  const Sample read = Sample::fromJson(json);
  EXPECT_EQ(read.count, 3) << "5: whole numbers truncate toward zero";
  EXPECT_EQ(read.ratio, 2.0) << "5: a fractional field takes any number";
  EXPECT_EQ(read.scores, (QList<qint64>{1, 2, -2})) << "6: list elements truncate too";
  EXPECT_EQ(read.createdAt, DateTime::fromMicros(1'700'000'000'123'456, false))
      << "7: local, to the microsecond";
  EXPECT_EQ(read.kind, SampleKind::joinRequest);
  EXPECT_EQ(read.child, (SampleChild{.name = "c", .flag = false})) << "9: nested read";
  EXPECT_EQ(read.extra, (MapValue{{"a", 1}}));
  EXPECT_EQ(read.place->latitude, 1.5);
}

// ---- Writer, equality, hash, debug text, copyWith ----

TEST(RecordWriterTest, ToJsonWritesEveryKeyInDeclarationOrder) {
  const Sample s{.title = "T", .level = SampleLevel::high};
  const MapValue json = s.toJson();
  // The order is part of the check, so moving a field in the record changes this list.
  EXPECT_EQ(json.keys(),
            (QStringList{"id", "title", "count", "ratio", "done", "tags", "scores", "created_at",
                         "kind", "level", "note", "child", "extra", "place"}));
  // Writing nulls matters beyond the record itself: the null filter and the ordering by creation
  // time in the query test below find these documents because the key is present.
  EXPECT_TRUE(json.value("id").isNull()) << "id is written, also when null";
  EXPECT_TRUE(json.value("child").isNull());
  EXPECT_EQ(json.value("kind"), Value("plain"));
  EXPECT_EQ(json.value("level"), Value("high"));

  const DateTime at = DateTime::fromMicros(1'700'000'000'123'456, true);
  const Sample full{.id = "x",
                    .title = "T",
                    .createdAt = at,
                    .level = SampleLevel::low,
                    .child = SampleChild{.name = "c"}};
  // 123,456 microseconds become 123,456,000 nanoseconds next to the whole seconds.
  EXPECT_EQ(full.toJson().value("created_at"), Value(Timestamp{1'700'000'000, 123'456'000}));
  EXPECT_EQ(full.toJson().value("child"), Value(MapValue{{"name", "c"}, {"flag", false}}));
  // The child is compared alone, because the UTC time above would come back as a local one and
  // make the whole records differ.
  EXPECT_EQ(Sample::fromJson(full.toJson()).child, full.child);
}

TEST(RecordWriterTest, EqualityHashAndDebugText) {
  const DateTime utc = DateTime::fromMicros(1'700'000'000'000'000, true);
  const Sample a{.title = "T", .tags = {"x", "y"}, .createdAt = utc, .level = SampleLevel::low};
  Sample b = a;
  EXPECT_EQ(a, b);
  EXPECT_EQ(qHash(a), qHash(b));
  // The same two tags in another order make a different record.
  b.tags = QStringList{"y", "x"};
  EXPECT_NE(a, b) << "lists compare in order";
  EXPECT_NE(Sample::fromJson(a.toJson()), a)
      << "a date-time read back is local, so not equal to a UTC one";
  // The instant survives the round trip; what differs is the local or UTC marking, which takes
  // part in equality.
  EXPECT_EQ(Sample::fromJson(a.toJson()).createdAt->microsSinceEpoch(), utc.microsSinceEpoch());

  // Nearly every field is set so that each kind of value shows its text form. `count` keeps its
  // default and `note` stays null, so both of those forms appear as well.
  const Sample s{.id = "i1",
                 .title = "Hello",
                 .ratio = 2,
                 .tags = {"a", "b"},
                 .scores = {1},
                 .createdAt = DateTime::fromMicros(1'700'000'000'000'000, true),
                 .kind = SampleKind::fancy,
                 .level = SampleLevel::high,
                 .child = SampleChild{.name = "c", .flag = true},
                 .extra = MapValue{{"k", "v"}},
                 .place = GeoPoint{1, 2.5}};
  // Whole fractional numbers print with ".0", and enumeration values carry their type name, unlike
  // the bare name that `toJson` writes.
  EXPECT_EQ(
      s.toString(),
      "Sample(id: i1, title: Hello, count: 1, ratio: 2.0, done: false, tags: [a, b], scores: [1], "
      "createdAt: 2023-11-14 22:13:20.000Z, kind: SampleKind.fancy, level: SampleLevel.high, note: "
      "null, "
      "child: SampleChild(name: c, flag: true), extra: {k: v}, place: GeoPoint(1.0, 2.5))");
}

TEST(RecordWriterTest, CopyWithTellsAbsentFromNull) {
  const Sample s{.title = "T",
                 .count = 4,
                 .level = SampleLevel::low,
                 .note = "n",
                 .child = SampleChild{.name = "c"}};
  const Sample same = s.copyWith({});
  EXPECT_EQ(same, s);
  // Three cases in one call: count gets a value, note is given as null and cleared, child is left
  // out and keeps its value.
  const Sample changed = s.copyWith({.count = 5, .note = std::nullopt});
  EXPECT_EQ(changed.count, 5);
  EXPECT_EQ(changed.note, std::nullopt) << "given as null: null";
  EXPECT_EQ(changed.child, s.child) << "left out: kept";
  EXPECT_EQ(changed.title, "T");
  EXPECT_EQ(s.copyWith({.note = "m"}).note, "m");
}

// ---- Typed layer through the store ----

class TypedLayerTest : public ModelsTest {};

TEST_F(TypedLayerTest, IdRules) {
  // The record carries an id on purpose, to show that neither `add` nor `set` uses it for the
  // document or stores it.
  const Sample s{.id = "ignored", .title = "T", .level = SampleLevel::low};
  const SampleDocumentReference added = run(samplesRef().add(s));
  EXPECT_NE(added.id(), "ignored") << "add makes a new id";
  EXPECT_FALSE(stored(added.reference().path()).contains("id")) << "the id is never stored";
  EXPECT_EQ(run(added.get()).data()->id, added.id()) << "read with the document id";

  run(samplesRef().doc("d1").set(s));
  EXPECT_FALSE(stored("samples/d1").contains("id"));
  // The id comes from the document name, not from the "ignored" that was in the record when
  // written.
  EXPECT_EQ(run(samplesRef().doc("d1").get()).data()->id, "d1");

  // Written through the raw store, because the typed `set` leaves the id out and could not create
  // this state.
  run(store.doc("samples/d2").set(with(minimal(), "id", "stored-id")));
  EXPECT_EQ(run(samplesRef().doc("d2").get()).data()->id, "stored-id") << "a stored id key wins";
  // The filter matches the document name d2, while the record read from it says "stored-id". Code
  // that needs the document's own name should take it from the snapshot or reference, not from the
  // record.
  EXPECT_EQ(run(samplesRef().whereDocumentId({"d2"}).get()).docs().at(0).data().id, "stored-id");

  const SampleDocumentSnapshot missing = run(samplesRef().doc("nope").get());
  EXPECT_FALSE(missing.exists());
  // A missing document is not an error: the snapshot still knows its id but has no data.
  EXPECT_EQ(missing.data(), std::nullopt);
  EXPECT_EQ(missing.id(), "nope");

  const SampleDocumentReference fresh = samplesRef().doc();
  EXPECT_EQ(fresh.id().size(), 20) << "a new id at once, before any write";
  // Going up from a generated document leads back to an equal collection reference.
  EXPECT_EQ(fresh.parent(), samplesRef());
}

TEST_F(TypedLayerTest, UpdateTellsAbsentFromNullAndTakesServerValues) {
  const SampleDocumentReference ref = samplesRef().doc("u1");
  // Even an update without any keys reaches the store, since it fails on a missing document
  // instead of being skipped.
  EXPECT_EQ(errorOf(ref.update({})), "not-found") << "an update of a missing document fails";

  run(ref.set(
      Sample{.title = "T", .count = 2, .tags = {"a"}, .level = SampleLevel::low, .note = "n"}));
  EXPECT_EQ((Sample::Update{}.toMap()), MapValue()) << "no arguments: no keys";
  // On an existing document the same empty update succeeds and changes nothing.
  run(ref.update({}));
  EXPECT_EQ(run(ref.get()).data()->note, "n");

  // Count is left out here, and the check after the write expects its old value 2.
  const Sample::Update update{.title = "U", .tags = QStringList{"b"}, .note = std::nullopt};
  EXPECT_EQ(update.toMap(),
            (MapValue{{"title", "U"}, {"tags", Value::array({"b"})}, {"note", Value()}}));
  EXPECT_EQ(update.toMap().keys(), (QStringList{"title", "tags", "note"}))
      << "in field declaration order";
  run(ref.update(update));
  MapValue data = stored("samples/u1");
  EXPECT_EQ(data.value("title"), Value("U"));
  // `contains` comes first because a key holding null and a key that is absent are different
  // outcomes here.
  ASSERT_TRUE(data.contains("note"));
  EXPECT_TRUE(data.value("note").isNull()) << "null written as null";
  EXPECT_EQ(data.value("count"), Value(2)) << "absent: not written";

  // The `FieldValue` members stand in for plain values and are worked out against the stored data:
  // count goes from 2 to 2 + 3 = 5, and "c" joins the "b" already in tags. The time is checked for
  // presence alone, as its value is not known beforehand.
  run(ref.update({.countFieldValue = FieldValue::increment(qint64(3)),
                  .tagsFieldValue = FieldValue::arrayUnion({"c"}),
                  .createdAtFieldValue = FieldValue::serverTimestamp()}));
  const Sample after = *run(ref.get()).data();
  EXPECT_EQ(after.count, 5);
  EXPECT_EQ(after.tags, (QStringList{"b", "c"}));
  EXPECT_TRUE(after.createdAt.has_value());

  // `co_return` makes the lambda a coroutine, which its `Task` return type calls for, even though
  // nothing is awaited. The result is read after `run` has finished the transaction.
  run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    ref.transactionUpdate(tx, {.count = 9});
    co_return;
  }));
  EXPECT_EQ(run(ref.get()).data()->count, 9);
  run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    ref.transactionDelete(tx);
    co_return;
  }));
  EXPECT_FALSE(run(ref.get()).exists());
  run(ref.set(Sample{.title = "T", .level = SampleLevel::low}));
  run(ref.remove());
  EXPECT_FALSE(run(ref.get()).exists());
}

TEST_F(TypedLayerTest, FiltersUseTheStoredForm) {
  const DateTime t0 = DateTime::fromMicros(1'700'000'000'000'000, true);
  // The gaps are deliberate: a has no note, c has no creation time, and b and c keep the default
  // kind. The filters below depend on these differences.
  const QList<Sample> rows = {
      {.id = "a",
       .title = "A",
       .count = 1,
       .tags = {"x"},
       .createdAt = t0,
       .kind = SampleKind::fancy,
       .level = SampleLevel::low},
      {.id = "b",
       .title = "B",
       .count = 5,
       .tags = {"y"},
       .createdAt = t0.addSecs(60),
       .level = SampleLevel::low,
       .note = "n"},
      {.id = "c",
       .title = "C",
       .count = 3,
       .tags = {"x", "z"},
       .level = SampleLevel::low,
       .note = "m"},
  };
  // Each record is stored under its own id, so the results below can be compared as lists of
  // letters.
  for (const Sample& s : rows) run(samplesRef().doc(*s.id).set(s));
  auto ids = [](const SampleQuery& q) {
    QStringList out;
    // A named snapshot stays alive for the whole loop over its documents.
    const SampleQuerySnapshot snapshot = run(q.get());
    for (const auto& d : snapshot.docs()) out.append(d.id());
    return out;
  };
  EXPECT_EQ(ids(samplesRef().whereTitle({.whereIn = QStringList{"A", "C"}})),
            (QStringList{"a", "c"}));
  EXPECT_EQ(ids(samplesRef().whereTitle({.isNotEqualTo = "A"})), (QStringList{"b", "c"}));
  // Conditions are joined with "and": a is the one title that equals "A" and differs from "B".
  EXPECT_EQ(ids(samplesRef().whereTitle({.isEqualTo = "A", .isNotEqualTo = "B"})),
            (QStringList{"a"}))
      << "several operators add several conditions";
  EXPECT_EQ(ids(samplesRef().whereTitle({})), (QStringList{"a", "b", "c"}))
      << "no operator: no condition";
  // The result follows the filtered field, not the id: c with count 3 comes before b with count 5.
  EXPECT_EQ(ids(samplesRef().whereCount({.isGreaterThanOrEqualTo = 3})), (QStringList{"c", "b"}));
  EXPECT_EQ(ids(samplesRef().whereTags({.arrayContains = "x"})), (QStringList{"a", "c"}));
  // One shared element is enough: b matches through "y" and c through "z".
  EXPECT_EQ(ids(samplesRef().whereTags({.arrayContainsAny = QStringList{"y", "z"}})),
            (QStringList{"b", "c"}));
  EXPECT_EQ(ids(samplesRef().whereKind({.isEqualTo = SampleKind::fancy})), (QStringList{"a"}))
      << "by value name";
  EXPECT_EQ(ids(samplesRef().whereNote({.isNull = true})), (QStringList{"a"}));
  EXPECT_EQ(ids(samplesRef().whereNote({.isEqualTo = "m"})), (QStringList{"c"}));
  // The bound lies one second after a's time and 59 seconds before b's; c has null there and does
  // not match.
  EXPECT_EQ(ids(samplesRef().whereCreatedAt({.isGreaterThanOrEqualTo = t0.addSecs(1)})),
            (QStringList{"b"}))
      << "a date-time becomes a timestamp";
  // The argument asks for descending order: counts 5, 3, 1 cut to two leave b and c.
  EXPECT_EQ(ids(samplesRef().orderByCount(true).limit(2)), (QStringList{"b", "c"}));
  EXPECT_EQ(ids(samplesRef().orderByCreatedAt()), (QStringList{"c", "a", "b"}))
      << "a record writes its null keys, and null orders first";
  // The untyped query underneath keeps the filter, so it counts a and c.
  EXPECT_EQ(run(samplesRef().whereTags({.arrayContains = "x"}).reference().count()), 2);
}

TEST_F(TypedLayerTest, ReferencesAndQueriesCompareByWhatTheyName) {
  EXPECT_EQ(samplesRef().doc("a"), samplesRef().doc("a"));
  EXPECT_EQ(qHash(samplesRef().doc("a")), qHash(SampleCollectionReference(store).doc("a")));
  EXPECT_NE(samplesRef().doc("a"), samplesRef().doc("b"));
  EXPECT_EQ(samplesRef(), SampleCollectionReference(store));
  EXPECT_EQ(qHash(samplesRef()), qHash(SampleCollectionReference(store)));

  // Built separately from the same steps, the two queries must be equal and hash alike. A
  // different limit or filter value is enough to make them differ.
  const SampleQuery q1 = samplesRef().whereTitle({.isEqualTo = "A"}).orderByCount().limit(3);
  const SampleQuery q2 = samplesRef().whereTitle({.isEqualTo = "A"}).orderByCount().limit(3);
  EXPECT_EQ(q1, q2);
  EXPECT_EQ(qHash(q1), qHash(q2));
  EXPECT_NE(q1, samplesRef().whereTitle({.isEqualTo = "A"}).orderByCount().limit(4));
  EXPECT_NE(q1, samplesRef().whereTitle({.isEqualTo = "B"}).orderByCount().limit(3));

  // Another backend file: the same path is another collection.
  mrv::test::TempWorkspace other;
  // The workspace is declared before the store, so it is destroyed after it. Equality covers the
  // store behind a reference as well as its path.
  DocumentStore otherStore(std::make_shared<backend::SqliteBackend>(other.backendFile()));
  EXPECT_NE(SampleCollectionReference(otherStore), samplesRef());
  EXPECT_NE(SampleCollectionReference(otherStore).doc("a"), samplesRef().doc("a"));
}

TEST_F(TypedLayerTest, AnUndecodableDocumentIsAnErrorEventAndTheStreamGoesOn) {
  run(samplesRef().doc("a").set(Sample{.title = "A", .level = SampleLevel::low}));
  QList<QStringList> snapshots;
  QStringList errors;
  Subscription sub = samplesRef().snapshots(
      [&](const SampleQuerySnapshot& s) {
        QStringList titles;
        for (const auto& d : s.docs()) titles.append(d.data().title);
        snapshots.append(titles);
      },
      [&](const Error& e) { errors.append(e.message()); });
  // The first snapshot must arrive before the next write; otherwise both could end up in one event
  // and the counts below would not hold.
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 1; }));

  // A number as title can be written through the raw store alone, as the typed record holds a
  // string there.
  run(store.doc("samples/b").set(MapValue{{"title", 7}, {"level", "low"}}));
  ASSERT_TRUE(waitFor([&] { return errors.size() == 1; }));
  EXPECT_EQ(errors.at(0), "type 'int' is not a subtype of type 'String' in type cast");
  // The change to a is valid, yet it arrives as a second error because b is still in the result.
  // The new title becomes visible with the snapshot that follows b's correction.
  run(samplesRef().doc("a").update({.title = "A2"}));
  ASSERT_TRUE(waitFor([&] { return errors.size() == 2; })) << "every snapshot that holds it fails";

  run(store.doc("samples/b").update(MapValue{{"title", "B"}}));
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 2; }));
  EXPECT_EQ(snapshots.last(), (QStringList{"A2", "B"})) << "normal again once repaired";
  EXPECT_EQ(errors.size(), 2);

  EXPECT_EQ(run(samplesRef().doc("b").get()).data()->title, "B") << "the repaired one reads";
}

// A Sample whose reads are counted.
struct CountedSample : Sample {
  // Shared by all uses of the type, so a test has to reset it before counting.
  static inline int decodes = 0;
  // Hides the base reader, so a query typed with `CountedSample` passes through the counter. The
  // count goes up before the read, so a read that throws is counted as well.
  static CountedSample fromJson(const MapValue& json) {
    ++decodes;
    return {Sample::fromJson(json)};
  }
};

TEST_F(TypedLayerTest, ALiveQueryDecodesOnlyTheDocumentsThatChanged) {
  // One commit puts all 200 documents in place before the query starts listening, so the first
  // snapshot is complete.
  WriteBatch batch = store.batch();
  for (int i = 0; i < 200; ++i) {
    batch.set(store.doc(QStringLiteral("samples/d%1").arg(i)),
              toFirestore(Sample{
                  .title = QStringLiteral("T%1").arg(i), .count = i, .level = SampleLevel::low}));
  }
  run(batch.commit());
  const TypedQuery<CountedSample> query(store.collection("samples").orderBy("count"));
  QList<QHash<QString, QString>> snapshots;  // title by id
  QList<int> decodes;                        // per snapshot or error event
  QStringList errors;
  // Sets both counters to zero in one statement, so the first difference starts from nothing.
  int decodedBefore = CountedSample::decodes = 0;
  // Returns the reads since the previous call and moves the mark forward: with the counter at 200
  // and the mark at 0 it gives 200, and after one more read it gives 1. Each event calls it once,
  // so every entry in `decodes` belongs to a single event.
  auto decodedSince = [&] {
    return CountedSample::decodes - std::exchange(decodedBefore, CountedSample::decodes);
  };
  Subscription sub = query.snapshots(
      [&](const TypedQuerySnapshot<CountedSample>& s) {
        QStringList typedIds;
        QStringList rawIds;
        QHash<QString, QString> titles;
        for (const auto& d : s.docs()) {
          typedIds.append(d.id());
          titles.insert(d.id(), d.data().title);
        }
        for (const auto& d : s.raw().docs()) rawIds.append(d.id());
        // Records kept from earlier snapshots still have to be put in the store's current order,
        // so every snapshot is checked against the raw one.
        EXPECT_EQ(typedIds, rawIds) << "the store's order";
        snapshots.append(titles);
        decodes.append(decodedSince());
      },
      [&](const Error& e) {
        errors.append(e.message());
        decodes.append(decodedSince());
      });
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 1; }));
  EXPECT_EQ(decodes.last(), 200);

  // A change of value that also moves the document to the end of the order.
  run(store.doc("samples/d50").update(MapValue{{"title", "moved"}, {"count", 1000}}));
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 2; }));
  // d50 moves from its place behind d49 to the end, past count 199. Every document after it shifts
  // by one position, yet one read is enough.
  EXPECT_EQ(decodes.last(), 1);
  EXPECT_EQ(snapshots.last().value("d50"), "moved");
  // The neighbour that slid into the freed position keeps its own title, which shows that kept
  // records follow the id and not the index.
  EXPECT_EQ(snapshots.last().value("d51"), "T51");

  run(store.doc("samples/d10").remove());
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 3; }));
  // A removal needs no reading at all; the other 199 records are reused.
  EXPECT_EQ(decodes.last(), 0);
  EXPECT_EQ(snapshots.last().size(), 199);
  EXPECT_FALSE(snapshots.last().contains("d10"));

  // The count key is present so that the document takes part in the ordered query; the title is
  // what fails.
  run(store.doc("samples/bad").set(MapValue{{"title", 7}, {"level", "low"}, {"count", 3}}));
  ASSERT_TRUE(waitFor([&] { return errors.size() == 1; }));
  EXPECT_EQ(errors.last(), "type 'int' is not a subtype of type 'String' in type cast");
  EXPECT_EQ(decodes.last(), 1);
  run(store.doc("samples/d0").update(MapValue{{"title", "zero"}}));
  ASSERT_TRUE(waitFor([&] { return errors.size() == 2; })) << "it fails while it stays";
  // The single read is that of d0. The bad document did not change, so its failure is reported
  // again without another attempt to read it.
  EXPECT_EQ(decodes.last(), 1);

  run(store.doc("samples/bad").update(MapValue{{"title", "good"}}));
  ASSERT_TRUE(waitFor([&] { return snapshots.size() == 4; }));
  // Again one read, for the corrected document. d0 is not read a second time, although its new
  // title has not appeared in a snapshot until now.
  EXPECT_EQ(decodes.last(), 1);
  // 199 left after the removal, plus the corrected one.
  EXPECT_EQ(snapshots.last().size(), 200);
  EXPECT_EQ(snapshots.last().value("bad"), "good");
  EXPECT_EQ(snapshots.last().value("d0"), "zero") << "the change heard during the failure";
  EXPECT_EQ(errors.size(), 2);

  EXPECT_EQ(run(query.get()).size(), 200);
  // The live query's kept records are not shared with `get`. The previous event already moved the
  // mark, so this difference covers the one-time read alone.
  EXPECT_EQ(decodedSince(), 200) << "a one-time read decodes all";
}

TEST_F(TypedLayerTest, DocumentStreamsAndOneTimeReadsFailOnABadDocument) {
  // The level is outside the enumeration, so the raw write succeeds and the typed read fails.
  run(store.doc("samples/x").set(MapValue{{"title", "X"}, {"level", "middle"}}));
  const Error error = failureOf(samplesRef().doc("x").get());
  EXPECT_EQ(error.code(), "argument-error");
  // One unreadable document makes the read of the whole collection fail, not just its own entry.
  EXPECT_EQ(failureOf(samplesRef().get()).message(),
            "`middle` is not one of the supported values: low, high");

  QList<std::optional<QString>> seen;
  int errors = 0;
  Subscription sub = samplesRef().doc("x").snapshots(
      [&](const SampleDocumentSnapshot& s) {
        // An empty value records an event for a document that does not exist, which keeps it apart
        // from an error.
        seen.append(s.data() ? std::optional(s.data()->title) : std::nullopt);
      },
      [&](const Error&) { ++errors; });
  ASSERT_TRUE(waitFor([&] { return errors == 1; }));
  // The stream outlives its first error: after the level is corrected it delivers the record.
  run(store.doc("samples/x").update(MapValue{{"level", "high"}}));
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen.at(0), "X");
  run(samplesRef().doc("x").remove());
  ASSERT_TRUE(waitFor([&] { return seen.size() == 2; }));
  // Removing the document arrives as a snapshot without data, not as an error.
  EXPECT_EQ(seen.at(1), std::nullopt);
}

TEST_F(TypedLayerTest, GlobalReferencesFollowTheRegisteredStore) {
  // Goes into the fixture's store; whether this document can be found later tells which store
  // `samplesRef()` uses.
  run(samplesRef().doc("g").set(Sample{.title = "G", .level = SampleLevel::low}));
  mrv::test::TempWorkspace other;
  auto otherStore = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(other.backendFile()));
  // The old registration is cleared first, so the second store is the one found when the
  // references are made again.
  PluginRegistry::instance().clear();
  PluginRegistry::instance().registrar("document_store").provide<DocumentStore>(otherStore);
  // Changing the registry alone has no effect on references that already exist; they hold on to
  // the store they were made from.
  EXPECT_TRUE(run(samplesRef().doc("g").get()).exists()) << "kept until reset";
  resetGlobalReferences();
  EXPECT_FALSE(run(samplesRef().doc("g").get()).exists())
      << "made anew from the store registered now";
  // The references now point to the store in this test's temporary workspace. Dropping them makes
  // the next use build them from whatever store is registered by then.
  resetGlobalReferences();
}

}  // namespace
}  // namespace mrv::models::test
