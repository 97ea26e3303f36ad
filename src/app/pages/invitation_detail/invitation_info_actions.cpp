// The invitation detail page: what the viewer does on it.
#include "invitation_info_logic.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <utility>

#include "app/components/guest/guest_join_form.h"
#include "app/components/guest/guest_quick_bind.h"
#include "app/components/invitation_apply/join_request_sheet.h"
#include "app/components/maps_search.h"
#include "app/i18n/translator.h"
#include "app/models/chat_setting.h"
#include "app/models/notification.h"
#include "app/models/room.h"
#include "app/navigation/routes.h"
#include "app/pages/invitation_detail/activity_media_viewer_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/tabs_router.h"
#include "app/services/invitation_service.h"
#include "app/services/notifications/messaging_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/module_url.h"
#include "app/utils/open_link.h"
#include "description_links.h"
#include "detail_rows_model.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "invitation_info_support.h"
#include "platform/store/document_store.h"

namespace mrv {

using namespace invitation_info;

// ---- Actions ----

void InvitationInfoLogic::applyToJoin() {
  // A guest is sent to the guest join dialog and the method ends there, so the join request sheet
  // further down is reached by viewers with an account alone.
  if (isGuest()) {
    const QPointer<InvitationInfoLogic> alive(this);
    showGuestJoinDialog(m_live, {.page = this,
                                 .onJoinSuccess =
                                     [alive](const QString& name, const QString& photoUrl) {
                                       // The dialog can outlast the page. The QPointer turns null
                                       // when the page is destroyed, and a late success is then
                                       // ignored.
                                       if (alive) alive->onWebGuestJoinSuccess(name, photoUrl);
                                     },
                                 .onQuickBindPrompt = [] { showGuestJoinQuickBindPrompt(); }});
    return;
  }
  m_background.track(showActivityJoinRequestSheet(
                         m_live, mrv::tr(QStringLiteral("saySomethingToTemplate"), {m_live.name})),
                     QStringLiteral("join request sheet"));
}

void InvitationInfoLogic::onWebGuestJoinSuccess(const QString& name, const QString& photoUrl) {
  // The name and photo are kept in the page's memory and nothing is stored here. Footer and rows
  // both depend on them, hence a signal for each besides localGuestChanged.
  m_localGuestName = name;
  m_localGuestPhotoUrl = photoUrl;
  emit localGuestChanged();
  emit footerChanged();
  emit rowsChanged();
}

void InvitationInfoLogic::setLeaveMark(Mark mark) {
  // Setting the same mark again returns before the signal and the timer, so a repeated result does
  // not start the time anew.
  if (m_leaveMark == mark) return;
  m_leaveMark = mark;
  emit leaveMarkChanged();
  // Succeeded and Failed fall back to Idle after kMarkTime. Idle and Busy start no timer, so the
  // call made by the timer ends the chain.
  if (mark == Succeeded || mark == Failed) {
    const QPointer<InvitationInfoLogic> alive(this);
    m_markTimer = clock().singleShot(kMarkTime, [alive] {
      if (alive) alive->setLeaveMark(Idle);
    });
  }
}

void InvitationInfoLogic::cancelOrLeave() {
  // Busy is set once the viewer has confirmed, so this turns away further taps while the service
  // call runs.
  if (m_leaveMark == Busy) return;
  m_background.track(runCancelOrLeave(), QStringLiteral("cancel or leave"));
}

// Asks for confirmation, runs one of three service calls, marks the outcome and, on success,
// leaves the page for the chat tab.
QCoro::Task<> InvitationInfoLogic::runCancelOrLeave() {
  const QPointer<InvitationInfoLogic> alive(this);
  // Both flags are read before the dialog opens and serve the question and the call alike, so what
  // was confirmed is what runs, even if the join window closes meanwhile. The owner of an open
  // activity cancels, the owner of a closed one deletes, and anyone else leaves, whatever the
  // time.
  const bool owner = isOwner();
  // An activity that has ended is no longer called off but deleted.
  const bool deleting = owner && joinWindowClosed();
  const QString body = !owner     ? QStringLiteral("leaveTheEventAlertBody")
                       : deleting ? QStringLiteral("deleteTheEventAlertBody")
                                  : QStringLiteral("cancelTheEventAlertBody");
  auto ask = OverlayService::instance().confirm(
      {}, mrv::tr(body), mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
  // The page may be destroyed while the dialog is open. The members used below may be touched
  // after this check, not before it.
  if (!co_await std::move(ask) || !alive) co_return;
  setLeaveMark(Busy);
  // The coroutine keeps its own copy, because m_live can change or disappear with the page while
  // the call is suspended.
  const Activity activity = m_live;
  InvitationService& invitations = service();
  try {
    // The scope ends with the try block, so on a failure it is already gone when the handler runs.
    LoadingScope loading;
    auto call = deleting ? invitations.deleteActivity(activity)
                : owner  ? invitations.cancelActivity(activity)
                         : invitations.leaveActivity(activity);
    co_await std::move(call);
  } catch (const std::exception& error) {
    // On failure the viewer stays on the page and sees the Failed mark. The navigation below is
    // skipped.
    qWarning().noquote() << QStringLiteral("cancel or leave: ") + textOf(error);
    if (alive) setLeaveMark(Failed);
    co_return;
  }
  // The mark needs the page, but the navigation does not: it uses no member and so also runs when
  // the page went away during the call.
  if (alive) setLeaveMark(Succeeded);
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>()) {
    // The stack is replaced first and the tabs are looked up afterwards, so that the lookup meets
    // the new root. The tab number is taken from ChatRoute's place in kRootTabs and follows a
    // change in the tab order.
    router->replaceAll({RootRoute()});
    if (auto* tabs = router->tabsAt(0))
      tabs->setActiveIndex(static_cast<int>(
          MarovineRouter::kRootTabs.indexOf(QString::fromLatin1(ChatRoute::kName))));
  }
}

void InvitationInfoLogic::removeParticipant(const QString& uid, const QString& username) {
  // The lambda carries this copy of the activity as it was at the tap, since the call starts after
  // the confirmation. The username serves the question alone; the uid decides who is removed.
  const Activity activity = m_opening;
  m_background.track(
      runRemove(mrv::tr(QStringLiteral("removeParticipantHeading")),
                mrv::tr(QStringLiteral("removeParticipantBodyTemplate"), {username}),
                [this, activity, uid] { return service().removeParticipant(activity, uid); }),
      QStringLiteral("remove participant"));
}

void InvitationInfoLogic::removeWebGuest(const QString& rsvpId, const QString& guestName) {
  // A web guest is found by the RSVP id alone, so unlike removeParticipant no activity is passed
  // along.
  m_background.track(
      runRemove(mrv::tr(QStringLiteral("removeParticipantHeading")),
                mrv::tr(QStringLiteral("removeParticipantBodyTemplate"), {guestName}),
                [this, rsvpId] { return service().removeWebGuestRsvp(rsvpId); }),
      QStringLiteral("remove web guest"));
}

// Shared by both removals, which differ in the texts and in call. The arguments are taken by value
// because the coroutine goes on after its caller has returned and their temporaries are gone.
QCoro::Task<> InvitationInfoLogic::runRemove(QString title, QString body,
                                             std::function<QCoro::Task<>()> call) {
  auto ask = OverlayService::instance().confirm(title, body, mrv::tr(QStringLiteral("cancel")),
                                                mrv::tr(QStringLiteral("confirm")));
  // Declining ends here, before call has been invoked, so no request is made.
  if (!co_await std::move(ask)) co_return;
  try {
    LoadingScope loading;
    // The task is created inside the try block, so an exception thrown while creating it is
    // reported like one thrown while it runs.
    auto calling = call();
    co_await std::move(calling);
  } catch (const std::exception& error) {
    // The failure is recorded and shown as a toast. No row is touched here on either outcome; the
    // lists are rebuilt from the live sources.
    recordNonFatalError(QStringLiteral("remove participant: ") + textOf(error), {});
    OverlayService::instance().showToast(textOf(error), OverlayService::ToastKind::Error);
  }
}

void InvitationInfoLogic::acceptRequest(const QString& notificationId) {
  // The same condition decides in followRequests whether requests are listened to, so accepting is
  // possible just where the page follows them.
  if (!showsRequests()) return;
  m_background.track(runAccept(notificationId), QStringLiteral("accept join request"));
}

QCoro::Task<> InvitationInfoLogic::runAccept(QString notificationId) {
  // The notification is put together from what the page knows instead of being read again. Fields
  // not set here keep their defaults, so a service that comes to need another one must get it from
  // here. Without a viewer the receiver is an empty uid.
  models::Notification request{.receiverUid = m_viewer.value_or(QString())};
  request.id = notificationId;
  request.type = models::NotificationType::joinRequest;
  request.activityId = m_opening.id;
  try {
    auto accepting = service().acceptJoinRequest(request);
    // Nothing after this await uses a member of the page, so no check for its destruction is
    // needed. An answered request leaves the list through the live query, which asks for an empty
    // reacted_at.
    co_await std::move(accepting);
  } catch (const std::exception& error) {
    recordNonFatalError(QStringLiteral("accept join request: ") + textOf(error), {});
    OverlayService::instance().showToast(textOf(error), OverlayService::ToastKind::Error);
  }
}

void InvitationInfoLogic::openRoom() {
  // The id is empty until followRoom finds a room that lists the viewer, and becomes empty again
  // when the viewer leaves that room.
  if (m_roomId.isEmpty()) return;
  auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>();
  if (!router) return;
  // The room is assembled from the page's own data, without a read. Its createdAt is zero
  // microseconds, not a time taken from the stored room, so nothing downstream may rely on it.
  models::Room room{.ownerId = m_live.uid, .createdAt = DateTime::fromMicros(0, true)};
  room.id = m_roomId;
  room.activityId = m_opening.id;
  room.participants = m_live.participants;
  router->push(ChatRoomRoute(room));
}

void InvitationInfoLogic::openVenue(const QString& presenceId) {
  // Without a registered router the tap has no effect.
  if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>())
    router->push(CommercialPresenceProfileRoute(presenceId));
}

void InvitationInfoLogic::toggleMute() {
  // Room id and viewer uid both form part of the settings path, so neither may be absent.
  if (m_roomId.isEmpty() || !m_viewer) return;
  const QString path = QStringLiteral("rooms/%1/settings/%2").arg(m_roomId, *m_viewer);
  // Unmuting needs no question and removes the field at once, while muting first asks for how
  // long. m_setting is not changed here: the settings listener in followRoom brings the new value
  // back.
  if (m_setting.isMuted()) {
    // Not awaited: a failure belongs to the global error sink.
    spawn(documents()->doc(path).update({{QStringLiteral("muted"), FieldValue::deleteField()}}),
          QStringLiteral("unmute"));
    return;
  }
  m_background.track(runMuteSheet(path), QStringLiteral("mute sheet"));
}

// The path is passed by value, so the choice is written to the room that was current at the tap,
// even if m_roomId changes while the sheet is open.
QCoro::Task<> InvitationInfoLogic::runMuteSheet(QString settingsPath) {
  QVariantList items;
  // The sheet answers with an index, so the items must keep the order of allChatMuteCandidates(),
  // from which the choice is read back below.
  for (const auto candidate : models::allChatMuteCandidates())
    items.append(models::toString(candidate));
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/ChoiceSheet.qml"));
  request.properties = {{QStringLiteral("title"), mrv::tr(QStringLiteral("muteNotification"))},
                        {QStringLiteral("items"), items}};
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  // This must come before toInt(): an invalid QVariant converts to 0, and closing the sheet
  // without a choice would then pick the first candidate.
  if (!chosen.isValid()) co_return;
  const int index = chosen.toInt();
  const auto& candidates = models::allChatMuteCandidates();
  // With four candidates the indexes 0 to 3 pass; -1 and 4 are dropped before they reach the list.
  if (index < 0 || index >= candidates.size()) co_return;
  // The current setting is copied and one field changed, so the other fields are written back with
  // their last known values.
  models::ChatSetting setting = m_setting;
  setting.muted = models::toDateTime(candidates[index]);
  spawn(documents()->doc(settingsPath).set(models::toFirestore(setting)), QStringLiteral("mute"));
}

void InvitationInfoLogic::openLink(const QString& target) {
  // A target that fails the check opens no sheet. openLinkTarget repeats the check because it
  // receives its target as a separate argument.
  if (!isOpenableDescriptionLink(target)) return;
  m_background.track(runLinkSheet(target), QStringLiteral("description link"));
}

QCoro::Task<> InvitationInfoLogic::runLinkSheet(QString target) {
  SheetRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/DescriptionLinkSheet.qml"));
  // The sheet is given this object besides the target, which is the argument that openLinkTarget
  // and copyLink take.
  request.properties = {{QStringLiteral("target"), target},
                        {QStringLiteral("logic"), QVariant::fromValue<QObject*>(this)}};
  request.maxHeightRatio = 0.5;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  co_await std::move(sheet);
}

void InvitationInfoLogic::openLinkTarget(const QString& target) {
  if (!isOpenableDescriptionLink(target)) return;
  spawn(openExternalUri(QUrl(target)), QStringLiteral("open description link"));
}

void InvitationInfoLogic::copyLink(const QString& target) {
  if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(target);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("copiedLink")));
}

void InvitationInfoLogic::openInviteFriends() {
  // runInviteSheet and followFriends dereference m_viewer without a check and rely on this one.
  if (!m_viewer) return;
  m_background.track(runInviteSheet(), QStringLiteral("invite sheet"));
}

QCoro::Task<> InvitationInfoLogic::runInviteSheet() {
  const QPointer<InvitationInfoLogic> alive(this);
  // The status is reset at each opening, so a failure left from the last time is not shown while
  // the new query runs.
  m_friendsStatus = FriendsLoading;
  emit friendsChanged();
  m_friendsLive =
      documents()
          ->collection(QStringLiteral("friends"))
          .whereArrayContains(QStringLiteral("users"), *m_viewer)
          .orderBy(QStringLiteral("created_at"), true)
          .snapshots(
              [alive](const QuerySnapshot& edges) {
                if (!alive) return;
                QStringList uids;
                for (const DocumentSnapshot& edge : edges.docs()) {
                  for (const Value& user : edge.data().value(QStringLiteral("users")).toArray()) {
                    const QString uid = user.toString();
                    // An edge's users array also holds the viewer, because the query matched on
                    // it. For viewer a, the array [a, b] yields b.
                    if (uid != *alive->m_viewer && !uid.isEmpty()) uids.append(uid);
                  }
                }
                alive->m_friendUids = uids;
                // An empty answer also counts as ready, which tells a viewer without friends apart
                // from a list still loading.
                alive->m_friendsStatus = FriendsReady;
                emit alive->friendsChanged();
                // The listeners are brought in line with the uids first and the rows built after.
                // A newly followed friend has no document yet and gets a row when its own snapshot
                // triggers another rebuild.
                alive->followFriends(uids);
                alive->rebuildFriends();
              },
              [alive](const Error&) {
                if (!alive) return;
                alive->m_friendsStatus = FriendsFailed;
                emit alive->friendsChanged();
              });
  SheetRequest request;
  request.source =
      appModuleUrl(QStringLiteral("pages/invitation_detail/ui/InviteFriendsSheet.qml"));
  request.properties = {{QStringLiteral("logic"), QVariant::fromValue<QObject*>(this)}};
  request.maxHeightRatio = 0.5;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  co_await std::move(sheet);
  // The coroutine has been suspended for as long as the sheet was open, and the page may have gone
  // in that time.
  if (!alive) co_return;
  // The subscriptions end with the sheet, those of the friends along with the map entries that
  // hold them. The uids, the rows and the invite marks are left as they are.
  m_friendsLive = {};
  m_friendPeople.clear();
  m_friendGroups.clear();
}

// Each friend's member document and the member's groups that hold the friend, live while the
// sheet lists the friend.
void InvitationInfoLogic::followFriends(const QStringList& uids) {
  // The set merges duplicates, so a friend found in two edges is followed once. If a and b are
  // followed and the new list is b and c, a is erased, b keeps its listeners and c gets new ones.
  const QSet<QString> wanted(uids.begin(), uids.end());
  std::erase_if(m_friendPeople, [&](const auto& entry) { return !wanted.contains(entry.first); });
  std::erase_if(m_friendGroups, [&](const auto& entry) { return !wanted.contains(entry.first); });
  const QPointer<InvitationInfoLogic> alive(this);
  const auto store = documents();
  for (const QString& uid : wanted) {
    if (m_friendPeople.count(uid)) continue;
    m_friendPeople[uid].live =
        store->collection(QString::fromLatin1(Person::kCollectionPath))
            .doc(uid)
            .snapshots(
                [alive, uid](const DocumentSnapshot& snapshot) {
                  // A late snapshot for a friend no longer followed must stop here. Without the
                  // count check, operator[] would create an entry that has no listener, and
                  // followFriends would later take that friend for followed.
                  if (!alive || !alive->m_friendPeople.count(uid)) return;
                  Followed& followed = alive->m_friendPeople[uid];
                  followed.arrived = true;
                  followed.error.clear();
                  // A missing document is kept as an arrived answer without a person, which
                  // differs from an answer still awaited.
                  followed.person = snapshot.exists()
                                        ? std::optional(models::fromFirestore<Person>(snapshot))
                                        : std::nullopt;
                  alive->rebuildFriends();
                },
                [alive, uid](const Error& error) {
                  if (!alive || !alive->m_friendPeople.count(uid)) return;
                  alive->m_friendPeople[uid].error = error.message();
                  alive->rebuildFriends();
                });
    m_friendGroups[uid].second =
        store->collection(QStringLiteral("groups"))
            .whereEqualTo(QStringLiteral("uid"), *m_viewer)
            .whereArrayContains(QStringLiteral("users"), uid)
            .snapshots(
                [alive, uid](const QuerySnapshot& groups) {
                  if (!alive || !alive->m_friendGroups.count(uid)) return;
                  QStringList names;
                  for (const DocumentSnapshot& group : groups.docs())
                    names.append(group.data().value(QStringLiteral("name")).toString());
                  // The names stay unset until this first answer; the second half of the pair
                  // holds the subscription.
                  alive->m_friendGroups[uid].first = names;
                  alive->rebuildFriends();
                },
                [](const Error& error) {
                  // A failed group query costs the row nothing but its tags, so it is logged and
                  // the friend stays listed.
                  qWarning().noquote() << QStringLiteral("friend groups: ") + error.message();
                });
  }
}

void InvitationInfoLogic::rebuildFriends() {
  QList<QVariantMap> rows;
  for (const QString& uid : std::as_const(m_friendUids)) {
    const auto followed = m_friendPeople.find(uid);
    // A friend whose document has not arrived has no row yet, so the list fills up as the
    // snapshots come in.
    if (followed == m_friendPeople.end() || !followed->second.arrived) continue;
    const QString key = QStringLiteral("friend:") + uid;
    if (!followed->second.error.isEmpty()) {
      QVariantMap failed = row(key, "friend", uid, {}, {}, {}, "", true);
      failed.insert(QStringLiteral("error"), followed->second.error);
      rows.append(failed);
      continue;
    }
    // A friend without a member document is still listed, with the uid alone. rebuildRequests, in
    // contrast, leaves such a requester out.
    const Person person = followed->second.person.value_or(Person{.uid = uid});
    const bool joined = m_live.participants.contains(uid);
    QStringList tags;
    const auto groups = m_friendGroups.find(uid);
    if (groups != m_friendGroups.end() && groups->second.first)
      for (const QString& name : *groups->second.first) tags.append(QLatin1Char('#') + name);
    // This covers both a friend in no group and groups not yet loaded, so a friend row without an
    // error has at least one tag. Groups named work and family would give #work and #family.
    if (tags.isEmpty()) tags.append(QLatin1Char('#') + QString::fromLatin1(kUngroupedName));
    QVariantMap shown = row(key, "friend", uid, person.username, {}, person.photoUrl(),
                            joined ? "joined" : "invite", true);
    shown.insert(QStringLiteral("tags"), tags);
    // The mark is copied into the row, so a change to m_inviteMarks shows after the next rebuild.
    // A friend not invited yet counts as Idle.
    shown.insert(QStringLiteral("mark"), m_inviteMarks.value(uid, Idle));
    rows.append(shown);
  }
  m_friendRows->apply(rows);
}

void InvitationInfoLogic::inviteFriend(const QString& friendUid) {
  // Busy is checked per friend, so several friends can be invited side by side. runInvite
  // dereferences the activity id and relies on the check here.
  if (!m_viewer || !m_opening.id || m_inviteMarks.value(friendUid, Idle) == Busy) return;
  m_background.track(runInvite(friendUid), QStringLiteral("activity invitation"));
}

QCoro::Task<> InvitationInfoLogic::runInvite(QString friendUid) {
  const QPointer<InvitationInfoLogic> alive(this);
  auto* messaging = ServiceRegistry::instance().tryFind<MessagingService>();
  // The method returns before Busy is set, so a missing service does not leave the button stuck.
  if (!messaging) {
    recordNonFatalError(QStringLiteral("activity invitation: the messaging service is missing"),
                        {});
    co_return;
  }
  setInviteMark(friendUid, Busy);
  // The service catches its own failures: every attempt ends in the notice.
  auto sending = messaging->sendActivityInvitation(friendUid, *m_opening.id);
  co_await std::move(sending);
  OverlayService::instance().showToast(mrv::tr(QStringLiteral("invitationHasBeenSent")));
  // The toast belongs to the overlay and appears even if the page has gone; the mark needs the
  // page.
  if (alive) setInviteMark(friendUid, Succeeded);
}

void InvitationInfoLogic::setInviteMark(const QString& friendUid, Mark mark) {
  m_inviteMarks.insert(friendUid, mark);
  if (mark == Succeeded) {
    const QPointer<InvitationInfoLogic> alive(this);
    // Timers are kept by friend, so a second invitation sent shortly after the first does not take
    // over its timer. Back at Idle, the friend can be invited again.
    m_inviteTimers[friendUid] = clock().singleShot(kMarkTime, [alive, friendUid] {
      if (alive) alive->setInviteMark(friendUid, Idle);
    });
  }
  rebuildFriends();
}

void InvitationInfoLogic::openMedia(int index) {
  // The index is a position in m_mediaUrls as it stands now; followRoom replaces that list when a
  // new messages snapshot arrives.
  ActivityMediaViewerLogic::open(m_mediaUrls, index);
}

void InvitationInfoLogic::openMaps() {
  const QString url = mapsUrl();
  if (url.isEmpty()) return;
  m_background.track(openMapsSearch(QUrl(url), QPointer<QObject>(this)),
                     QStringLiteral("open maps"));
}

}  // namespace mrv
