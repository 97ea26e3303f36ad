/*
 * Tests the saved virtual locations of a member: saving adds an entry and trims that member's list
 * to the newest five, and touching an entry makes it the newest. Order rests on the creation time
 * alone, so the tests stop the clock and move it by hand. The second test shows what a save does
 * when the list cannot be read.
 */
#include <QList>

#include "app/models/virtual_location_history.h"
#include "models_fixture.h"
#include "time_zone.h"

namespace mrv::models::test {
namespace {

class VirtualLocationHistoryTest : public ModelsTest {
 protected:
  // Lists one member's addresses from oldest to newest, the order in which the expected lists are
  // written.
  QStringList addressesOf(const QString& uid) {
    QStringList out;
    const VirtualLocationHistoryQuerySnapshot entries =
        run(virtualLocationHistoryRef().whereUid({.isEqualTo = uid}).orderByCreatedAt().get());
    for (const auto& doc : entries.docs()) out.append(doc.data().address);
    return out;
  }
};

TEST_F(VirtualLocationHistoryTest, SavingKeepsTheNewestFive) {
  ClockAt now(utcAt(2024, 1, 1));
  // Older than any of alice's entries, so it would be the first to go if trimming ignored the uid.
  run(virtualLocationHistoryRef().add({.uid = "bob",
                                       .address = "Elsewhere",
                                       .location = GeoPoint{1, 1},
                                       .createdAt = utcAt(2023, 1, 1)}));
  QStringList saved;
  for (int i = 1; i <= 5; ++i) {
    // Without a step between saves the entries would share one creation time and their order would
    // not be settled.
    now.clock().advance(std::chrono::minutes(1));
    run(saveVirtualLocation("alice", "Place " + QString::number(i), "FR", "France",
                            GeoPoint{48.8, 2.3}));
    saved.append("Place " + QString::number(i));
  }
  EXPECT_EQ(addressesOf("alice"), saved) << "five: none deleted";

  now.clock().advance(std::chrono::minutes(1));
  run(saveVirtualLocation("alice", "Place 6", std::nullopt, std::nullopt, GeoPoint{0, 0}));
  // Keeps the expected list in step with the trim: "Place 1" leaves as "Place 6" arrives.
  saved.removeFirst();
  saved.append("Place 6");
  EXPECT_EQ(addressesOf("alice"), saved) << "six: the oldest goes";
  EXPECT_EQ(addressesOf("bob"), QStringList{"Elsewhere"}) << "another member's entries stay";

  // Choosing an entry again makes it the newest, and the next save trims another one.
  const VirtualLocationHistoryQuerySnapshot entries =
      run(virtualLocationHistoryRef().whereUid({.isEqualTo = "alice"}).orderByCreatedAt().get());
  now.clock().advance(std::chrono::minutes(1));
  // The oldest entry at this point is "Place 2"; touching it gives the order 3, 4, 5, 6, 2.
  run(touchVirtualLocation(entries.docs().at(0).reference()));
  // An exact comparison works only because the clock stands still between the touch and this line.
  EXPECT_EQ(stored(entries.docs().at(0).reference().reference().path()).value("created_at"),
            Value(DateTime::now(true).toTimestamp()));
  EXPECT_EQ(VirtualLocationHistory::Update{.createdAt = utcAt(2024, 1, 1)}.toMap().keys(),
            QStringList{"created_at"});
  now.clock().advance(std::chrono::minutes(1));
  // The sixth entry pushes out "Place 3", now the oldest, while "Place 2" survives thanks to its
  // new time.
  run(saveVirtualLocation("alice", "Place 7", std::nullopt, std::nullopt, GeoPoint{0, 0}));
  EXPECT_EQ(addressesOf("alice"),
            (QStringList{"Place 4", "Place 5", "Place 6", "Place 2", "Place 7"}));
}

TEST_F(VirtualLocationHistoryTest, AFailedSaveNeverReachesTheCaller) {
  // Has no address and no location, so any typed listing of alice's entries fails on it.
  run(store.doc("virtual_location_history/broken")
          .set(MapValue{{"uid", "alice"}, {"created_at", Timestamp{1, 0}}}));
  run(saveVirtualLocation("alice", "Place", std::nullopt, std::nullopt,
                          GeoPoint{0, 0}));  // does not throw
  // Counted through the untyped query, since a typed read would fail as well. The count of 2 shows
  // that the new entry was stored despite the failure.
  EXPECT_EQ(run(virtualLocationHistoryRef().whereUid({.isEqualTo = "alice"}).reference().count()),
            2)
      << "the listing failed on the unreadable entry, so nothing was trimmed";

  // The creation time is the one field that may be absent; the loop takes away each of the others
  // in turn and expects the read to fail.
  const MapValue full{{"uid", "a"}, {"address", "x"}, {"location", GeoPoint{1, 2}}};
  EXPECT_EQ(VirtualLocationHistory::fromJson(full).createdAt, std::nullopt);
  for (const char* key : {"uid", "address", "location"}) {
    MapValue lacking = full;
    lacking.remove(key);
    EXPECT_THROW(VirtualLocationHistory::fromJson(lacking), RecordReadError) << key;
  }
}

}  // namespace
}  // namespace mrv::models::test
