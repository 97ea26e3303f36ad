/*
 * Holds the audience settings of one activity and writes each change to the store. A live query
 * keeps the member's own groups current, and groups() combines them with the record's audience
 * into checked rows. Toggling a group waits for its write before the local record changes, whereas
 * the two switches change locally as soon as their write has started. Turning strangers on first
 * reads the member's document and, without a verified photo, offers the way to verification
 * instead.
 */
#include "audience_sheet_logic.h"

#include <QDebug>
#include <QPointer>

#include "app/i18n/translator.h"
#include "app/models/group.h"
#include "app/models/record/global_references.h"
#include "app/navigation/navigator.h"
#include "app/navigation/routes.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::ArrayValue;
using platform::store::DateTime;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

AudienceSheetLogic::AudienceSheetLogic(models::Activity record, QString uid, QObject* parent)
    : QObject(parent), m_record(std::move(record)), m_uid(std::move(uid)) {
  // Both callbacks capture this, so the subscription must not outlive the object. m_live is the
  // last member declared and therefore the first destroyed, before the fields the callbacks use.
  m_live = models::groupsRef()
               .whereUid({.isEqualTo = m_uid})
               .orderByCreatedAt(true)
               .snapshots(
                   [this](const models::GroupQuerySnapshot& snapshot) {
                     // A snapshot carries the whole result, so the list is rebuilt each time
                     // instead of merged.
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
                     // An error ends the loading state but keeps the groups already received. The
                     // one signal covers rows, loading state and error text together.
                     m_loading = false;
                     m_error = error.message();
                     emit groupsChanged();
                   });
}

QVariantList AudienceSheetLogic::groups() const {
  QVariantList rows;
  // The tick comes from the activity's audience, not from the group, so changes to m_record.groups
  // must be followed by groupsChanged().
  const auto row = [&](const QString& id, const QString& name) {
    rows.append(QVariantMap{{QStringLiteral("id"), id},
                            {QStringLiteral("name"), name},
                            {QStringLiteral("checked"), m_record.groups.contains(id)}});
  };
  row(QString::fromLatin1(kAll), mrv::tr(QStringLiteral("allFriends")));
  for (const models::Group& g : m_groups) row(g.id.value_or(QString()), g.name);
  return rows;
}

void AudienceSheetLogic::requestToggle(const QString& groupId) {
  spawn(toggle(groupId), QStringLiteral("_toggleChecked"));
}

// Works on a copy of the audience and keeps "all" apart from named groups. Starting from ["all"],
// tapping g1 gives ["g1"], tapping g2 gives ["g1", "g2"], tapping g1 again gives ["g2"], and
// tapping "all" gives ["all"].
QCoro::Task<> AudienceSheetLogic::toggle(QString g) {
  if (!m_record.id) co_return;
  const auto ref = models::globalDocumentStore()->doc(QStringLiteral("activities/") + *m_record.id);
  const QString all = QString::fromLatin1(kAll);
  QStringList a = m_record.groups;
  Value written;
  if (g == all) {
    a = a.contains(all) ? QStringList{} : QStringList{all};
    written = Value(a);
  } else if (a.contains(all) && !a.contains(g)) {
    // Replacing "all" by a group removes one entry and adds another, so the whole array is
    // written; a single union or removal could not do both.
    a = {g};
    written = Value(a);
  } else if (a.contains(g) && !a.contains(all)) {
    a.removeAll(g);
    // Removal, like the union below, touches one element only, so entries that another device
    // changed meanwhile survive.
    written = Value(FieldValue::arrayRemove(ArrayValue{g}));
  } else if (!a.contains(g) && !a.contains(all)) {
    a.append(g);
    written = Value(FieldValue::arrayUnion(ArrayValue{g}));
  } else {
    // Only a list holding both "all" and this group gets here, and it is left as it is.
    co_return;
  }
  auto writing = ref.update(MapValue{{QStringLiteral("groups"), written}});
  co_await std::move(writing);
  // Set only after the write succeeded; if it throws, the rows keep showing the stored audience.
  m_record.groups = a;
  emit groupsChanged();
}

void AudienceSheetLogic::setGroupsFriends(bool on) {
  if (!m_record.id) return;
  spawn(models::activitiesRef().doc(*m_record.id).update({.allowGroupsFriendToSee = on}),
        QStringLiteral("allow_groups_friend_to_see"));
  // The write above is not awaited, so the switch changes at once.
  m_record.allowGroupsFriendToSee = on;
  emit switchesChanged();
}

// Checks the photo the member shows now: `photoUrl`, or the first of `photos` when that is empty.
// The match is exact, so a member showing b.jpg with only a.jpg in `verified_images` is not
// verified.
bool AudienceSheetLogic::isVerified(const MapValue& member) {
  QString photo = member.value(QStringLiteral("photoUrl")).toString();
  if (photo.isEmpty()) {
    const ArrayValue photos = member.value(QStringLiteral("photos")).toArray();
    if (!photos.isEmpty()) photo = photos.first().toString();
  }
  if (photo.isEmpty()) return false;
  return member.value(QStringLiteral("verified_images")).toArray().contains(Value(photo));
}

void AudienceSheetLogic::requestStrangers(bool on) {
  spawn(setStrangers(on), QStringLiteral("allow_strangers_to_see"));
}

QCoro::Task<bool> AudienceSheetLogic::setStrangers(bool on) {
  if (!m_record.id) co_return false;
  const QString id = *m_record.id;
  // Only turning on needs the check; turning off goes straight to the write.
  if (on) {
    bool verified = false;
    try {
      auto reading = models::globalDocumentStore()->doc(QStringLiteral("users/") + m_uid).get();
      const auto member = co_await std::move(reading);
      // A missing document counts as unverified, and so does a failed read, because the flag then
      // keeps its initial false.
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
      // The value has not changed, but a switch in the sheet may already have moved; the signal
      // makes its binding read the old value again.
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

void AudienceSheetLogic::requestAddGroup(const QString& name) {
  auto run = [](QPointer<AudienceSheetLogic> self, QString name) -> QCoro::Task<> {
    try {
      auto adding = self->addGroup(name);
      co_await std::move(adding);
    } catch (const std::exception& e) {
      OverlayService::instance().showToast(QString::fromUtf8(e.what()));
    }
  };
  spawn(run(QPointer<AudienceSheetLogic>(this), name), QStringLiteral("_addGroup"));
}

QCoro::Task<> AudienceSheetLogic::addGroup(QString name) {
  const QString trimmed = name.trimmed();
  if (trimmed.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("groupNameIsRequired")));
    co_return;
  }
  // The new group is not added to m_groups here. It arrives through the live query, which sorts by
  // createdAt, so the field has to be set.
  auto adding = models::groupsRef().add(
      models::Group{.uid = m_uid, .name = trimmed, .createdAt = DateTime::now(true)});
  co_await std::move(adding);
  emit groupAdded();
}

}  // namespace mrv
