/*
 * Checks that stay details are read leniently from an in-memory Activity, one changed field at a
 * time, and that they can be copied and written back as a map.
 */
#include "app/models/listing_kind.h"

#include <gtest/gtest.h>

#include "app/models/activity.h"

namespace mrv::models {
namespace {

Activity listing(const char* kind) {
  Activity a{.uid = "host",
             .name = "Room",
             .createdAt = DateTime::fromMicros(0, true),
             .age = 30,
             .gender = Gender::female};
  a.listingKind = QString::fromLatin1(kind);
  return a;
}

TEST(StayDetailsTest, GuestsAndDetailsReadLeniently) {
  // The count is one less than the stored maximum, held between 1 and 19: 4 gives 3, 25 would give
  // 24 and is cut to 19, and 1, 0 or no maximum gives 1.
  const QList<std::pair<std::optional<qint64>, int>> guests = {
      {1, 1}, {0, 1}, {25, 19}, {std::nullopt, 1}, {4, 3}};
  for (const auto& [max, expected] : guests) {
    Activity a = listing("stay");
    a.maxParticipants = max;
    EXPECT_EQ(StayDetails::guestsOf(a), expected) << max.value_or(-1);
  }
  Activity a = listing("stay");
  EXPECT_EQ(StayDetails::of(a), StayDetails{});
  a.listingDetails = MapValue{{"space_type", "tent"}};
  EXPECT_EQ(StayDetails::of(a), (StayDetails{StaySpace::couch, StayHostStatus::accepting}));
  a.listingDetails = MapValue{{"space_type", "sharedRoom"}, {"host_status", "notAccepting"}};
  const StayDetails shared = StayDetails::of(a);
  EXPECT_EQ(shared, (StayDetails{StaySpace::sharedRoom, StayHostStatus::notAccepting}));
  EXPECT_EQ(shared.toMap(), *a.listingDetails);
  // An argument of nullopt keeps the old value, so the status stays notAccepting while the space
  // changes.
  EXPECT_EQ(shared.copyWith(StaySpace::floor, std::nullopt).toMap(),
            (MapValue{{"space_type", "floor"}, {"host_status", "notAccepting"}}));
  EXPECT_TRUE(StayDetails::isStay(a));
  // The kind is matched with its case.
  EXPECT_FALSE(StayDetails::isStay(listing("Stay")));
  EXPECT_FALSE(isListing(listing("Stay")));
  EXPECT_EQ(iconTag(ListingKind::stay), "Indoor");
  EXPECT_EQ(iconTag(ListingKind::flea), "Shopping");
}

}  // namespace
}  // namespace mrv::models
