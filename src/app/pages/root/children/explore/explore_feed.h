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

// The member's audiences read a page at a time, each newest first (ExploreFeed::open). Each page
// reads about what it holds, whatever the collection holds beyond it; what the member hid stays
// out. Copies share one reading.
class ExplorePages {
 public:
  struct State;
  explicit ExplorePages(std::shared_ptr<State> state);

  // Every invitation read so far, by audience, and the members that make the audiences.
  const ExploreSources& sources() const;
  // Whether nothing is left to read of the audiences `audiences` ("0", "1", "2").
  bool exhausted(const QStringList& audiences) const;
  // Reads up to `size` more invitations of each of `audiences` (all asked at once);
  // `progress`, when given, sees the sources once the friends' page is in, then their friends'.
  QCoro::Task<> next(qsizetype size, QStringList audiences,
                     std::function<void(const ExploreSources&)> progress = {}) const;

 private:
  std::shared_ptr<State> m_state;
};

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

  // The audiences of `uid`, nothing of them read yet: who the friends and their friends are, and
  // what the member hid.
  QCoro::Task<ExplorePages> open(QString uid) const;
  // Everything of the three audiences, a page after another.
  QCoro::Task<ExploreSources> load(QString uid) const;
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
