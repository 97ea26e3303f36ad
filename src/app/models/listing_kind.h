#pragma once

#include <QList>
#include <QString>

#include "app/models/record/enum_descriptor.h"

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

}  // namespace mrv::models
