#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "app/models/record/enum_descriptor.h"
#include "platform/store/value.h"

namespace mrv::models {

struct Activity;

// The kinds of listing: activities that offer a stay or a flea-market item instead of inviting to
// something. An activity is a listing of a kind when its `listingKind` holds the kind's stored
// value exactly; any other value, or none, makes it an ordinary invitation.
MRV_ENUM(ListingKind, stay, flea)

// Every kind, in order.
const QList<ListingKind>& allListingKinds();
// "stay", "flea": what `listing_kind` holds (and what the dock's widget keys end in).
QString storedValue(ListingKind kind);
bool matches(ListingKind kind, const Activity& activity);
bool isListing(const Activity& activity);
// The catalogue tag a listing of the kind carries in `icons`: "Indoor", "Shopping".
QString iconTag(ListingKind kind);
// Translated texts of the kind's screens.
QString nameLabel(ListingKind kind);
QString emptyMine(ListingKind kind);
QString emptyDiscover(ListingKind kind);

// Where a stay's guest sleeps, and whether its host takes guests; stored by value name.
MRV_ENUM(StaySpace, couch, privateRoom, sharedRoom, floor)
MRV_ENUM(StayHostStatus, accepting, maybe, notAccepting)
QString label(StaySpace space);
QString label(StayHostStatus status);

// A stay's details, kept in the activity's `listing_details`. Values nobody knows read as a couch
// and a host who accepts.
struct StayDetails {
  StaySpace space = StaySpace::couch;
  StayHostStatus status = StayHostStatus::accepting;

  // The host counts as one participant: a stay's `max_participants` is its guests plus one.
  static constexpr int kMinGuests = 1;
  static constexpr int kMaxGuests = 19;

  static StayDetails of(const Activity& activity);
  // The details a `listing_details` map holds.
  static StayDetails fromMap(const platform::store::MapValue& details);
  static bool isStay(const Activity& activity);
  // `max_participants` less the host (2 when absent), within 1..19.
  static int guestsOf(const Activity& activity);
  static int guestsFor(std::optional<qint64> maxParticipants);
  platform::store::MapValue toMap() const;
  StayDetails copyWith(std::optional<StaySpace> newSpace,
                       std::optional<StayHostStatus> newStatus) const;
  friend bool operator==(const StayDetails&, const StayDetails&) = default;
};

}  // namespace mrv::models
