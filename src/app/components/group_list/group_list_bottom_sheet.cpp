/*
 * Backs the group picker sheet, turning ticks and switches into document updates. A live query
 * started in the constructor fills m_groups, from which groups() builds the rows; whether
 * m_friendUid is set decides if a tick edits a group's users or the activity's groups list.
 * Activity edits also change m_record here, because nothing in this class observes the activity,
 * while friend edits and new groups come back through the live query. The request methods start
 * the coroutines in the background, and showGroupListBottomSheet ends the object's life once the
 * sheet has closed.
 */
#include "group_list_bottom_sheet.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/group.h"
#include "app/models/record/global_references.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::ArrayValue;
using platform::store::DateTime;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

GroupListBottomSheetLogic::GroupListBottomSheetLogic(models::Activity record, QString uid,
                                                     QObject* parent)
    : GroupListBottomSheetLogic(std::move(record), std::nullopt, std::move(uid), parent) {}

GroupListBottomSheetLogic* GroupListBottomSheetLogic::forFriend(QString friendUid, QString uid,
                                                                QObject* parent) {
  // The activity stays empty here: with m_friendUid set, toggle() and groups() never look at it,
  // and its missing id makes the two switch setters return early.
  return new GroupListBottomSheetLogic(models::Activity{}, std::move(friendUid), std::move(uid),
                                       parent);
}

GroupListBottomSheetLogic::GroupListBottomSheetLogic(models::Activity record,
                                                     std::optional<QString> friendUid, QString uid,
                                                     QObject* parent)
    : QObject(parent),
      m_record(std::move(record)),
      m_friendUid(std::move(friendUid)),
      m_uid(std::move(uid)) {
  // Both callbacks use a bare `this`, so they may run only while this object exists; the
  // subscription is kept in m_live for that reason.
  m_live = models::groupsRef()
               .whereUid({.isEqualTo = m_uid})
               .orderByCreatedAt(true)
               .snapshots(
                   [this](const models::GroupQuerySnapshot& snapshot) {
                     // Each snapshot carries the full result, so the list is rebuilt rather than
                     // merged. The document id is copied into the group because the rows and
                     // toggleForFriend() identify a group by it.
                     m_groups.clear();
                     for (const auto& doc : snapshot.docs()) {
                       models::Group g = doc.data();
                       g.id = doc.id();
                       m_groups.append(g);
                     }
                     m_loading = false;
                     m_error.clear();
                     emit groupsChanged();
                   },
                   [this](const Error& error) {
                     // Groups from an earlier snapshot stay in m_groups, so an error can appear
                     // beside a list that is still filled. The next good snapshot clears the
                     // message.
                     m_loading = false;
                     m_error = error.message();
                     emit groupsChanged();
                   });
}

// Builds the rows afresh on every read, so a tick always reflects m_groups and m_record as they
// are now. In the friend use a row is checked when the group's users hold the friend; in the
// activity use, when the activity's groups hold the row's id.
QVariantList GroupListBottomSheetLogic::groups() const {
  QVariantList rows;
  const auto row = [&](const QString& id, const QString& name, bool checked) {
    rows.append(QVariantMap{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("checked"), checked}});
  };
  if (m_friendUid) {
    for (const models::Group& g : m_groups) {
      row(g.id.value_or(QString()), g.name, g.users.contains(*m_friendUid));
    }
    return rows;
  }
  const QString all = QString::fromLatin1(kAll);
  row(all, mrv::tr(QStringLiteral("allFriends")), m_record.groups.contains(all));
  for (const models::Group& g : m_groups) {
    const QString id = g.id.value_or(QString());
    row(id, g.name, m_record.groups.contains(id));
  }
  return rows;
}

void GroupListBottomSheetLogic::requestToggle(const QString& groupId) {
  spawn(toggle(groupId), QStringLiteral("_toggleChecked"));
}

// Flips the friend's membership according to the last snapshot. An id that is not in m_groups is
// ignored. Nothing is changed locally: the tick moves when the live query delivers the updated
// group.
QCoro::Task<> GroupListBottomSheetLogic::toggleForFriend(QString groupId) {
  const auto found = std::find_if(m_groups.cbegin(), m_groups.cend(),
                                  [&](const models::Group& g) { return g.id == groupId; });
  if (found == m_groups.cend()) co_return;
  // A one-element array, since arrayUnion and arrayRemove take lists. They touch just this friend,
  // so other members added to the group meanwhile are kept.
  const ArrayValue friendUid{*m_friendUid};
  auto writing = models::groupsRef().doc(groupId).update(
      {.usersFieldValue = found->users.contains(*m_friendUid) ? FieldValue::arrayRemove(friendUid)
                                                              : FieldValue::arrayUnion(friendUid)});
  co_await std::move(writing);
}

// Works out the new audience in `a` and the matching store value in `written`, keeping "all" and
// named groups apart. From {"all"}, ticking "g1" gives {"g1"}; ticking "g2" then gives
// {"g1","g2"}; ticking "all" gives {"all"}, and ticking it again gives an empty list.
QCoro::Task<> GroupListBottomSheetLogic::toggle(QString g) {
  if (m_friendUid) {
    auto toggling = toggleForFriend(std::move(g));
    co_await std::move(toggling);
    co_return;
  }
  if (!m_record.id) co_return;
  const auto ref = models::globalDocumentStore()->doc(QStringLiteral("activities/") + *m_record.id);
  const QString all = QString::fromLatin1(kAll);
  QStringList a = m_record.groups;
  Value written;
  if (g == all) {
    // Entering or leaving "all" replaces the whole list, so the full array is written instead of a
    // union or a removal.
    a = a.contains(all) ? QStringList{} : QStringList{all};
    written = Value(a);
  } else if (a.contains(all) && !a.contains(g)) {
    a = {g};
    written = Value(a);
  } else if (a.contains(g) && !a.contains(all)) {
    a.removeAll(g);
    // With "all" absent, a single named group comes or goes, and the store applies that one
    // element to whatever list it holds at that time.
    written = Value(FieldValue::arrayRemove(ArrayValue{g}));
  } else if (!a.contains(g) && !a.contains(all)) {
    a.append(g);
    written = Value(FieldValue::arrayUnion(ArrayValue{g}));
  } else {
    // Reached when the list holds both "all" and this group, a mix the branches above do not
    // produce; it is left as it is.
    co_return;
  }
  // The sheet can be closed while the write is on its way; the write still lands.
  const QPointer<GroupListBottomSheetLogic> alive(this);
  auto writing = ref.update(MapValue{{QStringLiteral("groups"), written}});
  co_await std::move(writing);
  if (!alive) co_return;
  // The local copy changes only after the write has succeeded. If the update throws, control
  // leaves at the await and the row keeps its old tick.
  m_record.groups = a;
  emit groupsChanged();
}

// Unlike toggle(), this does not wait for the write: the switch moves at once, and a failed update
// does not move it back.
void GroupListBottomSheetLogic::setGroupsFriends(bool on) {
  if (!m_record.id) return;
  spawn(models::activitiesRef().doc(*m_record.id).update({.allowGroupsFriendToSee = on}),
        QStringLiteral("allow_groups_friend_to_see"));
  m_record.allowGroupsFriendToSee = on;
  emit switchesChanged();
}

// Takes the main photo, or the first of `photos` when there is none, and looks for it among the
// verified images. With an empty photoUrl, photos ["a","b"] and verified_images ["b"], the result
// is false, because only "a" is considered. A member with no photo at all is not verified.
bool GroupListBottomSheetLogic::isVerified(const MapValue& member) {
  QString photo = member.value(QStringLiteral("photoUrl")).toString();
  if (photo.isEmpty()) {
    const ArrayValue photos = member.value(QStringLiteral("photos")).toArray();
    if (!photos.isEmpty()) photo = photos.first().toString();
  }
  if (photo.isEmpty()) return false;
  return member.value(QStringLiteral("verified_images")).toArray().contains(Value(photo));
}

void GroupListBottomSheetLogic::requestStrangers(bool on) {
  spawn(setStrangers(on), QStringLiteral("allow_strangers_to_see"));
}

QCoro::Task<bool> GroupListBottomSheetLogic::setStrangers(bool on) {
  if (!m_record.id) co_return false;
  const QString id = *m_record.id;
  // Turning strangers off needs no verification, so the member's document is read only when
  // turning it on.
  if (on) {
    bool verified = false;
    try {
      auto reading = models::globalDocumentStore()->doc(QStringLiteral("users/") + m_uid).get();
      const auto member = co_await std::move(reading);
      // `verified` starts false and becomes true only from a document that exists and passes
      // isVerified(). A failed read therefore shows its toast and then goes on to the verification
      // dialog as well.
      verified = member.exists() && isVerified(member.data());
    } catch (const std::exception& e) {
      qDebug().noquote() << "❌ 获取用户验证状态失败:" << e.what();
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("unknownError")));
    }
    if (!verified) {
      auto asking = OverlayService::instance().confirm(
          mrv::tr(QStringLiteral("notice")), mrv::tr(QStringLiteral("createActivityNotice")),
          mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("goToVerify")));
      const bool verify = co_await std::move(asking);
      Navigator* navigator = registeredNavigator();
      if (verify && navigator) navigator->push(FaceVerificationRoute());
      // Nothing has changed in m_record, but the signal makes the sheet read `strangers` again, so
      // a switch the user has already flipped returns to its stored state.
      emit switchesChanged();
      co_return false;
    }
  }
  spawn(models::activitiesRef().doc(id).update({.allowStrangersToSee = on}),
        QStringLiteral("allow_strangers_to_see"));
  m_record.allowStrangersToSee = on;
  emit switchesChanged();
  co_return true;
}

void GroupListBottomSheetLogic::requestAddGroup(const QString& name) {
  // The lambda captures nothing and receives its state as parameters, which the coroutine copies
  // into its own frame; captures would die with the lambda object while the coroutine is still
  // suspended.
  auto run = [](QPointer<GroupListBottomSheetLogic> self, QString name) -> QCoro::Task<> {
    try {
      auto adding = self->addGroup(name);
      co_await std::move(adding);
    } catch (const std::exception& e) {
      OverlayService::instance().showToast(QString::fromUtf8(e.what()));
    }
  };
  spawn(run(QPointer<GroupListBottomSheetLogic>(this), name), QStringLiteral("_addGroup"));
}

// A name of blanks only is refused with a toast, and no signal is sent. The group is stored under
// m_uid, the field the live query filters on, which is how it reaches the list without being added
// to m_groups here.
QCoro::Task<> GroupListBottomSheetLogic::addGroup(QString name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("groupNameIsRequired")));
    co_return;
  }
  auto adding = models::groupsRef().add(
      models::Group{.uid = m_uid, .name = trimmed, .createdAt = DateTime::now(true)});
  co_await std::move(adding);
  emit groupAdded();
}

QCoro::Task<> showGroupListBottomSheet(GroupListBottomSheetLogic* sheet) {
  // Tracks the controller while the sheet is open, since its parent may delete it first; the
  // pointer is then null and the delete is skipped.
  const QPointer<GroupListBottomSheetLogic> owned(sheet);
  SheetRequest request{
      .source = appModuleUrl(QStringLiteral("components/group_list/GroupListBottomSheet.qml")),
      .properties = {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(sheet)}},
      .maxHeightRatio = 1.0};
  auto showing = OverlayService::instance().showSheet(std::move(request));
  co_await std::move(showing);
  if (owned) owned->deleteLater();
}

}  // namespace mrv
