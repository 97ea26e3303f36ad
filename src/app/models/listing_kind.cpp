#include "app/models/listing_kind.h"

#include "app/models/activity.h"

namespace mrv::models {

const QList<ListingKind>& allListingKinds() {
  static const QList<ListingKind> kinds{ListingKind::stay, ListingKind::flea};
  return kinds;
}

QString storedValue(ListingKind kind) {
  return enumDescriptor(kind).names().at(static_cast<int>(kind));
}

bool matches(ListingKind kind, const Activity& activity) {
  return activity.listingKind == storedValue(kind);
}

bool isListing(const Activity& activity) {
  for (const ListingKind kind : allListingKinds()) {
    if (matches(kind, activity)) return true;
  }
  return false;
}

}  // namespace mrv::models
