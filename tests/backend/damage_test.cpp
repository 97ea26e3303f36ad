/*
 * Builds one intact backend file through Database, then writes copies of it with flipped bits and
 * runs the same queries and lookups on each copy through a DocumentStore. What a read should give
 * is computed again from the item number, not read from a file, so the check does not depend on
 * the storage it tests. A second test puts a row in by plain SQL and follows it through a read, an
 * update and another read.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QRandomGenerator>
#include <functional>

#include "backend/database.h"
#include "backend/sqlite_backend.h"
#include "backend/sqlite_file.h"
#include "backend/value_codec.h"
#include "platform/store/document_store.h"
#include "platform/store/write.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::backend::test {
namespace {

using namespace mrv::platform::store;

constexpr int kItems = 2000;

// The content depends on n alone, so a test can rebuild what was stored: item 8 has kind "k3" and
// tags "t1" and "all".
MapValue item(int n) {
  return {{"n", n},
          {"kind", QStringLiteral("k%1").arg(n % 5)},
          {"text", QStringLiteral("item %1 🌲 تجربة 中文").arg(n)},
          {"tags", Value::array({QStringLiteral("t%1").arg(n % 7), "all"})}};
}

// The padding makes text order equal number order (42 gives "i0042"), which expectedItems relies
// on when it counts n upwards. Four digits are enough up to 9999; "i10000" would sort before
// "i9999".
QString itemId(int n) {
  return QStringLiteral("i%1").arg(n, 4, 10, QLatin1Char('0'));
}

// A backend file of many documents, with their neighbours in the file and the indexes its
// queries use, written out whole (no log beside it).
QByteArray pristineFile(const QString& path) {
  {
    // The block ends db before the file is read below; the damaged copies are made from those
    // bytes alone.
    Database db(path);
    QList<Write> writes;
    const auto flush = [&] {
      db.commit(writes, Timestamp{1, 0});
      writes.clear();
    };
    // "aa" and "zz" sort on either side of "items", so a read that runs past an end of its
    // collection would pick up a document that is not expected.
    writes.append(makeSetWrite(QStringLiteral("aa/first"), {{"n", 1}}));
    for (int n = 0; n < kItems; ++n) {
      writes.append(makeSetWrite(QStringLiteral("items/") + itemId(n), item(n)));
      // The first batch also holds "aa/first". Fewer than the maximum remain after the loop, so
      // adding "zz/last" still fits in the last commit.
      if (writes.size() == kMaxWritesPerCommit) flush();
    }
    writes.append(makeSetWrite(QStringLiteral("zz/last"), {{"n", 2}}));
    flush();
    QueryShape kind;
    kind.collectionPath = QStringLiteral("items");
    kind.filters = {{FieldPath(QStringLiteral("kind")), FilterOp::Equal, Value("k1")}};
    db.query(kind);  // makes its index
    kind.filters = {{FieldPath(QStringLiteral("tags")), FilterOp::ArrayContains, Value("all")}};
    db.query(kind);
  }
  // An unreadable file gives an empty array, which the size check at the start of the test
  // catches.
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class DamageTest : public ::testing::Test, protected mrv::test::TaskHelpers {
 protected:
  // The documents as (id, data), in the order a query gives them.
  static QList<std::pair<QString, MapValue>> contents(const QuerySnapshot& snapshot) {
    QList<std::pair<QString, MapValue>> out;
    for (const auto& d : snapshot.docs()) out.append({d.id(), d.data()});
    return out;
  }
  // Gives the items that keep accepts, in id order, in the form contents returns, so the two lists
  // compare directly on ids, data and order.
  static QList<std::pair<QString, MapValue>> expectedItems(const std::function<bool(int)>& keep) {
    QList<std::pair<QString, MapValue>> out;
    for (int n = 0; n < kItems; ++n) {
      if (keep(n)) out.append({itemId(n), item(n)});
    }
    return out;
  }

  mrv::test::TempWorkspace workspace;
};

// Bits flipped at random in a file of many documents: every read answers exactly what was
// stored, or "data-loss"; never fewer documents, nor altered ones. Once a read has met the
// damage, the file takes no writes.
TEST_F(DamageTest, AfterBitFlipsEveryReadIsExactOrDataLoss) {
  const QByteArray pristine = pristineFile(workspace.path(QStringLiteral("pristine.sqlite")));
  ASSERT_GT(pristine.size(), 100'000);
  // Each read is paired with its full expected answer, worked out once, since every copy starts
  // from the same documents.
  const struct {
    const char* name;
    std::function<QCoro::Task<QuerySnapshot>(DocumentStore&)> read;
    QList<std::pair<QString, MapValue>> expected;
  } reads[] = {
      {"the whole collection",
       [](DocumentStore& s) { return s.collection(QStringLiteral("items")).get(); },
       expectedItems([](int) { return true; })},
      {"the whole collection backwards",
       [](DocumentStore& s) {
         // The limit equals the number of items, so it cuts nothing off an intact answer.
         return s.collection(QStringLiteral("items"))
             .orderBy(FieldPath::documentId(), true)
             .limit(kItems)
             .get();
       },
       [] {
         auto all = expectedItems([](int) { return true; });
         std::reverse(all.begin(), all.end());
         return all;
       }()},
      {"an equality through its index",
       [](DocumentStore& s) {
         // Matches 1, 6, 11 and so on up to 1996: 400 documents.
         return s.collection(QStringLiteral("items"))
             .whereEqualTo(QStringLiteral("kind"), "k1")
             .get();
       },
       expectedItems([](int n) { return n % 5 == 1; })},
      // Ranges read side by side: an entry that ends one range begins the next.
      {"several values through their index",
       [](DocumentStore& s) {
         // The answer is expected in id order across the three kinds, not grouped by kind: i0001,
         // i0002, i0003, i0006.
         return s.collection(QStringLiteral("items"))
             .whereIn(QStringLiteral("kind"), ArrayValue{"k1", "k2", "k3"})
             .get();
       },
       expectedItems([](int n) { return n % 5 >= 1 && n % 5 <= 3; })},
      {"an array membership through its index",
       [](DocumentStore& s) {
         return s.collection(QStringLiteral("items"))
             .whereArrayContains(QStringLiteral("tags"), "all")
             .get();
       },
       expectedItems([](int) { return true; })},
  };

  int damagedSeeds = 0;
  for (quint32 seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const QString path = workspace.path(QStringLiteral("flipped-%1.sqlite").arg(seed));
    {
      QByteArray bytes = pristine;
      // Seeding with the loop's number repeats the same flips on each run, so the seed named in a
      // failure's trace is enough to reproduce it.
      QRandomGenerator random(seed);
      for (int flip = 0; flip < 8; ++flip) {
        const qsizetype at = random.bounded(static_cast<int>(bytes.size()));
        // XOR with a single set bit toggles that bit: 0x41 with bit 1 becomes 0x43. Two flips may
        // meet on the same bit and cancel out.
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << random.bounded(8)));
      }
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(bytes);
    }
    // A new store for each copy, since a store that has met damage is expected to refuse writes
    // from then on.
    DocumentStore store(std::make_shared<SqliteBackend>(path));
    bool lost = false;
    for (const auto& r : reads) {
      SCOPED_TRACE(r.name);
      // One try for each read, so that a loss in one does not keep the others from being checked.
      try {
        auto reading = r.read(store);
        const QuerySnapshot snapshot = run(std::move(reading));
        const auto got = contents(snapshot);
        // Compared apart from the contents, because a failure here prints both counts, while the
        // next line reports just a false.
        EXPECT_EQ(got.size(), r.expected.size());
        EXPECT_TRUE(got == r.expected);
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), QStringLiteral("data-loss")) << e.message().toStdString();
        lost = true;
      }
    }
    // Single lookups of items 0, 97, 194 up to 1940, a sample of 21 spread over the collection.
    for (int n = 0; n < kItems; n += 97) {
      try {
        EXPECT_EQ(run(store.doc(QStringLiteral("items/") + itemId(n)).get()).data(), item(n));
      } catch (const Error& e) {
        EXPECT_EQ(e.code(), QStringLiteral("data-loss")) << e.message().toStdString();
        lost = true;
      }
    }
    // Flips may land where none of these reads look; the refusal of writes is expected only after
    // a read has reported a loss.
    if (!lost) continue;
    ++damagedSeeds;
    // The document is new, so the refusal has to come from the state of the file, not from a
    // damaged older version of this document.
    EXPECT_EQ(errorOf(store.doc(QStringLiteral("items/new")).set({{"n", -1}})),
              QStringLiteral("data-loss"));
  }
  // The table shows the damage it is about: most seeds hit something.
  EXPECT_GT(damagedSeeds, 0);
}

// A document written before documents carried a checksum reads as it was, and has one from its
// next write on.
TEST_F(DamageTest, ADocumentWithoutAChecksumReadsAndGainsOneAtItsNextWrite) {
  const QString path = workspace.backendFile();
  const MapValue old{{"username", "Ann 🌸"}, {"city", "القاهرة"}};
  {
    // Opening Database first gives the file the documents table that the SQL insert needs.
    Database db(path);
    SqliteFile file(path);
    // Goes round the store's own write path, so the row holds the bare output of encodeDocument.
    file.prepare(
            "INSERT INTO documents(parent, grp, id, data, version, create_time, update_time) "
            "VALUES('users', 'users', 'ann', ?1, 1, 0, 0)")
        .bind(1, encodeDocument(old))
        .run();
  }
  DocumentStore store(std::make_shared<SqliteBackend>(path));
  EXPECT_EQ(run(store.doc(QStringLiteral("users/ann")).get()).data(), old);
  // Changes one field, yet the document is stored anew as a whole, which is where it gains the
  // checksum.
  run(store.doc(QStringLiteral("users/ann")).update({{"city", "東京"}}));
  SqliteFile file(path);
  auto stored = file.prepare("SELECT data FROM documents WHERE id = 'ann'");
  ASSERT_TRUE(stored.step());
  // The first byte of the stored blob tells its form, so it is read here with SQL; a read through
  // the store would not show it.
  EXPECT_EQ(stored.blob(0).front(), char(2)) << "stored with its checksum";
  EXPECT_EQ(run(store.doc(QStringLiteral("users/ann")).get()).data().value("city"), Value("東京"));
}

}  // namespace
}  // namespace mrv::backend::test
