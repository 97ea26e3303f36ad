#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/models/activity.h"
#include "engine/subscription.h"
#include "platform/store/value.h"

namespace mrv::platform::functions {
class CallableFunctions;
}
namespace mrv::platform::store {
class DocumentSnapshot;
class DocumentStore;
}  // namespace mrv::platform::store

namespace mrv {

struct ExploreFilters;

// The invitations Explore loaded, by audience, and the members that make the audiences.
struct ExploreSources {
  QList<models::Activity> friends;
  QList<models::Activity> friendsOfFriends;
  QList<models::Activity> strangers;
  QStringList friendUids;
  QStringList friendOfFriendUids;

  // The list of an audience ("0", "1", "2"); none for another text.
  QList<models::Activity>* audience(const QString& key);
  // What a live query of `audience` holds now replaces or joins that audience's invitations of
  // the same ids, and the invitations `gone` leave it; whether anything changed.
  bool merge(const QString& audience, const QList<models::Activity>& now, const QStringList& gone);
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
  // The same, moved out of the pages (which then hold none of it), for a reader done with them.
  ExploreSources takeSources() const;
  // Whether nothing is left to read of the audiences `audiences` ("0", "1", "2").
  bool exhausted(const QStringList& audiences) const;
  // Leaves `hostUid`'s invitations out from now on: those read go, and no later page or live
  // answer brings one back.
  void hideHost(const QString& hostUid) const;
  // Reads up to `size` more invitations of each of `audiences` (all asked at once);
  // `progress`, when given, sees the sources once the friends' page is in, then their friends'.
  QCoro::Task<> next(qsizetype size, QStringList audiences,
                     std::function<void(const ExploreSources&)> progress = {}) const;

  // What is published in the audiences after what was read, and what then changes or is called
  // off, as it happens: the audiences' own queries (the strangers' for the hosts met so far, and
  // for every other verified member outside the circle) bounded by the newest invitation read. Each
  // answer is merged into the sources first; `changed` then hears the audience, the invitations its
  // query holds now and those that left.
  using LiveChange = std::function<void(const QString& audience, const QList<models::Activity>& now,
                                        const QStringList& gone)>;
  std::vector<Subscription> followNewer(const QStringList& audiences, LiveChange changed) const;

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
  // A call of the strangers' step may read every invitation open to strangers: it may run on past
  // the feed's own limit on waiting for the strangers, so that they still fill in late.
  static constexpr std::chrono::milliseconds kStrangersCallLimit{180'000};

  ExploreFeed(std::shared_ptr<platform::store::DocumentStore> store,
              std::shared_ptr<platform::functions::CallableFunctions> functions);

  // The audiences of `uid`, nothing of them read yet: who the friends and their friends are, and
  // what the member hid. With `strangersPage`, the strangers' first page of that size is asked for
  // at once, for the first ExplorePages::next to take.
  QCoro::Task<ExplorePages> open(QString uid, qsizetype strangersPage = 0) const;
  // Everything of the three audiences, a page after another.
  QCoro::Task<ExploreSources> load(QString uid) const;
  // The friends the member shares with a host (none when the two are linked themselves).
  QCoro::Task<QStringList> mutualFriendUids(QString hostUid) const;

  // The invitation a stored document holds, under the document's id; nothing for a deleted one.
  static std::optional<models::Activity> activityOf(const platform::store::DocumentSnapshot& doc);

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
