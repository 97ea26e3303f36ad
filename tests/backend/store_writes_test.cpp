/*
 * Exercises the write side of the document store through its public interface: ids and paths,
 * value types, set, merge and update, size limits, batches, transactions and the listeners that
 * report the writes. The fixture supplies the store; run() drives a task to its result, and
 * errorOf() turns a failing one into its error code. Bad ids and paths throw at the call itself,
 * while refused writes fail through their task. Several tests use the same paths, such as
 * users/u1, and expect them to be missing at first, so each test has to start from an empty store.
 */
#include <QRegularExpression>

#include "engine/fake_clock.h"
#include "platform/store/date_time.h"
#include "store_fixture.h"
#include "support/unfinished_on_purpose.h"

namespace mrv::backend::test {
namespace {

using StoreWritesTest = BothAdapters;

TEST_P(StoreWritesTest, NewIdsAreTwentyLettersAndDigitsBeforeAnyWrite) {
  const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{20}$"));
  QSet<QString> seen;
  QHash<QChar, int> letters;
  // One set of letters per position. The totals over all letters could look even while a single
  // position hardly varied from id to id, and these sets would show that.
  QList<QSet<QChar>> atPosition(20);
  int repeats = 0;  // a letter the same as the one before it
  for (int i = 0; i < 200; ++i) {
    const QString id = store.collection("activities").doc().id();
    EXPECT_TRUE(pattern.match(id).hasMatch()) << id.toStdString();
    seen.insert(id);
    // The pattern check above does not end the test, so an id of the wrong length still gets here;
    // the bound keeps the index inside both the id and the 20 sets.
    for (qsizetype at = 0; at < std::min<qsizetype>(id.size(), 20); ++at) {
      ++letters[id[at]];
      atPosition[at].insert(id[at]);
      if (at > 0 && id[at] == id[at - 1]) ++repeats;
    }
  }
  EXPECT_EQ(seen.size(), 200);
  // Uniform letters: 4,000 of them make about 65 of each of the 62, and about 61 repeats; the
  // bounds are far from what chance gives, near to what a skewed draw would.
  EXPECT_EQ(letters.size(), 62);
  for (auto it = letters.cbegin(); it != letters.cend(); ++it)
    EXPECT_LT(it.value(), 150) << QString(it.key()).toStdString();
  // 200 uniform draws from 62 letters leave about 60 different ones at a position, so 40 is far
  // below what chance gives.
  for (qsizetype at = 0; at < atPosition.size(); ++at) EXPECT_GT(atPosition[at].size(), 40) << at;
  EXPECT_LT(repeats, 200);
  const DocumentReference added = run(store.collection("activities").add({{"name", "Hike"}}));
  EXPECT_TRUE(pattern.match(added.id()).hasMatch());
  EXPECT_EQ(run(added.get()).data().value("name"), Value("Hike"));
}

TEST_P(StoreWritesTest, DocumentIdsAreChecked) {
  auto users = store.collection("users");
  // A slash would turn the id into a longer path, and the empty id would leave a segment without a
  // name.
  for (const char* bad : {"a/b", ".", "..", ""}) {
    EXPECT_THROW(users.doc(QString::fromUtf8(bad)), Error) << bad;
  }
  // Lone surrogates would both be stored as "?", making two ids one; the hosted limit on size.
  for (const QString& bad :
       {QString(QChar(0xD800)), QString(QChar(0xDC00)), QStringLiteral("a") + QChar(0xD83D),
        QString(1501, QLatin1Char('i'))}) {
    EXPECT_THROW(users.doc(bad), Error);
    EXPECT_THROW(store.collection(bad), Error);
  }
  // 1,500 bytes is the last size accepted, one below the id refused above. The emoji after it is a
  // whole surrogate pair, which is valid where a lone half is not.
  EXPECT_EQ(users.doc(QString(1500, QLatin1Char('i'))).id().size(), 1500);
  EXPECT_EQ(users.doc(QStringLiteral("🌍")).id(), QStringLiteral("🌍"));
  // Collections and documents alternate along a path, so a collection has an odd number of
  // segments and a document an even one. "users/u1" has two and "users" has one, so each is
  // refused by the other's call.
  EXPECT_THROW(store.collection("users/u1"), Error);
  EXPECT_THROW(store.doc("users"), Error);
  EXPECT_EQ(users.doc("u.1").id(), QStringLiteral("u.1"));
  // The first parent() gives the collection rooms/r1/settings, the second the document r1 that
  // holds it.
  EXPECT_EQ(store.doc("rooms/r1/settings/u1").parent().parent()->id(), QStringLiteral("r1"));
  // A sub-collection's path is checked in the part it adds to its document's.
  const auto room = store.doc("rooms/r1");
  // "settings/u1" adds two segments and would name a document; the others have an empty segment or
  // one that is not allowed as an id. "settings/u1/items" below adds three and is accepted.
  for (const char* bad : {"", "settings/u1", "settings/", "/settings", "settings/u1/..", "a//b"})
    EXPECT_THROW(room.collection(QString::fromUtf8(bad)), Error) << bad;
  EXPECT_EQ(room.collection("settings/u1/items").path(),
            QStringLiteral("rooms/r1/settings/u1/items"));
  EXPECT_EQ(room.collection("settings").doc("u1").path(), QStringLiteral("rooms/r1/settings/u1"));
  // A default-constructed reference points at nothing, and building a path from it throws instead
  // of giving a path that lacks its beginning.
  EXPECT_THROW(DocumentReference().collection("settings"), Error);
  EXPECT_THROW(CollectionReference().doc("u1"), Error);
}

TEST_P(StoreWritesTest, EveryValueTypeRoundTripsWithKeyOrder) {
  // The keys are deliberately out of alphabetical order, so that storage which sorts them is
  // noticed. The byte array is given its length because its first byte is zero, where a plain C
  // string would end.
  const MapValue data = {
      {"z", "last key first"},
      {"null", Value()},
      {"bool", true},
      {"int", std::numeric_limits<qint64>::min()},
      {"double", 0.1},
      {"whole", 3.0},
      {"text", QStringLiteral("héllo 🌍")},
      {"time", Timestamp{1700000000, 123456789}},
      {"geo", GeoPoint{47.37, 8.54}},
      {"bytes", Value::bytes(QByteArray("\x00\xff", 2))},
      {"ref", Value::reference("users/u1")},
      {"array", Value::array({1, "two", Value(), Value(MapValue{{"x", 1}})})},
      {"map", MapValue{{"b", 1}, {"a", MapValue{{"deep", Value::array({})}}}}},
  };
  run(store.doc("things/t1").set(data));
  const DocumentSnapshot snap = run(store.doc("things/t1").get());
  ASSERT_TRUE(snap.exists());
  EXPECT_EQ(snap.data(), data);
  // The order of the keys is compared by itself, so this check does not depend on whether equality
  // of maps takes order into account.
  EXPECT_EQ(snap.data().keys(), data.keys());
  // 3.0 has no fraction and could come back as the integer 3; the type has to survive as well as
  // the number.
  EXPECT_TRUE(snap.data().value("whole").isDouble());
  EXPECT_TRUE(snap.data().value("int").isInteger());
  EXPECT_FALSE(run(store.doc("things/none").get()).exists());
}

TEST_P(StoreWritesTest, SetMergeAndMergeFields) {
  auto doc = store.doc("users/u1");
  run(doc.set({{"name", "Ann"}, {"settings", MapValue{{"a", true}, {"b", true}}}, {"age", 30}}));
  // A merge goes down into nested maps: only settings.b changes, and settings.a stays because the
  // new map does not mention it.
  run(doc.set({{"settings", MapValue{{"b", false}}}, {"city", "Bern"}}, SetOptions::merged()));
  EXPECT_EQ(run(doc.get()).data(), (MapValue{{"name", "Ann"},
                                             {"settings", MapValue{{"a", true}, {"b", false}}},
                                             {"age", 30},
                                             {"city", "Bern"}}));
  // Only the fields listed in mergeOnly are written. The age of 99 is in the data but not in the
  // list, so 30 remains.
  run(doc.set({{"name", "Bea"}, {"age", 99}}, SetOptions::mergeOnly({"name"})));
  EXPECT_EQ(run(doc.get()).data().value("name"), Value("Bea"));
  EXPECT_EQ(run(doc.get()).data().value("age"), Value(30));
  run(doc.set({{"age", FieldValue::deleteField()}}, SetOptions::merged()));
  EXPECT_FALSE(run(doc.get()).data().contains("age"));
  // A set without options replaces the whole document, so name, settings and city are gone
  // afterwards.
  run(doc.set({{"only", 1}}));
  EXPECT_EQ(run(doc.get()).data(), (MapValue{{"only", 1}}));
  // A merge creates a missing document.
  run(store.doc("users/u2").set({{"x", 1}}, SetOptions::merged()));
  EXPECT_TRUE(run(store.doc("users/u2").get()).exists());
  // Delete without merge is refused.
  EXPECT_EQ(errorOf(doc.set({{"x", FieldValue::deleteField()}})),
            QStringLiteral("invalid-argument"));
}

TEST_P(StoreWritesTest, UpdateWithDottedPathsAndServerValues) {
  // With the clock replaced for this scope, the server timestamp has one exact expected value and
  // can be compared for equality.
  FakeClock fake;
  ClockOverride useFake(fake);
  auto doc = store.doc("users/u1");
  EXPECT_EQ(errorOf(doc.update({{"name", "x"}})), QStringLiteral("not-found"));
  EXPECT_FALSE(run(doc.get()).exists()) << "a failed update writes nothing";

  run(doc.set({{"settings", MapValue{{"muted", 1}, {"push", true}}},
               {"tags", Value::array({"a", "b"})},
               {"n", 1}}));
  // Every kind of field change in one update: tags [a, b] united with [b, c] gives [a, b, c]
  // without a second b, n goes from 1 to 3, and d, which is missing, counts from zero to 0.5. The
  // dotted paths change single entries of settings, so push is kept.
  run(doc.update({{"settings.muted", FieldValue::deleteField()},
                  {"settings.theme", "dark"},
                  {"tags", FieldValue::arrayUnion({"b", "c"})},
                  {"n", FieldValue::increment(qint64(2))},
                  {"seenAt", FieldValue::serverTimestamp()},
                  {"d", FieldValue::increment(0.5)}}));
  const MapValue data = run(doc.get()).data();
  EXPECT_EQ(data.value("settings"), Value(MapValue{{"push", true}, {"theme", "dark"}}));
  EXPECT_EQ(data.value("tags"), Value::array({"a", "b", "c"}));
  EXPECT_EQ(data.value("n"), Value(3));
  EXPECT_EQ(data.value("d"), Value(0.5));
  EXPECT_EQ(data.value("seenAt"), Value(Timestamp::fromMicros(fake.nowMicros())));
  EXPECT_EQ(DateTime::fromTimestamp(data.value("seenAt").toTimestamp()).microsSinceEpoch(),
            fake.nowMicros());

  // Removing "zz", which the array does not hold, is no error. The plain key "settings" replaces
  // the map, unlike the dotted paths above.
  run(doc.update(
      {{"tags", FieldValue::arrayRemove({"a", "zz"})}, {"settings", MapValue{{"only", 1}}}}));
  EXPECT_EQ(run(doc.get()).data().value("tags"), Value::array({"b", "c"}));
  EXPECT_EQ(run(doc.get()).data().value("settings"), Value(MapValue{{"only", 1}}))
      << "a map value replaces the map";

  // An update with no fields still needs the document.
  run(doc.update(MapValue{}));
  EXPECT_EQ(errorOf(store.doc("users/none").update(MapValue{})), QStringLiteral("not-found"));
  // A field path given twice, or a server value inside an array, is refused.
  EXPECT_EQ(errorOf(doc.update({{"a", 1}, {"a.b", 2}})), QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(doc.set({{"a", Value::array({Value(FieldValue::serverTimestamp())})}})),
            QStringLiteral("invalid-argument"));
  // Segments with dots are reachable through FieldPath.
  run(doc.updatePaths({{FieldPath(QStringList{"a.b"}), 5}}));
  // The dot is part of a single name here: the field sits at the top level under "a.b", not as b
  // inside a map a.
  EXPECT_EQ(run(doc.get()).data().value("a.b"), Value(5));
}

// A value `levels` maps deep. Taken apart outermost first, so that freeing it does not recurse
// through every level.
class NestedMaps {
 public:
  // Each round wraps the value before it in one more map, so two levels give {m: {m: innermost}}.
  // Zero levels leave the innermost value itself.
  explicit NestedMaps(int levels, const Value& innermost = 1) {
    m_levels.append(innermost);
    for (int i = 0; i < levels; ++i) m_levels.append(Value(MapValue{{"m", m_levels.last()}}));
  }
  // The last entry is the outermost map. When it goes, the map inside it is still held by the
  // entry before, so each step frees one level only. Left to the list, which destroys from the
  // front, the last entry would take the whole chain with it.
  ~NestedMaps() {
    while (!m_levels.isEmpty()) m_levels.removeLast();
  }
  const Value& value() const { return m_levels.last(); }

 private:
  // Innermost value first, outermost last. It is never empty before destruction, as value() and
  // the constructor's last() require.
  QList<Value> m_levels;
};

TEST_P(StoreWritesTest, WritesPastTheHostedLimitsAreRefused) {
  const NestedMaps tooDeep(50000);
  const NestedMaps twentyOne(21);
  const NestedMaps twenty(20);
  // Arrays and maps alternate, starting and ending with an array, 21 layers in all. No single kind
  // reaches the limit of 20, so this is refused only if both count towards the same depth.
  const Value mapsAndArrays = [] {
    Value v = 1;
    for (int i = 0; i < 21; ++i) v = i % 2 ? Value(MapValue{{"m", v}}) : Value(Value::array({v}));
    return v;
  }();
  const QString name1500 = QString(750, QChar(0xE9));  // two bytes each in UTF-8
  const QString name1501 = name1500 + QLatin1Char('x');
  // 22 names in all; a value at the end of such a path lies inside 21 nested maps, one more than
  // allowed.
  QString deepPath = QStringLiteral("a");
  for (int i = 0; i < 21; ++i) deepPath += QStringLiteral(".a");
  // 600 KiB: one such field fits in a document of 1 MiB, two make 1,200 KiB and do not.
  const QString half(600 * 1024, QLatin1Char('x'));
  auto doc = store.doc("limits/d");
  run(doc.set({{"half", half}}));

  // Each write is kept as a function because a QCoro task starts running when it is created. The
  // loop below can so start one write, check it and only then start the next.
  const struct {
    const char* limit;
    std::function<QCoro::Task<>()> write;
  } refused[] = {
      {"50,000 nested maps",
       [&] {
         return doc.set({{"m", tooDeep.value()}});
       }},
      {"21 nested maps",
       [&] {
         return doc.set({{"m", twentyOne.value()}});
       }},
      {"21 maps and arrays",
       [&] {
         return doc.set({{"m", mapsAndArrays}});
       }},
      {"a merge 21 deep",
       [&] {
         return doc.set({{"m", twentyOne.value()}}, SetOptions::merged());
       }},
      {"an update 21 deep",
       [&] {
         return doc.update({{"m", twentyOne.value()}});
       }},
      {"a dotted path 22 deep",
       [&] {
         return doc.update({{deepPath, 1}});
       }},
      {"an array union 21 deep",
       [&] {
         // The value added is only 20 maps deep and allowed by itself; the array around it is the
         // 21st level.
         return doc.update({{"u", FieldValue::arrayUnion({twenty.value()})}});
       }},
      {"a name of 1,501 bytes",
       [&] {
         return doc.set({{name1501, 1}});
       }},
      {"a nested name of 1,501 bytes",
       [&] {
         return doc.set({{"m", MapValue{{name1501, 1}}}});
       }},
      {"a name in an update path",
       [&] {
         // The limit holds for each name along the path, not just for the first.
         return doc.update({{"a." + name1501, 1}});
       }},
      {"a reserved name",
       [&] {
         // Reserved means two underscores at both ends. "__x" and "x__" have them at one end only
         // and are accepted below.
         return doc.set({{"__x__", 1}});
       }},
      {"a name with a lone surrogate",
       [&] {
         return doc.set({{QString(QChar(0xD800)), 1}});
       }},
      {"a reserved nested name",
       [&] {
         return doc.set({{"m", MapValue{{"__id__", 1}}}});
       }},
      {"a document over 1 MiB",
       [&] {
         return doc.set({{"a", half}, {"b", half}});
       }},
      {"an update that grows it past 1 MiB",
       [&] {
         return doc.update({{"more", half}});
       }},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(errorOf(c.write()), QStringLiteral("invalid-argument")) << c.limit;
    // The document is read again after every refusal: a refused write must leave it exactly as it
    // was, with no part applied.
    EXPECT_EQ(run(doc.get()).data(), (MapValue{{"half", half}})) << c.limit;
  }

  // Queries are held to the same limits: no document could match past them.
  auto limits = store.collection("limits");
  EXPECT_EQ(errorOf(limits.whereEqualTo("m", tooDeep.value()).get()),
            QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(limits.whereEqualTo(FieldPath(QStringList{QString(QChar(0xDC00))}), 1).get()),
            QStringLiteral("invalid-argument"));

  // Right at the limits, all is written and reads back.
  const MapValue atLimits{{"m", twenty.value()}, {name1500, 1}, {"__x", 1}, {"x__", 2}};
  run(doc.set(atLimits));
  EXPECT_EQ(run(doc.get()).data(), atLimits);
  EXPECT_EQ(ids(run(limits.whereEqualTo("__x", 1).get())), QStringList{"d"});
}

TEST_P(StoreWritesTest, DeleteRemovesTheDocumentOnly) {
  run(store.doc("rooms/r1").set({{"x", 1}}));
  run(store.doc("rooms/r1/messages/m1").set({{"t", 1}}));
  // Removing a document does not touch the collections beneath it, so the message stays readable
  // under a room that no longer exists.
  run(store.doc("rooms/r1").remove());
  EXPECT_FALSE(run(store.doc("rooms/r1").get()).exists());
  EXPECT_TRUE(run(store.doc("rooms/r1/messages/m1").get()).exists());
  run(store.doc("rooms/none").remove());  // deleting nothing is fine
}

// The writes a closing app has started are made, even those still queued when its backend goes.
TEST_P(StoreWritesTest, WritesQueuedWhenTheBackendGoesAreMade) {
  if (adapter == Adapter::Remote) GTEST_SKIP() << "a property of the embedded store itself";
  constexpr int kWrites = 500;
  // Never completed: their answers would reach a backend that is gone.
  std::vector<QCoro::Task<>> pending;
  {
    // A second backend on the fixture's file, destroyed at the end of this block while commits are
    // still waiting. Nothing awaits the tasks, so only the backend itself can see to it that they
    // are carried out.
    SqliteBackend closing(location);
    const mrv::test::UnfinishedOnPurpose unfinished;
    for (int i = 0; i < kWrites; ++i) {
      pending.push_back(
          closing.commit({makeSetWrite(QStringLiteral("queued/d%1").arg(i), {{"i", i}}, {})}));
    }
  }
  // Counted through the fixture's own store, so the 500 documents must have reached the file and
  // not just the memory of the backend that is gone.
  EXPECT_EQ(run(store.collection("queued").count()), kWrites);
}

TEST_P(StoreWritesTest, BatchesCommitAllOrNothing) {
  auto batch = store.batch();
  batch.set(store.doc("a/1"), {{"v", 1}});
  // The update fails because its document is missing, and the valid set before it must then be
  // dropped too.
  batch.update(store.doc("a/missing"), {{"v", 2}});
  EXPECT_EQ(errorOf(batch.commit()), QStringLiteral("not-found"));
  EXPECT_FALSE(run(store.doc("a/1").get()).exists());

  auto good = store.batch();
  // Removing a/3, which never existed, does not fail the batch; two documents remain.
  good.set(store.doc("a/1"), {{"v", 1}}).set(store.doc("a/2"), {{"v", 2}}).remove(store.doc("a/3"));
  run(good.commit());
  EXPECT_EQ(run(store.collection("a").count()), 2);

  auto huge = store.batch();
  // One write more than the 500 a batch may hold.
  for (int i = 0; i < 501; ++i) huge.set(store.doc(QStringLiteral("a/x%1").arg(i)), {{"i", i}});
  EXPECT_EQ(errorOf(huge.commit()), QStringLiteral("invalid-argument"));
}

TEST_P(StoreWritesTest, TransactionsReadBeforeWriteAndRollBackOnFailure) {
  auto counter = store.doc("counters/c");
  run(counter.set({{"n", 1}}));
  // The value returned by the body becomes the result of runTransaction: the 1 that was read, not
  // the 2 that was written.
  const qint64 seen = run(store.runTransaction([&](Transaction& tx) -> QCoro::Task<qint64> {
    const DocumentSnapshot snap = co_await tx.get(counter);
    const qint64 n = snap.data().value("n").toInt();
    tx.update(counter, {{"n", n + 1}});
    co_return n;
  }));
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(run(counter.get()).data().value("n"), Value(2));

  // A body that fails writes nothing.
  EXPECT_EQ(errorOf(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
              co_await tx.get(counter);
              tx.update(counter, {{"n", 100}});
              tx.set(store.doc("counters/other"), {{"n", 1}});
              throw Error(errc::kFailedPrecondition, QStringLiteral("no"));
            })),
            QStringLiteral("failed-precondition"));
  EXPECT_EQ(run(counter.get()).data().value("n"), Value(2));
  EXPECT_FALSE(run(store.doc("counters/other").get()).exists());

  // Reads after writes are refused.
  EXPECT_EQ(errorOf(store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
              tx.set(store.doc("counters/other"), {{"n", 1}});
              co_await tx.get(counter);
            })),
            QStringLiteral("invalid-argument"));
}

TEST_P(StoreWritesTest, ConflictingTransactionsRetryAndLoseNothing) {
  auto counter = store.doc("counters/c");
  run(counter.set({{"n", 0}}));
  int bodies = 0;
  // A lambda coroutine reaches its captures through the lambda object, so this object and what it
  // refers to must outlive all ten tasks. A temporary lambda in the loop would leave them with
  // dangling captures.
  auto increment = [&]() -> QCoro::Task<> {
    co_await store.runTransaction(
        [&](Transaction& tx) -> QCoro::Task<> {
          ++bodies;
          const DocumentSnapshot snap = co_await tx.get(counter);
          tx.update(counter, {{"n", snap.data().value("n").toInt() + 1}});
        },
        TransactionOptions{20});
  };
  // Ten transactions at once in one process: they read the same version and conflict.
  std::vector<QCoro::Task<>> running;
  running.reserve(10);
  // All ten are started before any is waited for, which lets them overlap. Starting and awaiting
  // one at a time would never produce a conflict.
  for (int i = 0; i < 10; ++i) running.push_back(increment());
  for (auto& task : running) run(std::move(task));
  EXPECT_EQ(run(counter.get()).data().value("n"), Value(10));
  EXPECT_GT(bodies, 10) << "some bodies ran again after a conflict";

  // Without attempts left a conflict fails with "aborted".
  int attempts = 0;
  const QString code = errorOf(store.runTransaction(
      [&](Transaction& tx) -> QCoro::Task<> {
        ++attempts;
        co_await tx.get(counter);
        // Named before the co_await for the sake of g++ 12, which cannot keep the array of a
        // string literal alive across it.
        const MapValue bump{{"n", FieldValue::increment(qint64(1))}};
        co_await counter.update(bump);  // someone else writes
        tx.update(counter, {{"n", 0}});
      },
      TransactionOptions{2}));
  EXPECT_EQ(code, QStringLiteral("aborted"));
  EXPECT_EQ(attempts, 2);
  // The outside write succeeded in both attempts, 10 + 1 + 1 = 12; the transaction's own 0 was
  // never committed.
  EXPECT_EQ(run(counter.get()).data().value("n"), Value(12));
}

TEST_P(StoreWritesTest, DocumentListenerSeesOwnWritesAndNoRepeats) {
  auto doc = store.doc("users/u1");
  QList<DocumentSnapshot> seen;
  Subscription sub = doc.snapshots([&](const DocumentSnapshot& s) { seen.append(s); });
  // The first snapshot arrives by itself some time after subscribing, hence the wait. A missing
  // document is reported too, as a snapshot that does not exist.
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  EXPECT_FALSE(seen[0].exists());
  run(doc.set({{"name", "Ann"}}));
  EXPECT_EQ(seen.size(), 2) << "the listener has the write when the write completes";
  EXPECT_EQ(seen.last().data().value("name"), Value("Ann"));
  run(doc.set({{"name", "Ann"}}));  // same data: no event
  run(store.doc("users/u2").set({{"name", "Bob"}}));
  EXPECT_EQ(seen.size(), 2) << "events of a write arrive before the write completes";
  run(doc.remove());
  ASSERT_EQ(seen.size(), 3);
  EXPECT_FALSE(seen.last().exists());
  sub.cancel();
  run(doc.set({{"name", "Cy"}}));
  EXPECT_EQ(seen.size(), 3) << "no event after cancel";
}

TEST_P(StoreWritesTest, QueryListenerReportsChangesInOrder) {
  auto rooms = store.collection("rooms");
  run(rooms.doc("r1").set({{"p", Value::array({"me"})}, {"t", 1}}));
  run(rooms.doc("r2").set({{"p", Value::array({"me"})}, {"t", 2}}));
  QList<QuerySnapshot> seen;
  // The second argument of orderBy asks for descending order, so r2 with t = 2 comes before r1.
  Subscription sub = rooms.whereArrayContains("p", "me").orderBy("t", true).snapshots(
      [&](const QuerySnapshot& s) { seen.append(s); });
  ASSERT_TRUE(waitFor([&] { return seen.size() == 1; }));
  EXPECT_EQ(ids(seen[0]), (QStringList{"r2", "r1"}));
  // The first snapshot lists the whole result as added, though both rooms were there before the
  // listener.
  ASSERT_EQ(seen[0].docChanges().size(), 2);
  EXPECT_EQ(seen[0].docChanges()[1].type, DocumentChange::Type::Added);
  EXPECT_EQ(seen[0].docChanges()[1].newIndex, 1);

  run(rooms.doc("r3").set({{"p", Value::array({"me"})}, {"t", 3}}));
  // No wait is needed from here on: events of a write reach the listener before the write's task
  // completes.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(ids(seen[1]), (QStringList{"r3", "r2", "r1"}));
  ASSERT_EQ(seen[1].docChanges().size(), 1);
  EXPECT_EQ(seen[1].docChanges()[0].type, DocumentChange::Type::Added);
  EXPECT_EQ(seen[1].docChanges()[0].newIndex, 0);

  // r1 moves to the top; r2 leaves the result; one snapshot each.
  run(rooms.doc("r1").update({{"t", 9}}));
  ASSERT_EQ(seen.size(), 3);
  EXPECT_EQ(ids(seen[2]), (QStringList{"r1", "r3", "r2"}));
  ASSERT_EQ(seen[2].docChanges().size(), 1);
  EXPECT_EQ(seen[2].docChanges()[0].type, DocumentChange::Type::Modified);
  // Indexes refer to the lists before and after the change: r1 was last of [r3, r2, r1] and is now
  // first. The others shift without being reported as modified.
  EXPECT_EQ(seen[2].docChanges()[0].oldIndex, 2);
  EXPECT_EQ(seen[2].docChanges()[0].newIndex, 0);

  run(rooms.doc("r2").update({{"p", Value::array({"other"})}}));
  ASSERT_EQ(seen.size(), 4);
  ASSERT_EQ(seen[3].docChanges().size(), 1);
  EXPECT_EQ(seen[3].docChanges()[0].type, DocumentChange::Type::Removed);
  // r2 still exists but no longer matches the filter, which the listener sees as a removal from
  // its old place in [r1, r3, r2].
  EXPECT_EQ(seen[3].docChanges()[0].oldIndex, 2);

  // Writes that leave the result as it was raise no event.
  run(rooms.doc("r1").update({{"t", 9}}));
  run(rooms.doc("zz").set({{"p", Value::array({"other"})}, {"t", 1}}));
  EXPECT_EQ(seen.size(), 4);
}

TEST_P(StoreWritesTest, ABackendFileThatCannotBeOpenedIsUnavailable) {
  if (embeddedOnly()) GTEST_SKIP() << "a property of the embedded file itself";
  // A plain file takes the name the folder would need, so "blocked/backend.sqlite" cannot be
  // opened. It is closed at once since only its presence matters.
  QFile blocker(workspace.path(QStringLiteral("blocked")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  DocumentStore broken(
      std::make_shared<SqliteBackend>(workspace.path(QStringLiteral("blocked/backend.sqlite"))));
  // Creating the store did not fail; the error shows up with the first operation.
  EXPECT_EQ(errorOf(broken.doc("a/b").get()), QStringLiteral("unavailable"));
  QString code;
  // A listener has no task that could fail, so the error comes through its second callback, later,
  // and has to be waited for.
  Subscription sub = broken.collection("a").snapshots([](const QuerySnapshot&) {},
                                                      [&](const Error& e) { code = e.code(); });
  ASSERT_TRUE(waitFor([&] { return !code.isEmpty(); }));
  EXPECT_EQ(code, QStringLiteral("unavailable"));
  // Once the folder is there (the backend never makes it), the same store works.
  ASSERT_TRUE(QFile::remove(workspace.path(QStringLiteral("blocked"))));
  ASSERT_TRUE(QDir().mkpath(workspace.path(QStringLiteral("blocked"))));
  // The earlier failure is not remembered: the same store object tries the file again and now
  // succeeds.
  run(broken.doc("a/b").set({{"v", 1}}));
  EXPECT_TRUE(run(broken.doc("a/b").get()).exists());
}

// Tests written with TEST_P run only when their suite is instantiated with parameters, so this
// line is needed for any of them to run.
MAROVINE_BOTH_ADAPTERS(StoreWritesTest);

}  // namespace
}  // namespace mrv::backend::test
