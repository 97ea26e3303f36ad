/*
 * Decides which of the member's activities the viewer may see and keeps that list up to date. The
 * viewer's edge to the member picks the source: visitors, the member, friends, people with mutual
 * friends and strangers each get their own query. Each rebuild raises a generation number, and a
 * slower load that finds a newer number after its wait drops its result. All outcomes end in
 * setInvitations, which updates the status, the rows and the card model together. Showing a
 * friend's list also marks its activities as viewed.
 */
#include "user_info_logic.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>

#include "app/components/invitation_card/invitation_list_model.h"
#include "app/models/friend.h"
#include "app/services/user_service.h"
#include "app/services/web_deeplink_service.h"
#include "app/utils/crash_reports.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/functions/callable_functions.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Activity;
using platform::store::DocumentSnapshot;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Query;
using platform::store::QuerySnapshot;
using platform::store::Value;

// States in which an activity is shown to people other than its owner. The guest filter and the
// queries for friends, mutual friends and strangers share this list; the owner's own query adds
// the earlier states "incomplete" and "notScheduled".
const QStringList kLiveStates{QStringLiteral("scheduled"), QStringLiteral("rescheduled"),
                              QStringLiteral("ongoing")};

// Builds one list row. setInvitations reads the activity back under the same "activity" key, so
// the two must change together; an activity without an id gets an empty one.
QVariantMap rowOf(const Activity& activity) {
  return {{QStringLiteral("id"), activity.id.value_or(QString())},
          {QStringLiteral("activity"), QVariant::fromValue(activity)}};
}

platform::store::ArrayValue arrayOf(const QStringList& texts) {
  platform::store::ArrayValue out;
  for (const QString& text : texts) out.append(Value(text));
  return out;
}

bool isPermissionDenied(const Error& error) {
  return error.code() == QLatin1String(errc::kPermissionDenied);
}

}  // namespace

// ---- The viewer's edge ----

void UserInfoLogic::onEdges(const QuerySnapshot& snapshot) {
  // Several edge documents can link the two people, so the choice among them is left to
  // preferMutualEdge, which gets one function to read the kind and one to read the users. Any kind
  // other than "follow", a missing one included, counts as a friendship.
  const auto edge = models::Friend::preferMutualEdge(
      snapshot.docs(),
      [](const DocumentSnapshot& d) {
        return d.data().value(QStringLiteral("friendship_kind")).toString() ==
                       QLatin1String("follow")
                   ? models::FriendshipKind::follow
                   : models::FriendshipKind::friend_;
      },
      m_uid,
      [](const DocumentSnapshot& d) {
        QStringList users;
        for (const Value& v : d.data().value(QStringLiteral("users")).toArray())
          users.append(v.toString());
        return users;
      });
  // The old edge is kept because both the signal and the rebuild below depend on what changed.
  const QString before = m_edge;
  if (!edge) {
    m_edge = QStringLiteral("none");
  } else {
    m_edge =
        edge->data().value(QStringLiteral("friendship_kind")).toString() == QLatin1String("follow")
            ? QStringLiteral("follow")
            : QStringLiteral("friend");
  }
  if (m_edge != before) emit edgeChanged();
  // After a scan, a viewer who is not connected is moved to tab 1 after a delay. The flag lets
  // this happen once, so later edge snapshots don't pull the viewer away from a tab chosen since.
  if (!connected() && m_fromScanner && !m_scannerAboutTabScheduled) {
    m_scannerAboutTabScheduled = true;
    const QPointer<UserInfoLogic> self(this);
    m_aboutSwitch = clock().singleShot(kScannerAboutDelay, [self] {
      if (self && !self->m_closed) self->setTabIndex(1);
    });
  }
  // A viewer who becomes (or stops being) a friend sees another list.
  const bool wasFriend = before == QLatin1String("friend");
  // The first snapshot has to rebuild even if it finds no edge, because the list stays on
  // "loading" while the edge is "unknown". Later, going from "none" to "follow" keeps the current
  // list, since neither is a friendship.
  if (before == QLatin1String("unknown") || wasFriend != connected()) rebuildInvitations();
}

// ---- Invitations tab ----

void UserInfoLogic::setInvitations(QString status, QVariantList rows, QString lastId,
                                   QString error) {
  // Replaces all four parts of the tab's state at once, so arguments left out clear what an
  // earlier status had set: going from "error" to "empty" also drops the error text.
  m_invitationsStatus = std::move(status);
  m_invitations = std::move(rows);
  m_actionBarSafeLastCardId = std::move(lastId);
  m_invitationsError = std::move(error);
  // Cards are filled for "list" alone. With any other status the model gets an empty list, so no
  // cards of an earlier list remain.
  QList<Activity> cards;
  if (m_invitationsStatus == QLatin1String("list")) {
    for (const QVariant& row : std::as_const(m_invitations))
      cards.append(row.toMap().value(QStringLiteral("activity")).value<Activity>());
  }
  m_cards->apply(cards);
  emit invitationsChanged();
}

QAbstractItemModel* UserInfoLogic::invitationCards() const {
  return m_cards;
}

// The common start of the queries on "activities": everything filed under this member, with no
// filter on state or visibility. Each caller must add the limits that fit its viewer.
Query UserInfoLogic::activitiesOfMember() const {
  return m_deps.store->collection(QStringLiteral("activities"))
      .whereEqualTo(FieldPath(QStringLiteral("uid")), m_uid);
}

// Starts the tab over for the current viewer, edge and mutual friends. The order of the cases
// matters: the visitor and owner cases come before the edge is looked at, as neither depends on
// it.
void UserInfoLogic::rebuildInvitations() {
  // Makes loads that are still waiting out of date. A load started as generation 4 that wakes up
  // when this is 5 returns without touching the list.
  const quint64 generation = ++m_invitationsGeneration;
  // The old watch is let go before a case is picked, because several cases return without setting
  // a new one and its snapshots would otherwise overwrite their status.
  m_invitationsWatch = {};
  if (m_uid.isEmpty() || !platform::store::isValidDocumentId(m_uid)) {
    setInvitations(QStringLiteral("empty"));
    return;
  }
  if (m_fromScanner && !m_viewer.isEmpty()) {
    // A scanned code or a profile link leads to the about tab; this tab asks nothing.
    setInvitations(QStringLiteral("scanHint"));
    return;
  }
  if (m_viewer.isEmpty()) {
    // A visitor sees the opened-for activity alone, or the member's public copies.
    if (!invitationId().isEmpty()) {
      // Hidden is tested before missing, so a hidden activity doesn't look as if it were still
      // loading.
      if (m_sharedActivityHidden) {
        setInvitations(QStringLiteral("hidden"));
      } else if (!m_sharedActivity) {
        setInvitations(QStringLiteral("loading"));
      } else {
        setInvitations(QStringLiteral("list"), {rowOf(*m_sharedActivity)});
      }
      return;
    }
    setInvitations(QStringLiteral("loading"));
    m_invitationsWatch =
        m_deps.store->collection(QStringLiteral("activities_web"))
            .whereEqualTo(FieldPath(QStringLiteral("uid")), m_uid)
            .snapshots(
                [this](const QuerySnapshot& snapshot) {
                  QList<Activity> kept;
                  for (const DocumentSnapshot& doc : snapshot.docs()) {
                    // Each document is parsed in its own try block, so one that can't be read is
                    // logged and left out while the rest still show.
                    try {
                      MapValue data = normalizeActivityFirestoreData(doc.data());
                      data.insert(QStringLiteral("id"), doc.id());
                      const Activity a = Activity::fromJson(data);
                      const QString state = data.value(QStringLiteral("state")).toString();
                      // The query asks only for the member's uid, so deletion, visibility, state
                      // and the enabled check are applied here, before a row is made.
                      if (a.deletedAt || a.invisible || !a.allowStrangersToSee ||
                          !kLiveStates.contains(state) || !a.enabled())
                        continue;
                      kept.append(a);
                    } catch (const std::exception& error) {
                      qWarning().noquote() << "activities_web guest list parse " + doc.id() + ": " +
                                                  QString::fromUtf8(error.what());
                    }
                  }
                  // Latest start first. A missing start counts as 0, so starts of 300, none and
                  // 500 come out as 500, 300, none; equal starts keep the order of the snapshot.
                  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) {
                    const qint64 x = a.startedAt ? a.startedAt->microsSinceEpoch() : 0;
                    const qint64 y = b.startedAt ? b.startedAt->microsSinceEpoch() : 0;
                    return x > y;
                  });
                  QVariantList rows;
                  for (const Activity& a : kept) rows.append(rowOf(a));
                  setInvitations(rows.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list"),
                                 rows);
                },
                [this](const Error& error) {
                  setInvitations(QStringLiteral("error"), {}, {}, error.message());
                });
    return;
  }
  if (m_viewer == m_uid) {
    setInvitations(QStringLiteral("loading"));
    // The owner also sees activities not yet scheduled. Both flags are off: looking at one's own
    // list marks nothing as viewed, and a refused read is shown as an error.
    listen(activitiesOfMember()
               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
               .whereIn(FieldPath(QStringLiteral("state")),
                        arrayOf({QStringLiteral("incomplete"), QStringLiteral("notScheduled"),
                                 QStringLiteral("scheduled"), QStringLiteral("rescheduled"),
                                 QStringLiteral("ongoing")}))
               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false)
               .orderBy(FieldPath(QStringLiteral("created_at")), true),
           false, false);
    return;
  }
  // Nothing is asked until the edge is known; the first snapshot in onEdges then calls this method
  // again.
  if (m_edge == QLatin1String("unknown")) {
    setInvitations(QStringLiteral("loading"));
    return;
  }
  setInvitations(QStringLiteral("loading"));
  if (connected()) {
    track(loadFriendInvitations(generation), QStringLiteral("friend invitations"));
  } else if (!m_mutualLoaded) {
    // The stranger list waits for the mutual friends, which rebuild it when they arrive.
  } else if (!m_mutualFriendUids.isEmpty()) {
    track(loadMutualInvitations(generation), QStringLiteral("mutual invitations"));
  } else {
    // Without mutual friends, only activities open to strangers are asked for. The last flag turns
    // a refusal into an empty list.
    listen(activitiesOfMember()
               .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
               .whereEqualTo(FieldPath(QStringLiteral("allow_strangers_to_see")), true)
               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false),
           false, true);
  }
}

// Watches a query and turns each snapshot into the whole list. Setting m_invitationsWatch replaces
// the previous watch, so a caller can show a narrow list first and call again with a wider query.
void UserInfoLogic::listen(const Query& query, bool markViewed, bool deniedIsEmpty) {
  m_invitationsWatch = query.snapshots(
      [this, markViewed](const QuerySnapshot& snapshot) {
        QVariantList rows;
        QStringList ids;
        for (const DocumentSnapshot& doc : snapshot.docs()) {
          try {
            MapValue data = normalizeActivityFirestoreData(doc.data());
            data.insert(QStringLiteral("id"), doc.id());
            rows.append(rowOf(Activity::fromJson(data)));
            // The id is added only after the row was parsed, so ids and rows stay in step and a
            // skipped document is neither marked as viewed nor taken as the last card.
            ids.append(doc.id());
          } catch (const std::exception& error) {
            qWarning().noquote() << "UserInfoLogic invitation " + doc.id() + ": " +
                                        QString::fromUtf8(error.what());
          }
        }
        // Also covers a snapshot in which no document could be parsed, and guards ids.last()
        // below, which needs at least one entry.
        if (rows.isEmpty()) {
          setInvitations(QStringLiteral("empty"));
          return;
        }
        // Another member's lists make room for their last card above the action bar.
        const bool underActionBar = !m_viewer.isEmpty() && m_viewer != m_uid;
        setInvitations(QStringLiteral("list"), rows, underActionBar ? ids.last() : QString());
        // Only the list of a friend says which of the member's activities the viewer has seen,
        // and only after the list is shown.
        if (markViewed) QTimer::singleShot(0, this, [this, ids] { updateMe(ids); });
      },
      [this, deniedIsEmpty](const Error& error) {
        // The backend refuses a stranger the public list of a member it does not vouch for
        // (one who is not verified): there is nothing this viewer may see.
        if (deniedIsEmpty && isPermissionDenied(error)) {
          setInvitations(QStringLiteral("empty"));
          return;
        }
        setInvitations(QStringLiteral("error"), {}, {}, error.message());
      });
}

// Returns the ids of this member's groups found under the given key of the answer, which maps
// group id to owner uid. With {g1: A, g2: B} and a page for A, the result is g1. Without a
// functions client the result is empty; a failed call reaches the caller as an exception.
QCoro::Task<QStringList> UserInfoLogic::memberGroupsHolding(const char* key) {
  if (!m_deps.functions) co_return QStringList();
  // The groups that hold the viewer (or one of the viewer's friends), by their owner: a group is
  // its owner's alone to read, so the backend tells which of the member's groups name them.
  auto asking = m_deps.functions->call(QStringLiteral("exploreAudience"),
                                       QVariantMap{{QStringLiteral("stranger_hosts"), false}});
  const QVariantMap answer = (co_await std::move(asking)).toMap();
  const QVariantMap owners = answer.value(QLatin1String(key)).toMap();
  QStringList groups;
  for (auto it = owners.cbegin(); it != owners.cend(); ++it) {
    if (it.value().toString() == m_uid) groups.append(it.key());
  }
  co_return groups;
}

// Listens twice: at once for activities shared with "all", then again with the group ids once the
// backend has named them. The second call replaces the first watch.
QCoro::Task<> UserInfoLogic::loadFriendInvitations(quint64 generation) {
  // The flag is held by the coroutine itself, so it can be read after the wait even when the page
  // is gone.
  const auto alive = m_alive;
  const Query friendList = activitiesOfMember()
                               .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
                               .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
                               .whereEqualTo(FieldPath(QStringLiteral("invisible")), false);
  // The list starts at once with "all" and widens when the groups are known.
  listen(friendList.whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                          arrayOf({QStringLiteral("all")})),
         true, false);
  QStringList groups;
  try {
    auto asking = memberGroupsHolding("my_groups");
    groups = co_await std::move(asking);
  } catch (const Error& error) {
    // The alive test comes first because the generation is a field of this object and can't be
    // read once it is destroyed.
    if (!*alive || generation != m_invitationsGeneration) co_return;
    recordNonFatalError(QStringLiteral("friend groups: ") + error.message(), {});
    // The "all" watch is still running at this point; if it were left, its next snapshot would
    // replace the error.
    m_invitationsWatch = {};
    setInvitations(QStringLiteral("error"), {}, {}, error.message());
    co_return;
  }
  // With no groups the "all" list already shows everything this friend may see, so its watch
  // stays.
  if (!*alive || generation != m_invitationsGeneration || groups.isEmpty()) co_return;
  listen(friendList.whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                          arrayOf(groupIdsForActivityGroupsQuery(groups))),
         true, false);
}

// Shows activities whose owner lets friends of group members see them, in groups that hold one of
// the viewer's friends. Nothing is listened to before the groups arrive, so the tab stays on
// "loading" until then.
QCoro::Task<> UserInfoLogic::loadMutualInvitations(quint64 generation) {
  const auto alive = m_alive;
  if (m_mutualFriendUids.size() > kMembershipFilterMax) {
    qInfo().noquote()
        << QStringLiteral("UserInfoView: mutualFriendsIds capped for arrayContainsAny (%1 -> %2)")
               .arg(m_mutualFriendUids.size())
               .arg(kMembershipFilterMax);
  }
  QStringList groups;
  try {
    auto asking = memberGroupsHolding("friend_groups");
    groups = co_await std::move(asking);
  } catch (const Error& error) {
    if (!*alive || generation != m_invitationsGeneration) co_return;
    recordNonFatalError(QStringLiteral("mutual groups: ") + error.message(), {});
    setInvitations(QStringLiteral("error"), {}, {}, error.message());
    co_return;
  }
  if (!*alive || generation != m_invitationsGeneration) co_return;
  listen(activitiesOfMember()
             .whereIn(FieldPath(QStringLiteral("state")), arrayOf(kLiveStates))
             .whereIsNull(FieldPath(QStringLiteral("deleted_at")))
             .whereEqualTo(FieldPath(QStringLiteral("allow_groups_friend_to_see")), true)
             .whereArrayContainsAny(FieldPath(QStringLiteral("groups")),
                                    arrayOf(groupIdsForActivityGroupsQuery(groups)))
             .whereEqualTo(FieldPath(QStringLiteral("invisible")), false),
         false, false);
}

// Keeps one list waiting and one worker running. If lists B and C arrive while A is being written,
// C replaces B and is written next.
void UserInfoLogic::updateMe(const QStringList& activityIds) {
  // The member service reads the list, adds and writes it back: two marks at once could each
  // write over the other's ids, so they run one after the other, the newest list last.
  m_viewedToMark = activityIds;
  if (m_marking) return;
  m_marking = true;
  spawn(
      [](QPointer<UserInfoLogic> self) -> QCoro::Task<> {
        while (self && !self->m_viewedToMark.isEmpty()) {
          // The waiting list is emptied before the write, so that one arriving during the write is
          // seen by the next turn of the loop rather than cleared afterwards.
          const QStringList ids = std::exchange(self->m_viewedToMark, {});
          UserService* service = self->users();
          if (!service) break;
          try {
            co_await service->addViewedActivities(ids);
          } catch (...) {
            // Without this reset a failed write would leave m_marking set, and no later list would
            // be marked. The error is passed on after it.
            if (self) self->m_marking = false;
            throw;
          }
        }
        if (self) self->m_marking = false;
      }(QPointer<UserInfoLogic>(this)),
      QStringLiteral("updateMe"));
}

// Selecting the selected card again clears the selection; selecting another moves it there, so at
// most one card is selected.
void UserInfoLogic::toggleSelected(const QString& activityId) {
  m_state->setSelectedActivityId(m_state->selectedActivityId() == activityId ? QString()
                                                                             : activityId);
}

}  // namespace mrv
