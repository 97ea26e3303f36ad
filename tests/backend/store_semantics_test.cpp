/*
 * Checks what queries answer and how the indexes behind them are made, kept and repaired. Some
 * tests go through the store's own queries on the build's adapters, while others open a Database
 * directly and look at, or damage, its index tables with SQL. A query of a new shape usually makes
 * its index on first use, so several tests query, write, and query again to see that the index
 * followed. Counts of index definitions and entries show what the answers alone cannot: whether an
 * index was used, made again or added.
 */
#include <QList>
#include <functional>

#include "backend/access_rules.h"
#include "backend/database.h"
#include "backend/sqlite_file.h"
#include "store_fixture.h"
#include "support/log_capture.h"

namespace mrv::backend::test {
namespace {

// The query semantics of the hosted database, one row per rule, over one small collection.
class StoreSemanticsTest : public BothAdapters {
 protected:
  // The six documents differ where the rules do. n is an integer, a double, a string, absent, a
  // boolean and a negative number; tag is a stored null in d and absent in e; arr is empty in d,
  // absent in c and e, and holds the string "2" in f. k is present in all, 1 to 6. Changing a
  // value here changes the expected rows of most tests in the suite.
  void SetUp() override {
    const QList<std::pair<QString, MapValue>> docs = {
        {"a", {{"n", 1}, {"tag", "x"}, {"arr", Value::array({1, 2})}, {"s", "apple"}, {"k", 1}}},
        {"b", {{"n", 2.5}, {"tag", "y"}, {"arr", Value::array({2, 3})}, {"s", "banana"}, {"k", 2}}},
        {"c", {{"n", "3"}, {"tag", "x"}, {"s", "cherry"}, {"k", 3}}},
        {"d", {{"tag", Value()}, {"arr", ArrayValue{}}, {"k", 4}}},
        {"e", {{"n", true}, {"s", "date"}, {"k", 5}}},
        {"f", {{"n", -7}, {"tag", "z"}, {"arr", Value::array({"2"})}, {"k", 6}}},
    };
    auto batch = store.batch();
    for (const auto& [id, data] : docs) batch.set(store.collection("items").doc(id), data);
    run(batch.commit());
  }

  QStringList result(const Query& q) { return ids(run(q.get())); }
  CollectionReference items() { return store.collection("items"); }
};

// The query is a function of the collection, so a row can be built twice, once to be read and once
// to be listened to. The rule is printed when the row fails.
struct Row {
  const char* rule;
  std::function<Query(const CollectionReference&)> query;
  QStringList expected;  // in result order
};

// No row writes a document, so the rows do not depend on each other or on their order.
TEST_P(StoreSemanticsTest, QueryRules) {
  // The values 0 to 29 cover each k from 1 to 6, so a list of the greatest allowed length must
  // find all six documents.
  ArrayValue thirty;
  for (int i = 0; i < 30; ++i) thirty.append(i);
  const QList<Row> rows = {
      {"a comparison never matches a document without the field, nor another type",
       [](auto c) { return c.whereGreaterThanOrEqualTo("n", 0); },
       {"a", "b"}},
      {"a negative bound still skips other types",
       [](auto c) { return c.whereLessThan("n", 100); },
       {"f", "a", "b"}},
      {"== null matches a stored null only", [](auto c) { return c.whereIsNull("tag"); }, {"d"}},
      {"!= drops documents that lack the field and null values",
       [](auto c) { return c.whereNotEqualTo("tag", "x"); },
       {"b", "f"}},
      {"!= null is 'has a value'",
       [](auto c) { return c.whereIsNotNull("tag"); },
       {"a", "c", "b", "f"}},
      {"not-in drops documents that lack the field and null values",
       [](auto c) { return c.whereNotIn("tag", ArrayValue{"y"}); },
       {"a", "c", "f"}},
      {"ordering drops documents without the field",
       [](auto c) { return c.orderBy("s"); },
       {"a", "b", "c", "e"}},
      {"mixed types order by type, then value",
       [](auto c) { return c.orderBy("n"); },
       {"e", "f", "a", "b", "c"}},
      {"descending order and limit",
       [](auto c) { return c.orderBy("k", true).limit(2); },
       {"f", "e"}},
      {"limitToLast keeps the order",
       [](auto c) { return c.orderBy("k").limitToLast(2); },
       {"e", "f"}},
      {"1 equals 1.0", [](auto c) { return c.whereEqualTo("n", 1.0); }, {"a"}},
      {"array-contains compares elements by value and type",
       [](auto c) { return c.whereArrayContains("arr", 2); },
       {"a", "b"}},
      {"array-contains-any",
       [](auto c) {
         // 3 is in b's array. The string "2" is in f's alone: the 2 that a and b hold is a number
         // and does not match it.
         return c.whereArrayContainsAny("arr", ArrayValue{3, "2"});
       },
       {"b", "f"}},
      {"array-contains-any gives a document that holds several of the values once",
       [](auto c) {
         // a holds both values and b only 2, so a list gathered value by value would name a twice.
         return c.whereArrayContainsAny("arr", ArrayValue{1, 2});
       },
       {"a", "b"}},
      {"in with array-contains-any, once each and in order",
       [](auto c) {
         // a and c have tag x and b has y, but c has no arr. The result is in document id order,
         // not in the order of the listed values, where y comes first.
         return c.whereIn("tag", ArrayValue{"y", "x"})
             .whereArrayContainsAny("arr", ArrayValue{3, 2, 1});
       },
       {"a", "b"}},
      {"in over mixed types",
       [](auto c) {
         // 1 finds a and the string "3" finds c; 99 finds nothing, which is no error.
         return c.whereIn("n", ArrayValue{1, "3", 99});
       },
       {"a", "c"}},
      {"in with 30 values is allowed",
       [thirty](auto c) { return c.whereIn("k", thirty); },
       {"a", "b", "c", "d", "e", "f"}},
      {"document id in",
       [](auto c) {
         // The result is ordered by document id, not as asked, and the id that has no document is
         // left out.
         return c.whereDocumentIdIn({"c", "a", "zz"});
       },
       {"a", "c"}},
      {"document id in with other filters and order",
       [](auto c) {
         // b drops out for its tag y; then c (k 3) comes before a (k 1).
         return c.whereDocumentIdIn({"a", "b", "c"}).whereEqualTo("tag", "x").orderBy("k", true);
       },
       {"c", "a"}},
      {"equality plus order on another field",
       [](auto c) { return c.whereEqualTo("tag", "x").orderBy("s", true); },
       {"c", "a"}},
      {"range on a descending order",
       [](auto c) { return c.whereGreaterThan("n", 1).orderBy("n", true); },
       {"b"}},
      {"range with both bounds",
       [](auto c) { return c.whereGreaterThan("k", 1).whereLessThanOrEqualTo("k", 3); },
       {"b", "c"}},
      {"an inequality orders by its field first",
       [](auto c) { return c.whereGreaterThan("k", 4); },
       {"e", "f"}},
      {"several orders",
       [](auto c) {
         // Descending tag puts b (y) first. a and c tie on x, and the second order decides between
         // them by k, 1 before 3.
         return c.whereIn("tag", ArrayValue{"x", "y"}).orderBy("tag", true).orderBy("k");
       },
       {"b", "a", "c"}},
      {"named conditions",
       [](auto c) { return c.where("k", Where{.isLessThan = 4, .isGreaterThanOrEqualTo = 2}); },
       {"b", "c"}},
      {"no filter: document id order", [](auto c) { return c; }, {"a", "b", "c", "d", "e", "f"}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(result(row.query(items())), row.expected) << row.rule;
    // The same query live gives the same first result.
    QStringList live;
    // Kept apart from the list, since an empty list could mean either an empty snapshot or none so
    // far.
    bool got = false;
    // Declared after live and got, which its callback writes to, so at the end of each pass it is
    // destroyed before them.
    Subscription sub = row.query(items()).snapshots([&](const QuerySnapshot& s) {
      live = ids(s);
      got = true;
    });
    // Ends the whole test, not just this row, when no snapshot comes within the five seconds
    // waitFor allows.
    ASSERT_TRUE(waitFor([&] { return got; })) << row.rule;
    EXPECT_EQ(live, row.expected) << row.rule << " (live)";
  }
}

TEST_P(StoreSemanticsTest, TypeOrderAcrossAllTypes) {
  // The position in this list is the expected rank: null, booleans, numbers, timestamps, strings,
  // bytes, references, points, arrays, maps. A value added here must go in at its rank, because
  // the index is stored as i and compared later.
  const QList<Value> ordered = {
      Value(),
      Value(false),
      Value(true),
      Value(-1.5),
      Value(3),
      Value(Timestamp{10, 0}),
      Value(""),
      Value("a"),
      Value::bytes("\x01"),
      Value::reference("users/u1"),
      Value(GeoPoint{1, 2}),
      Value::array({1}),
      Value(MapValue{{"a", 1}}),
  };
  auto batch = store.batch();
  for (qsizetype i = 0; i < ordered.size(); ++i) {
    // The ids run against the values: of the 13, the first is stored as d13 and the last as d01. A
    // sort that ignored v and fell back on ids would come out reversed.
    batch.set(store.collection("mixed").doc(
                  QStringLiteral("d%1").arg(ordered.size() - i, 2, 10, QLatin1Char('0'))),
              {{"v", ordered[i]}, {"i", i}});
  }
  run(batch.commit());
  for (bool descending : {false, true}) {
    const auto snapshot = run(store.collection("mixed").orderBy("v", descending).get());
    QList<qint64> order;
    // i is the rank each value was written with, so a right ascending result reads 0 to 12 and a
    // descending one 12 to 0.
    for (const auto& d : snapshot.docs()) order.append(d.data().value("i").toInt());
    QList<qint64> expected;
    for (qsizetype i = 0; i < ordered.size(); ++i)
      expected.append(descending ? ordered.size() - 1 - i : i);
    EXPECT_EQ(order, expected) << (descending ? "descending" : "ascending");
  }
}

TEST_P(StoreSemanticsTest, ListsLongerThanThirtyAreRejected) {
  ArrayValue many;
  QStringList manyIds;
  // Thirty-one values, one more than each of these filters accepts.
  for (int i = 0; i < 31; ++i) {
    many.append(i);
    manyIds.append(QStringLiteral("id%1").arg(i));
  }
  EXPECT_EQ(errorOf(items().whereIn("k", many).get()), QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(items().whereArrayContainsAny("arr", many).get()),
            QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(items().whereNotIn("k", many).get()), QStringLiteral("invalid-argument"));
  EXPECT_EQ(errorOf(items().whereDocumentIdIn(manyIds).get()), QStringLiteral("invalid-argument"));
  // Counting refuses the list just as reading does.
  EXPECT_EQ(errorOf(items().whereIn("k", many).count()), QStringLiteral("invalid-argument"));
  // With one id taken off, 30 remain and the query is accepted, although none of them names a
  // document: the limit is on the length of the list, not on what it finds.
  manyIds.removeLast();
  EXPECT_EQ(errorOf(items().whereDocumentIdIn(manyIds).get()), QString());
}

TEST_P(StoreSemanticsTest, AFailingStreamDeliversOneErrorAndEnds) {
  ArrayValue many;
  for (int i = 0; i < 31; ++i) many.append(i);
  int errors = 0;
  int snapshots = 0;
  QString code;
  Subscription sub =
      items().whereIn("k", many).snapshots([&](const QuerySnapshot&) { ++snapshots; },
                                           [&](const Error& e) {
                                             ++errors;
                                             code = e.code();
                                           });
  ASSERT_TRUE(waitFor([&] { return errors > 0; }));
  // Events of a write reach listeners before the write completes, so nothing can still be on its
  // way.
  run(items().doc("g").set({{"k", 7}}));
  // The g written above has k 7, which is in the list 0 to 30. Had the stream gone on after its
  // error, that write would have been an occasion for a further event.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(snapshots, 0);
  EXPECT_EQ(code, QStringLiteral("invalid-argument"));
}

TEST_P(StoreSemanticsTest, CountAppliesFiltersAndLimit) {
  EXPECT_EQ(run(items().count()), 6);
  EXPECT_EQ(run(items().whereEqualTo("tag", "x").count()), 2);
  // The limit cuts the count as it cuts a result: 4 of the 6 documents.
  EXPECT_EQ(run(items().orderBy("k").limit(4).count()), 4);
  // b and f only. d, whose tag is null, and e, which has none, are not counted, as the query
  // itself would not return them.
  EXPECT_EQ(run(items().whereNotEqualTo("tag", "x").count()), 2);
}

TEST_P(StoreSemanticsTest, IndexesFollowLaterWrites) {
  // The first run makes the index; later writes must keep it right.
  EXPECT_EQ(result(items().whereEqualTo("tag", "x").orderBy("k")), (QStringList{"a", "c"}));
  // The four writes touch the index in different ways: c leaves tag x, a moves within it from k 1
  // to 10, g enters as a new document, and e enters although it had no tag before. By k the result
  // is then g (0), e (5), a (10).
  run(items().doc("c").update({{"tag", "y"}}));
  run(items().doc("a").update({{"k", 10}}));
  run(items().doc("g").set({{"tag", "x"}, {"k", 0}}));
  run(items().doc("e").set({{"tag", "x"}, {"k", 5}}));
  EXPECT_EQ(result(items().whereEqualTo("tag", "x").orderBy("k")), (QStringList{"g", "e", "a"}));
  run(items().doc("e").remove());
  EXPECT_EQ(result(items().whereEqualTo("tag", "x").orderBy("k")), (QStringList{"g", "a"}));
  EXPECT_EQ(result(items().whereArrayContains("arr", 3)), QStringList{"b"});
  // The array shrinks from [2, 3] to [2] while the document stays, so b must stop matching 3
  // without being removed.
  run(items().doc("b").update({{"arr", FieldValue::arrayRemove({3})}}));
  EXPECT_TRUE(result(items().whereArrayContains("arr", 3)).isEmpty());
}

TEST_P(StoreSemanticsTest, IndexesOnAnyFieldNameFollowLaterWrites) {
  // These names contain characters that mean something in a field path or in a stored index
  // definition, such as the dot between path steps or the U+001F that joined the parts of older
  // definitions. A name split at such a character would point to another field.
  const QStringList names = {QStringLiteral("a") + QChar(0x1F) + QStringLiteral("b"),
                             QStringLiteral("x.y"),
                             QStringLiteral("`q`"),
                             QStringLiteral("back\\slash"),
                             QStringLiteral("+-*"),
                             QStringLiteral("[\"json\"]"),
                             QStringLiteral("🌍")};
  for (const QString& name : names) {
    // A path made from a list of one is one name taken whole: "x.y" here is a field called x.y,
    // not y inside x.
    const FieldPath field(QStringList{name});
    auto query = [&] {
      return ids(run(items().where(field, FilterOp::Equal, 1).orderBy("k", true).get()));
    };
    run(items().doc("a").updatePaths({{field, 1}}));
    EXPECT_EQ(query(), QStringList{"a"}) << name.toStdString();
    // The query above has run, so these writes meet a shape already asked for: b must be added and
    // a, now at 2, taken out. Each pass has a field of its own, so values left by earlier passes
    // do not match.
    run(items().doc("b").updatePaths({{field, 1}}));
    run(items().doc("a").updatePaths({{field, 2}}));
    EXPECT_EQ(query(), QStringList{"b"}) << name.toStdString();
    // So does another connection, which reads the index from the file.
    DocumentStore other(std::make_shared<SqliteBackend>(location));
    // With k 30, c sorts before b (k 2) in descending order, so the expected list checks the place
    // of the new match as well as its presence.
    run(other.doc("items/c").update({{"k", 30}}));
    run(other.doc("items/c").updatePaths({{field, 1}}));
    EXPECT_EQ(query(), (QStringList{"c", "b"})) << name.toStdString();
  }
}

TEST_P(StoreSemanticsTest, AnIndexAsOlderFilesDefineItIsStillUsed) {
  if (embeddedOnly()) GTEST_SKIP() << "a property of the embedded file itself";
  // This first query makes the index whose definition is rewritten below.
  EXPECT_EQ(result(items().whereEqualTo("tag", "x").orderBy("k")), (QStringList{"a", "c"}));
  {
    // Files written before kept an index's fields as "+field" parts joined by U+001F.
    SqliteFile file(workspace.backendFile());
    // Only the definition's text changes. The entries stay as they were written, so the index
    // itself is still complete.
    file.prepare("UPDATE index_defs SET shape = ?1 WHERE grp = 'items'")
        .bind(1, QStringList{"+tag", "+k", "+__name__"}.join(QChar(0x1F)))
        .run();
    auto generation = file.prepare("PRAGMA user_version");
    ASSERT_TRUE(generation.step());
    const QByteArray bump =
        "PRAGMA user_version = " + QByteArray::number(generation.integer(0) + 1);
    file.exec(bump.constData());
  }
  // Opened after the edit, so this backend reads the definition in its older form. It has to
  // recognise it both when it writes g and when it queries, where g (k 0) comes before a (1) and c
  // (3).
  DocumentStore other(std::make_shared<SqliteBackend>(workspace.backendFile()));
  run(other.doc("items/g").set({{"tag", "x"}, {"k", 0}}));
  EXPECT_EQ(ids(run(other.collection("items").whereEqualTo("tag", "x").orderBy("k").get())),
            (QStringList{"g", "a", "c"}));
  SqliteFile file(workspace.backendFile());
  // A definition that was not recognised would lead the query to make a second one with the same
  // right answer, so only the count can tell the two apart.
  auto count = file.prepare("SELECT count(*) FROM index_defs WHERE grp = 'items'");
  ASSERT_TRUE(count.step());
  EXPECT_EQ(count.integer(0), 1) << "the older definition is used, not made again";
}

TEST_P(StoreSemanticsTest, AnIndexMadeByAnotherConnectionIsKeptByEveryWriter) {
  // Each backend has its own connection, as another process would.
  DocumentStore other(std::make_shared<SqliteBackend>(location));
  run(store.doc("items/warm").set({{"tag", "w"}}));  // this writer has loaded the index list
  // The other connection makes the index here, after this writer has already loaded its list.
  // Descending s puts cherry before apple.
  EXPECT_EQ(ids(run(other.collection("items").whereEqualTo("tag", "x").orderBy("s", true).get())),
            (QStringList{"c", "a"}));
  // An index left behind by a writer is found out by its next reader, which makes it again: the
  // answer is right either way, the warning tells which.
  mrv::test::LogCapture log(false);
  // Written by the connection that did not make the index. If it kept to its earlier list, the
  // index would lack g and still hold c.
  run(store.doc("items/g").set({{"tag", "x"}, {"s", "zebra"}}));
  run(store.doc("items/c").update({{"tag", "no"}}));
  EXPECT_EQ(ids(run(other.collection("items").whereEqualTo("tag", "x").orderBy("s", true).get())),
            (QStringList{"g", "a"}));
  EXPECT_FALSE(log.contains(QStringLiteral("damaged"))) << log.text().toStdString();
}

// Looks through a connection of its own, so it sees what has been committed to the file. The -1
// for no row is a number count(*) cannot give, so it cannot pass for an empty table.
qint64 countOf(const QString& file, const char* sql) {
  SqliteFile look(file);
  auto count = look.prepare(sql);
  return count.step() ? count.integer(0) : -1;
}

QStringList idsOf(Database& db, const QueryShape& query) {
  QStringList out;
  for (const DocumentData& d : db.query(query)) out.append(d.id());
  return out;
}

TEST(DeclaredIndexTest, ADeclaredShapeIsBuiltAtOpenAndAnUndeclaredOneStillAnswers) {
  mrv::test::TempWorkspace workspace;
  const QString file = workspace.backendFile();
  {
    // With "{}" no index is declared, so the 1200 documents are in the file before any index
    // covers them. The scope closes this database before the next one opens.
    Database db(file, SqliteFile::Access::ReadWrite, "{}");
    for (int batch = 0; batch < 3; ++batch) {
      QList<Write> writes;
      for (int i = batch * 400; i < (batch + 1) * 400; ++i) {
        writes.append(makeSetWrite(QStringLiteral("items/d%1").arg(i),
                                   {{"tag", i % 3 == 0 ? "x" : "y"}, {"k", i}}));
      }
      db.commit(writes, Timestamp{1, 0});
    }
  }
  // The same file opened with a declaration: the index has to be built from documents that are
  // already there, not from writes as they come.
  Database db(file, SqliteFile::Access::ReadWrite,
              R"({"indexes": [{"collectionGroup": "items", "fields": [
      {"fieldPath": "tag", "order": "ASCENDING"}, {"fieldPath": "k", "order": "DESCENDING"}]}]})");
  // Built at open, over more documents than one batch takes, and published.
  EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_defs"), 1);
  // One entry for each document, since all 1200 have both fields.
  EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_entries"), 1200);
  EXPECT_EQ(countOf(file, "SELECT count(*) FROM meta WHERE key LIKE 'index_building%'"), 0);

  QueryShape declared;
  declared.collectionPath = QStringLiteral("items");
  declared.filters.append({"tag", FilterOp::Equal, "x"});
  declared.orderBy.append({"k", true});
  declared.limit = 3;
  // Multiples of 3 carry tag x, and the three highest below 1200 are 1197, 1194 and 1191.
  EXPECT_EQ(idsOf(db, declared), (QStringList{"d1197", "d1194", "d1191"}));
  EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_defs"), 1) << "the declared index is used";

  // With k ascending the declared index, which has it descending, no longer serves. The query
  // makes a second one, and its answer skips d3, whose tag is x.
  QueryShape undeclared = declared;
  undeclared.filters = {{"tag", FilterOp::Equal, "y"}};
  undeclared.orderBy = {{"k", false}};
  EXPECT_EQ(idsOf(db, undeclared), (QStringList{"d1", "d2", "d4"}));
  EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_defs"), 2);
}

// One damaged entry of an index: found (by its checksum where no query would read it, by its
// document where a query reads it), and the index is made again from the documents, so the query
// answers right and the file still takes writes.
TEST(DeclaredIndexTest, ADamagedIndexEntryIsFoundAndTheIndexMadeAgain) {
  struct Case {
    const char* damage;
    const char* sql;
  };
  // The first statement keeps the number of entries but shifts the key of d6, so a query that
  // trusted the index would answer d0, d3, d9. The second adds an entry under d3's key that points
  // to d1, whose tag is y, and leaves its sum null.
  const QList<Case> cases = {
      {"an entry moved out of every range that should find it",
       "UPDATE index_entries SET key = CAST(X'7F' || key AS BLOB) "
       "WHERE rid = (SELECT rid FROM documents WHERE id = 'd6')"},
      {"an entry of an older file (no checksum) that names another document",
       "INSERT INTO index_entries(iid, key, rid, sum) SELECT iid, key, "
       "(SELECT rid FROM documents WHERE id = 'd1'), NULL FROM index_entries "
       "WHERE rid = (SELECT rid FROM documents WHERE id = 'd3')"},
  };
  const QByteArray declaration = R"({"indexes": [{"collectionGroup": "items", "fields": [
      {"fieldPath": "tag", "order": "ASCENDING"}, {"fieldPath": "k", "order": "ASCENDING"}]}]})";
  for (const Case& c : cases) {
    // A new workspace for each case, so one kind of damage cannot affect the other.
    mrv::test::TempWorkspace workspace;
    const QString file = workspace.backendFile();
    {
      // The declaration is in force before any document exists, so the commit writes the index
      // entries together with the documents.
      Database db(file, SqliteFile::Access::ReadWrite, declaration);
      QList<Write> writes;
      for (int i = 0; i < 10; ++i)
        writes.append(makeSetWrite(QStringLiteral("items/d%1").arg(i),
                                   {{"tag", i % 3 == 0 ? "x" : "y"}, {"k", i}}));
      db.commit(writes, Timestamp{1, 0});
    }
    // A temporary connection, closed at the end of the statement and so before the database is
    // opened again.
    SqliteFile(file).exec(c.sql);

    Database db(file, SqliteFile::Access::ReadWrite, declaration);
    QueryShape tagged;
    tagged.collectionPath = QStringLiteral("items");
    tagged.filters.append({"tag", FilterOp::Equal, "x"});
    tagged.orderBy.append({"k", false});
    // d0, d3, d6 and d9 are the multiples of 3 below 10, so both a lost d6 and an intruding d1
    // would show.
    EXPECT_EQ(idsOf(db, tagged), (QStringList{"d0", "d3", "d6", "d9"})) << c.damage;
    // Ten entries for ten documents, none without a checksum: the added row is gone and the moved
    // one was replaced, not doubled.
    EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_entries WHERE sum IS NULL"), 0) << c.damage;
    EXPECT_EQ(countOf(file, "SELECT count(*) FROM index_entries"), 10) << c.damage;
    // Only the index was hurt, and it can be made from the documents, so the file as a whole is
    // not to be marked damaged.
    EXPECT_FALSE(SqliteFile::isMarkedDamaged(file)) << c.damage;
    // The new document has tag x as well, so the four matches become five if the index that was
    // made again also takes later writes.
    db.commit({makeSetWrite("items/d10", {{"tag", "x"}, {"k", 10}})}, Timestamp{2, 0});
    EXPECT_EQ(idsOf(db, tagged).size(), 5) << c.damage;
  }
}

// Reads made together see one moment: a query of a shape without an index reads its collection
// as it was (making the index would write, which a read that another connection overtook may not).
TEST(ReadTogetherTest, AQueryOfANewShapeSeesTheMomentTheReadsBegan) {
  mrv::test::TempWorkspace workspace;
  Database db(workspace.backendFile(), SqliteFile::Access::ReadWrite, "{}");
  db.commit({makeSetWrite("items/a", {{"tag", "x"}}), makeSetWrite("items/b", {{"tag", "y"}})},
            Timestamp{1, 0});
  // A second connection to the same file, so that a commit can fall between two reads of the
  // first.
  Database other(workspace.backendFile(), SqliteFile::Access::ReadWrite, "{}");
  QueryShape tagged;
  tagged.collectionPath = QStringLiteral("items");
  tagged.filters.append({"tag", FilterOp::Equal, "x"});
  QStringList during;
  db.readTogether([&] {
    // The order matters: this read begins the moment, and c is committed after it. The query that
    // follows must therefore leave c out, though c is already in the file.
    EXPECT_TRUE(db.get("items/a").exists);
    other.commit({makeSetWrite("items/c", {{"tag", "x"}})}, Timestamp{2, 0});
    during = idsOf(db, tagged);
  });
  EXPECT_EQ(during, QStringList{"a"});
  // Outside the group the same query reads the present state and finds c too.
  EXPECT_EQ(idsOf(db, tagged), (QStringList{"a", "c"}));
}

TEST(DeclaredIndexTest, TheAppsDeclarationsAreTheShapesItsQueriesAskFor) {
  mrv::test::TempWorkspace workspace;
  Database db(workspace.backendFile());
  // Taken right after opening and before any query. The same number at the end means that none of
  // the three queries had to make an index of its own.
  const qint64 declared = countOf(workspace.backendFile(), "SELECT count(*) FROM index_defs");
  QueryShape rooms;  // a member's chat rooms
  rooms.collectionPath = QStringLiteral("rooms");
  // A membership test in an array, an equality and an equality with null, without an order: the
  // declaration has to cover all of these together.
  rooms.filters = {{"participants", FilterOp::ArrayContains, "u1"},
                   {"intent", FilterOp::Equal, "chat"},
                   {"deleted_at", FilterOp::Equal, Value()}};
  QueryShape places;  // a member's virtual locations, oldest first
  places.collectionPath = QStringLiteral("virtual_location_history");
  places.filters = {{"uid", FilterOp::Equal, "u1"}};
  places.orderBy = {{"created_at", false}};
  QueryShape byPublicId;
  byPublicId.collectionPath = QStringLiteral("users");
  byPublicId.filters = {{"public_id", FilterOp::Equal, "p"}};
  byPublicId.limit = 1;
  for (const QueryShape& query : {rooms, places, byPublicId}) db.query(query);
  EXPECT_EQ(countOf(workspace.backendFile(), "SELECT count(*) FROM index_defs"), declared);
}

TEST_P(StoreSemanticsTest, SubCollectionsAreQueriedOnTheirOwn) {
  run(store.doc("rooms/r1/messages/m1").set({{"t", 1}}));
  run(store.doc("rooms/r1/messages/m2").set({{"t", 2}}));
  run(store.doc("rooms/r2/messages/m3").set({{"t", 3}}));
  // Both rooms keep their messages under the same last name, so m3 must not turn up among those of
  // r1.
  EXPECT_EQ(ids(run(store.collection("rooms/r1/messages").orderBy("t", true).get())),
            (QStringList{"m2", "m1"}));
  EXPECT_EQ(ids(run(store.collection("rooms/r2/messages").orderBy("t").get())), QStringList{"m3"});
  // A room document that does not exist still has its messages; deleting a room leaves them.
  EXPECT_FALSE(run(store.doc("rooms/r1").get()).exists());
}

// Queries that merge several index ranges (one per `in` value) in order under a limit: the rows
// they return are those of the whole collection filtered, sorted and cut, and they read about
// their limit of index entries, not the ranges whole.
class OrderedLimitTest : public BothAdapters {
 protected:
  void SetUp() override {
    if (adapter == Adapter::Remote) GTEST_SKIP() << "reads the store's own file";
    auto batch = store.batch();
    // The owner follows i % 2 and the state i % 3, so each owner has documents in each state: d000
    // is o2 and open, d001 is o1 and done.
    for (int i = 0; i < 300; ++i) {
      MapValue data{{"owner", i % 2 ? "o1" : "o2"},
                    {"state", QList<const char*>{"open", "done", "gone"}[i % 3]},
                    {"title", QStringLiteral("活動 %1 🎉").arg(i)}};
      // k runs from 0 to 74. The 30 documents whose number ends in 9 have none, and an order by k
      // drops them, which leaves 270.
      if (i % 10 != 9) data.insert("k", i / 4);  // ties of four; some without the field
      batch.set(items().doc(QStringLiteral("d%1").arg(i, 3, 10, QLatin1Char('0'))), data);
    }
    run(batch.commit());
  }
  CollectionReference items() { return store.collection("items"); }
};

TEST_P(OrderedLimitTest, MergedRangesAnswerAsTheWholeCollectionAndReadAboutTheLimit) {
  const auto shape = [](std::initializer_list<Filter> filters, bool descending, qint64 limit) {
    QueryShape q;
    q.collectionPath = QStringLiteral("items");
    q.filters = filters;
    q.orderBy = {{"k", descending}};
    q.limit = limit;
    return q;
  };
  const Value twoStates = Value::array({"open", "done"});
  const Value threeStates = Value::array({"gone", "open", "done"});
  struct Case {
    const char* what;
    QueryShape query;
    // How many index ranges the query merges: the lengths of its in lists multiplied, so two
    // owners and three states make 6, while an equality adds no further range.
    qint64 ranges;
  };
  const QList<Case> cases = {
      {"equality + in, ascending",
       shape({{"owner", FilterOp::Equal, "o1"}, {"state", FilterOp::In, twoStates}}, false, 7), 2},
      {"equality + in, descending",
       shape({{"owner", FilterOp::Equal, "o2"}, {"state", FilterOp::In, twoStates}}, true, 7), 2},
      {"two ins, ties across ranges",
       shape({{"owner", FilterOp::In, Value::array({"o1", "o2"})},
              {"state", FilterOp::In, threeStates}},
             false, 10),
       6},
      {"after a cursor",
       shape({{"owner", FilterOp::Equal, "o1"},
              {"state", FilterOp::In, twoStates},
              {"k", FilterOp::GreaterThan, 20}},
             false, 5),
       2},
      {"before a cursor, descending",
       shape({{"owner", FilterOp::Equal, "o1"},
              {"state", FilterOp::In, threeStates},
              {"k", FilterOp::LessThanOrEqual, 40}},
             true, 9),
       3},
      {"a page past the end",
       shape({{"owner", FilterOp::Equal, "o1"},
              {"state", FilterOp::In, twoStates},
              {"k", FilterOp::GreaterThanOrEqual, 73}},
             false, 50),
       2},
  };
  Database db(location);
  for (const Case& c : cases) {
    // evaluate works through all the documents of the collection without an index, so it gives the
    // answer the merged ranges are measured against.
    const QList<DocumentData> expected = c.query.evaluate(db.documentsOf("items"));
    db.query(c.query);  // makes the index
    // Taken after the first run, so the difference covers the second query alone and not the
    // making of the index.
    const qint64 before = db.rowsRead();
    const QList<DocumentData> found = db.query(c.query);
    const qint64 read = db.rowsRead() - before;
    QStringList expectedIds, foundIds;
    for (const DocumentData& d : expected) expectedIds.append(d.id());
    for (const DocumentData& d : found) foundIds.append(d.id());
    EXPECT_EQ(foundIds, expectedIds) << c.what;
    // Each range reads its kept rows and one past them.
    EXPECT_LE(read, found.size() + 2 * c.ranges) << c.what;
  }

  // Paging by the last creation time read, as a feed does: the pages join into the whole order.
  QueryShape all =
      shape({{"owner", FilterOp::Equal, "o1"}, {"state", FilterOp::In, twoStates}}, true, -1);
  // Here the limit is -1 and nothing is cut: these are the 80 rows that the pages must reproduce.
  QStringList whole;
  for (const DocumentData& d : db.query(all)) whole.append(d.id());
  QStringList paged;
  std::optional<Value> last;
  qsizetype atLast = 0;
  // Six new rows a page bring the 80 together in 14 passes. The bound of 100 ends the loop should
  // the pages stop making progress.
  for (int page = 0; page < 100 && paged.size() < whole.size(); ++page) {
    QueryShape next = all;
    // The next page starts at the last k itself, not below it, because rows tied with the last one
    // may still be unread. Rows already taken at that k come back first, so the limit grows by
    // their number. The first page ends with d277, the only one read at k 69; the second asks for
    // 7 rows from 69 down and skips one.
    next.limit = 6 + atLast;
    if (last) next.filters.append({"k", FilterOp::LessThanOrEqual, *last});
    const QList<DocumentData> found = db.query(next);
    const qsizetype skip = atLast;
    atLast = 0;
    for (qsizetype i = 0; i < found.size(); ++i) {
      // Counted over the whole page, including the rows that are skipped, so a tie that runs on
      // over several pages is still counted in full.
      if (found[i].data.value("k") == found.last().data.value("k")) ++atLast;
      if (i >= skip) paged.append(found[i].id());
    }
    last = found.last().data.value("k");
  }
  EXPECT_EQ(paged, whole);
}

// A member's query of a shape no index serves yet makes its index, as the backend's own does,
// though the member's reads run together (where a read alone makes none).
TEST_P(OrderedLimitTest, AMembersQueryOfANewShapeMakesItsIndex) {
  // The rule hides documents whose state is gone. The query below asks for open and done only, so
  // the rule holds for each row it can return.
  auto rules = std::make_shared<const AccessRules>(QByteArrayLiteral(
      R"j({"rules": [{"match": "items/{id}", "read": ["doc.state != 'gone'"]}]})j"));
  DocumentStore member(std::make_shared<SqliteBackend>(
      location,
      std::make_shared<platform::FixedCallerIdentity>(enrolMember(location, QStringLiteral("m"))),
      rules));
  // Opens its own connection each time, so it counts the definitions that have been committed.
  const auto indexes = [&] {
    SqliteFile file(location);
    auto count = file.prepare("SELECT count(*) FROM index_defs");
    return count.step() ? count.integer(0) : -1;
  };
  // The store may have indexes before this query, so the test compares with a starting number and
  // not with 1.
  const qint64 before = indexes();
  const Query query = member.collection("items")
                          .whereEqualTo("owner", "o1")
                          .whereIn("state", ArrayValue{Value("open"), Value("done")})
                          .orderBy("k", true)
                          .limit(3);
  // Going down through the odd numbers, which are o1's, d299 has no k and d293 is gone. That
  // leaves d297 (k 74), d295 (73) and d291 (72).
  EXPECT_EQ(ids(run(query.get())), (QStringList{"d297", "d295", "d291"}));
  EXPECT_EQ(indexes(), before + 1);
  run(query.get());
  EXPECT_EQ(indexes(), before + 1) << "made once";
}

// Gives the suite the adapters it runs on; without such a line its TEST_P bodies have no parameter
// to run with. A build for PostgreSQL passes that adapter alone.
MAROVINE_BOTH_ADAPTERS(OrderedLimitTest);

MAROVINE_BOTH_ADAPTERS(StoreSemanticsTest);

}  // namespace
}  // namespace mrv::backend::test
