/*
 * Keeps the member's hosted invitations as a live list and runs what the tab does around it. The
 * watch opened by listen() feeds onSnapshot(), which updates the model, the open count and the
 * status, and one frame later calls onActivitiesSnapshotUpdated() to place a just created card and
 * notice weekly repeats that moved on. A periodic timer republishes weekly invitations, and
 * createInvitation() closes the sheet before it opens the new card. Creation, snapshots and card
 * taps meet in the expanded id, the pending id and the highlight target. Coroutines and next-frame
 * callbacks hold a QPointer, because the controller may be gone when they resume.
 */
#include "invitations_logic.h"

#include <QDebug>
#include <QPointer>
#include <utility>

#include "app/components/invitation_card/invitation_card_palette.h"
#include "app/components/invitation_card/invitation_list_model.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/listing_kind.h"
#include "app/services/followed_venues_service.h"
#include "app/services/invitation_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/error_sink.h"
#include "engine/plugin_registry.h"
#include "platform/prefs/preferences.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;

namespace {

QString textOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

void toast(const QString& text, OverlayService::ToastKind kind = OverlayService::ToastKind::Plain) {
  OverlayService::instance().showToast(text, kind);
}

// Rounds down before the epoch too. C++ division cuts towards zero, so -1500 micros gives -1, and
// the negative remainder takes off one more for -2; 1500 micros gives 1.
qint64 wholeMillis(const DateTime& at) {
  const qint64 micros = at.microsSinceEpoch();
  return micros / 1000 - (micros % 1000 < 0 ? 1 : 0);
}

// Ends once the next frame has been drawn.
QCoro::Task<> frameDrawn() {
  Completer<> drawn;
  ServiceRegistry::instance().afterNextFrame([drawn]() mutable { drawn.complete(); });
  co_await drawn;
}

}  // namespace

InvitationsLogic::InvitationsLogic(QObject* parent) : InvitationsLogic(Dependencies{}, parent) {}

// The initializers read m_dependencies, not the parameter, which has been moved from by then. This
// holds only while m_dependencies is declared ahead of the pointers built from it.
InvitationsLogic::InvitationsLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_model(new InvitationListModel(this)),
      m_listScroll(new InvitationsListScroll(this)),
      m_savedVenues(new SavedVenues(
          {.prefs = m_dependencies.prefs
                        ? m_dependencies.prefs
                        : PluginRegistry::instance().tryGet<platform::Preferences>(),
           .followed =
               m_dependencies.followed ? m_dependencies.followed : &FollowedStoresService::to(),
           .signedInUid = [this]() -> std::optional<QString> {
             // Looked up on each call, so a sign-in or sign-out after construction is seen.
             const auto me = member();
             return me ? std::optional<QString>(me->uid) : std::nullopt;
           }},
          this)) {
  m_listScroll->setExpandedIdSource([this] { return m_expandedId; });
  connect(m_listScroll, &InvitationsListScroll::scrolled, this, &InvitationsLogic::onListScrolled);
}

// As a QObject child it would otherwise be deleted by ~QObject, which runs after m_dependencies is
// destroyed, while its signedInUid callback still reads that member through this.
InvitationsLogic::~InvitationsLogic() {
  // Before the member lookup it asks through goes.
  delete m_savedVenues;
}

QAbstractItemModel* InvitationsLogic::invitations() const {
  return m_model;
}

// An injected service wins over the registered one. republish() looks the service up itself, since
// it has to cope with there being none.
InvitationService& InvitationsLogic::service() const {
  return m_dependencies.invitations ? *m_dependencies.invitations : InvitationService::to();
}

QCoro::Task<> InvitationsLogic::startupSignIn() const {
  // A member signed in at start-up is loaded only once that sign-in has run.
  if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
    auto waiting = hints->awaitPendingStartupLoginIfAny();
    co_await std::move(waiting);
  }
}

// Empty when nobody is signed in, the record has not been loaded or no member service is
// registered; callers treat these alike.
std::optional<models::Person> InvitationsLogic::member() const {
  if (m_dependencies.member) return m_dependencies.member();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

// The two tracked tasks are not awaited, so the watch starts without waiting for the limit or the
// venues. Tracking them lets settled() wait for their end.
void InvitationsLogic::onInit() {
  m_background.track(getMaxInvitationNumbers(), QStringLiteral("getMaxInvitationNumbers"));
  listen();
  m_savedVenues->installHook();
  m_background.track(m_savedVenues->bootstrap(), QStringLiteral("savedVenuesBootstrap"));
}

void InvitationsLogic::onReady() {
  onPageEnter();
}

// The timer and watch callbacks hold a plain this, so they are ended here. Background runs are not
// cancelled; they check their QPointer when they resume. With the pending id gone, a snapshot
// callback still queued for the next frame no longer scrolls to a new card.
void InvitationsLogic::onClose() {
  m_pendingJustCreatedId.reset();
  setBreathTargetId({});
  m_listScroll->stop();
  m_republishTimer.cancel();
  m_createButtonTimer.cancel();
  m_savedVenues->close();
  m_live = {};
}

// Without a member at this moment nothing is watched and the status stays Loading.
void InvitationsLogic::listen() {
  const auto me = member();
  if (!me) return;
  m_live = InvitationService::watchHosted(
      me->uid, [](const Activity& a) { return !models::isListing(a); },
      [this](const QList<Activity>& listed) { onSnapshot(listed); },
      [this](const Error& error) {
        // The rows already in the model stay; only the status and text change, until the next
        // snapshot sets Ready again.
        m_status = Failed;
        m_errorText = error.message();
        emit statusChanged();
      });
}

void InvitationsLogic::onSnapshot(const QList<Activity>& listed) {
  InvitationCardPalette::assignForList(listed);
  m_model->apply(listed);
  // Every state but finished counts as open: five listed with two finished gives 3.
  // openCreateInvitationFlow() compares this number with the limit.
  const int open = static_cast<int>(std::count_if(listed.begin(), listed.end(), [](const auto& a) {
    return a.state != ActivityState::finished;
  }));
  if (open != m_openInvitationCount) {
    m_openInvitationCount = open;
    emit openInvitationCountChanged();
  }
  if (m_status != Ready) {
    m_status = Ready;
    m_errorText.clear();
    emit statusChanged();
  }
  qDebug().noquote() << "Activities count:" << listed.size();
  // The callback carries its own copy of the list, so it works on this snapshot even if a newer
  // one arrives before the frame.
  const QPointer<InvitationsLogic> alive(this);
  ServiceRegistry::instance().afterNextFrame([alive, listed] {
    if (alive) alive->onActivitiesSnapshotUpdated(listed);
  });
}

// Compares the snapshot with what earlier ones left behind: the id still waited for and the weekly
// ids that had expired.
void InvitationsLogic::onActivitiesSnapshotUpdated(const QList<Activity>& activities) {
  if (m_pendingJustCreatedId) {
    const QString created = *m_pendingJustCreatedId;
    const bool listed = std::any_of(activities.begin(), activities.end(),
                                    [&](const Activity& a) { return a.id == created; });
    if (listed) {
      m_pendingJustCreatedId.reset();
      // createInvitation() has already set the target. It is empty here only when the highlight
      // was consumed before the card was listed, and then it is given again.
      if (m_breathTargetId.isEmpty()) setBreathTargetId(created);
      const QPointer<InvitationsLogic> alive(this);
      ServiceRegistry::instance().afterNextFrame([alive, created] {
        // Within that frame the member may have collapsed the card or opened another; the list is
        // then left where it is.
        if (!alive || alive->m_expandedId != created) return;
        alive->m_listScroll->scrollToTop();
        alive->m_listScroll->captureBeforeExpand();
      });
    }
  }
  // A weekly occurrence that had ended and no longer has: it was moved to its next start.
  const qint64 now = wholeMillis(DateTime::now(true));
  // Holds the weekly activities whose current occurrence is over. A start at 10:00 with a duration
  // of 3600 seconds ends at 11:00; at exactly 11:00:00.000 it is not yet expired, one millisecond
  // later it is. Without a start or a positive duration there is no end to compare.
  QSet<QString> expired;
  for (const Activity& a : activities) {
    if (!a.id || !a.weeklyRepeat || !a.startedAt || !a.duration || *a.duration <= 0) continue;
    if (wholeMillis(a.startedAt->addSecs(*a.duration)) < now) expired.insert(*a.id);
  }
  for (const Activity& a : activities) {
    if (!a.id || !a.weeklyRepeat) continue;
    // Only activities still listed are looked at, so a deleted one gives no notice. The first
    // snapshot has no earlier set and gives none either. The break keeps it to one toast per
    // snapshot, even when several moved on.
    if (m_previousExpiredWeeklyIds.contains(*a.id) && !expired.contains(*a.id)) {
      toast(mrv::tr(QStringLiteral("nextOccurrenceRepublishedToast"), {a.name}));
      break;
    }
  }
  // Replaced on every snapshot, so one move to the next start is told once.
  m_previousExpiredWeeklyIds = expired;
}

void InvitationsLogic::onPageEnter() {
  republish();
  m_republishTimer = clock().periodic(kRepublishInterval, [this] { republish(); });
}

void InvitationsLogic::republish() {
  const QPointer<InvitationsLogic> alive(this);
  // The lambda captures nothing on purpose: parameters are copied into the coroutine's frame,
  // while captures would live in the lambda object, which is gone once republish() returns and the
  // run is still suspended.
  auto run = [](QPointer<InvitationsLogic> self, InvitationService* service) -> QCoro::Task<> {
    try {
      auto running = service->checkAndRepublishWeeklyExpired();
      const InvitationService::RepublishOutcome outcome = co_await std::move(running);
      // The service has finished its run by now; without the controller only the notices are
      // dropped.
      if (!self) co_return;
      self->handleRepublishResult(outcome.conflicting);
      self->handleRepublishRefusals(outcome.refused);
    } catch (...) {
      // Nobody awaits a run: its failure is an uncaught error of the app.
      reportError(std::current_exception());
    }
  };
  // Nothing to republish without the service (a screen shown without the app's start-up).
  InvitationService* invitations = m_dependencies.invitations
                                       ? m_dependencies.invitations
                                       : ServiceRegistry::instance().tryFind<InvitationService>();
  if (!invitations) return;
  m_background.track(run(alive, invitations), QStringLiteral("checkAndRepublishWeeklyExpired"));
}

// Runs repeat every minute and may report the same conflict again, so told names are remembered as
// long as the controller lives. {A, B, A} gives one toast naming A and B; a later {A, C} names
// only C. Two activities sharing a name count as one.
void InvitationsLogic::handleRepublishResult(const QStringList& conflicting) {
  QStringList fresh;
  for (const QString& name : conflicting) {
    if (fresh.contains(name)) continue;
    const QString entry = QStringLiteral("name:") + name;
    if (m_toastedConflictNames.contains(entry)) continue;
    m_toastedConflictNames.insert(entry);
    fresh.append(name);
  }
  if (fresh.isEmpty()) return;
  toast(mrv::tr(QStringLiteral("weeklyRepeatConflictTemplate"),
                {fresh.join(mrv::tr(QStringLiteral("enumerationSeparator")))}));
}

// Remembered by id, unlike the conflicts. Ids 1 and 2 both named Run show the name once but are
// both marked as told; a later id 3 named Run gets a toast of its own.
void InvitationsLogic::handleRepublishRefusals(const QList<std::pair<QString, QString>>& refused) {
  QStringList fresh;
  for (const auto& [id, name] : refused) {
    if (m_toastedRefusedIds.contains(id)) continue;
    m_toastedRefusedIds.insert(id);
    if (!fresh.contains(name)) fresh.append(name);
  }
  if (fresh.isEmpty()) return;
  toast(mrv::tr(QStringLiteral("weeklyRepublishLimitToast"),
                {fresh.join(QStringLiteral(", ")), QString::number(m_maxOpenInvitations)}));
}

// The member is asked for only after the start-up sign-in, which may be what provides one. With no
// member or a failed read, the limit keeps its current value.
QCoro::Task<> InvitationsLogic::getMaxInvitationNumbers() {
  const QPointer<InvitationsLogic> alive(this);
  auto signingIn = startupSignIn();
  co_await std::move(signingIn);
  if (!alive) co_return;
  const auto me = member();
  if (!me) co_return;
  try {
    auto reading = service().maxOpenInvitations(me->uid);
    const qint64 max = co_await std::move(reading);
    if (!alive) co_return;
    m_maxOpenInvitations = static_cast<int>(max);
    emit maxOpenInvitationsChanged();
  } catch (const std::exception& e) {
    toast(textOf(e), OverlayService::ToastKind::Error);
  }
}

void InvitationsLogic::requestCreateInvitation() {
  spawn(createInvitation(), QStringLiteral("createInvitation"));
}

const QList<Activity>& InvitationsLogic::listedActivities() const {
  return m_model->activities();
}

QCoro::Task<bool> InvitationsLogic::createInvitation() {
  // Lives in the coroutine's frame, so it lasts over every wait and ends on whichever return is
  // taken.
  LoadingScope loading;
  const QPointer<InvitationsLogic> alive(this);
  auto signingIn = startupSignIn();
  co_await std::move(signingIn);
  if (!alive) co_return false;
  const auto me = member();
  if (!me) {
    toast(mrv::tr(QStringLiteral("loading")));
    co_return false;
  }
  try {
    // The name and icons are read here, after the sign-in wait, so a change made meanwhile still
    // counts.
    Activity a{.uid = me->uid,
               .name = m_name,
               .createdAt = DateTime::now(true),
               .age = me->age(),
               .gender = me->gender,
               .languages = me->languages};
    a.icons = m_selectedIcons;
    a.presenceIds = m_savedVenues->activeIds();
    a.participants = {me->uid};
    a.allowGroupsFriendToSee = false;
    a.allowStrangersToSee = false;
    a.cardColor = InvitationCardPalette::pickForNew();
    auto creating = service().create(a);
    const QString id = co_await std::move(creating);
    // The invitation exists even though its controller is gone, so the answer stays true.
    if (!alive) co_return true;
    clearDescribeIconSelected();
    // The sheet goes first, and its frame is drawn, so the member sees the list reveal the new
    // card rather than a sheet still over it.
    OverlayService::instance().close(std::exchange(m_createSheetLayer, -1), true);
    auto drawn = frameDrawn();
    co_await std::move(drawn);
    if (!alive) co_return true;
    // An earlier tap may still have a scroll scheduled for its own card, which would compete with
    // the jump to the top.
    m_listScroll->cancelExpandSchedule();
    // Must come before the pending id is set below: setExpandedId() drops a pending id that
    // differs from the one it is given, such as that of an earlier creation.
    setExpandedId(id);
    // Our own write may have been listed before the add returned: then nothing waits for it.
    const auto& listed = m_model->activities();
    if (std::none_of(listed.begin(), listed.end(), [&](const Activity& a) { return a.id == id; }))
      m_pendingJustCreatedId = id;
    setBreathTargetId(id);
    m_listScroll->scrollToTop();
    m_listScroll->captureBeforeExpand();
    toast(QStringLiteral("Success"), OverlayService::ToastKind::Success);
    co_return true;
  } catch (const std::exception& e) {
    // When the service's create fails, the sheet stays open with its icons still selected, because
    // clearing and closing come only after it succeeds.
    toast(textOf(e), OverlayService::ToastKind::Error);
  }
  co_return false;
}

// With a limit of 10, nine open invitations let the sheet open and ten do not. Until the member's
// own limit has been read, the starting value decides.
bool InvitationsLogic::openCreateInvitationFlow() {
  if (m_openInvitationCount < m_maxOpenInvitations) {
    m_background.track(m_savedVenues->loadFromMember(), QStringLiteral("savedVenuesReload"));
    emit createSheetRequested();
    auto& overlay = OverlayService::instance();
    spawn(overlay.showFullScreen(
              {.source = appModuleUrl(
                   QStringLiteral("pages/root/children/invitations/ui/CreateInvitationSheet.qml")),
               .properties = {{QStringLiteral("tabLogic"), QVariant::fromValue(this)}}}),
          QStringLiteral("createInvitationSheet"));
    // Relies on showFullScreen() having added its layer by the time spawn() returns, with no other
    // full-screen layer opened in between. createInvitation() closes the sheet by this id.
    m_createSheetLayer = overlay.topLayer(OverlayService::LayerKind::FullScreen);
    return true;
  }
  // The text takes its number from the current limit, whatever the key says.
  toast(mrv::tr(QStringLiteral("youCanOnlyCreateThreeInvitations"),
                {QString::number(m_maxOpenInvitations)}));
  return false;
}

// The saved list is passed back unchanged; only the active one is replaced.
void InvitationsLogic::setActiveVenueIds(const QStringList& ids) {
  m_savedVenues->setLists(m_savedVenues->savedIds(), ids);
}

// One id holds the expanded card, so expanding a card collapses the previous one. The position is
// captured before the id changes, because the change signal lets the cards resize.
void InvitationsLogic::toggleExpanded(const QString& activityId) {
  m_listScroll->cancelExpandSchedule();
  if (activityId == m_expandedId) {
    setExpandedId({});
    m_listScroll->restoreAfterCollapse();
    return;
  }
  m_listScroll->captureBeforeExpand();
  setExpandedId(activityId);
  m_listScroll->scheduleAfterExpanded(activityId);
}

// The id is checked so that a late call from another card cannot end the current highlight.
void InvitationsLogic::consumeJustCreatedInvitationBreath(const QString& activityId) {
  if (m_breathTargetId == activityId) setBreathTargetId({});
}

void InvitationsLogic::onListScrolled(InvitationsListScroll::Direction direction) {
  using Direction = InvitationsListScroll::Direction;
  // Each scroll event starts the wait anew: towards the end at 0 s and again at 1.5 s, the button
  // returns at 3.5 s.
  m_createButtonTimer.cancel();
  setCreateButtonShown(direction == Direction::Forward);
  if (direction == Direction::Reverse) {
    m_createButtonTimer =
        clock().singleShot(kCreateButtonReturn, [this] { setCreateButtonShown(true); });
  }
}

void InvitationsLogic::clearDescribeIconSelected() {
  setSelectedIcons({});
}

// Without an id nothing is recorded. An empty start forgets the activity's entry, and a new one
// replaces it.
void InvitationsLogic::setLastWrittenStartedAt(const std::optional<QString>& activityId,
                                               const std::optional<DateTime>& start) {
  if (!activityId) return;
  if (!start) {
    m_lastWrittenStarts.remove(*activityId);
  } else {
    m_lastWrittenStarts.insert(*activityId, *start);
  }
}

void InvitationsLogic::setName(const QString& name) {
  if (name == m_name) return;
  m_name = name;
  emit nameChanged();
}

void InvitationsLogic::setSelectedIcons(const QStringList& icons) {
  if (icons == m_selectedIcons) return;
  m_selectedIcons = icons;
  emit selectedIconsChanged();
}

// Collapsing passes an empty id, which also differs from the pending one and so ends the wait as
// well.
void InvitationsLogic::setExpandedId(const QString& id) {
  if (id == m_expandedId) return;
  m_expandedId = id;
  // Another card expanded before the new one was listed: the new one no longer waits.
  if (m_pendingJustCreatedId && id != *m_pendingJustCreatedId) m_pendingJustCreatedId.reset();
  emit expandedIdChanged();
}

void InvitationsLogic::setBreathTargetId(const QString& id) {
  if (id == m_breathTargetId) return;
  m_breathTargetId = id;
  emit breathTargetIdChanged();
}

void InvitationsLogic::setCreateButtonShown(bool shown) {
  if (shown == m_createButtonShown) return;
  m_createButtonShown = shown;
  emit createButtonShownChanged();
}

// Lets callers reach the cards' owner without knowing this controller; null while none is
// registered.
InvitationCardsOwner* registeredInvitationCardsOwner() {
  return ServiceRegistry::instance().tryFind<InvitationsLogic>();
}

}  // namespace mrv
