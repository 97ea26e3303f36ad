#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "platform/store/value.h"

namespace mrv::platform::functions {
class CallableFunctions;
}
namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

struct ExploreFilters;

// The invitations Explore loaded, by audience, and the members that make the audiences.
struct ExploreSources {
  QList<models::Activity> friends;
  QList<models::Activity> friendsOfFriends;
  QList<models::Activity> strangers;
  QStringList friendUids;
  QStringList friendOfFriendUids;
};

// One page of the feed: a host's invitations that passed the filters.
using HostGroup = QList<models::Activity>;

// Loads what Explore shows, as the signed-in member's connection reads it. The backend lets a
// member read only the invitations meant for it, so each audience is asked for in the form the
// access rules accept: friends' invitations for "all" or a group the member is in; friends of
// friends' that let them see, for "all" or a group holding one of the member's friends; and
// strangers' that let strangers see, of verified hosts only. Who the friends of friends and the
// verified hosts are, and which groups hold the member, comes from the backend's
// "exploreAudience" step, as ids.
class ExploreFeed {
 public:
  ExploreFeed(std::shared_ptr<platform::store::DocumentStore> store,
              std::shared_ptr<platform::functions::CallableFunctions> functions);

  // `progress`, when given, sees the sources as each audience comes in (friends, then their
  // friends), so a screen can show the first cards before the strangers are in.
  QCoro::Task<ExploreSources> load(QString uid,
                                   std::function<void(const ExploreSources&)> progress = {}) const;
  // The friends the member shares with a host (none when the two are linked themselves).
  QCoro::Task<QStringList> mutualFriendUids(QString hostUid) const;

  // Miles from `from` to `to` on the hosted maps' sphere, to two decimals; nothing when either
  // point is missing.
  static std::optional<double> milesBetween(const std::optional<platform::store::GeoPoint>& from,
                                            const std::optional<platform::store::GeoPoint>& to);
  // The feed: the selected audiences through the filters, one group per host. Within a group
  // the farthest invitation comes first; hosts come nearest first, by their nearest invitation,
  // and hosts without a known distance last, by uid.
  static QList<HostGroup> shape(const ExploreSources& sources, const ExploreFilters& filters,
                                const std::optional<platform::store::GeoPoint>& reference,
                                const platform::store::DateTime& now);

 private:
  std::shared_ptr<platform::store::DocumentStore> m_store;
  std::shared_ptr<platform::functions::CallableFunctions> m_functions;
};

}  // namespace mrv
