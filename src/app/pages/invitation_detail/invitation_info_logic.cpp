/*
 * Keeps two copies of one activity for the page: the opening record, which decides the viewer's
 * role, and the live one, which supplies the texts. start() runs once: it settles who the viewer
 * is and, for a signed-in member and an activity with an id, subscribes to the activity's
 * document. Snapshots that exist reach onLive(), which replaces the live copy, signals the page
 * and renews what depends on it; a deleted document or a failed stream puts the opening record
 * back there. The static rules take all their input as arguments, and the getters work out their
 * result at each call, so the page learns of a change only through the signals.
 */
#include "invitation_info_logic.h"

#include <QPointer>
#include <utility>

#include "app/components/invitation_card/stay_details_rows_logic.h"
#include "app/components/maps_search.h"
#include "app/i18n/translator.h"
#include "app/models/room.h"
#include "app/services/invitation_service.h"
#include "description_links.h"
#include "detail_rows_model.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "invitation_info_support.h"
#include "platform/store/document_store.h"

namespace mrv {

using namespace invitation_info;

namespace invitation_info {

QString textOf(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

std::shared_ptr<DocumentStore> documents() {
  return PluginRegistry::instance().get<DocumentStore>();
}

QString orDash(const std::optional<QString>& text) {
  return text ? *text : QString::fromUtf8(kDash);
}

QVariantMap row(const QString& key, const char* kind, const QString& refId, const QString& title,
                const QString& subtitle, const QString& photoUrl, const char* trailing,
                bool large) {
  // The roles only some kinds of row fill start empty, so every row carries each role.
  return {{QStringLiteral("styledTitle"), QString()},
          {QStringLiteral("stranger"), false},
          {QStringLiteral("tags"), QStringList()},
          {QStringLiteral("mark"), 0},
          {QStringLiteral("error"), QString()},
          {QStringLiteral("key"), key},
          {QStringLiteral("kind"), QString::fromLatin1(kind)},
          {QStringLiteral("refId"), refId},
          {QStringLiteral("title"), title},
          {QStringLiteral("subtitle"), subtitle},
          {QStringLiteral("photoUrl"), photoUrl},
          {QStringLiteral("trailing"), QString::fromLatin1(trailing)},
          {QStringLiteral("large"), large}};
}

}  // namespace invitation_info

InvitationInfoLogic::InvitationInfoLogic(QObject* parent)
    : InvitationInfoLogic(Dependencies{}, Activity{}, parent) {}

// m_live copies m_opening, not the moved-from argument, so m_opening has to stay declared before
// it: members are initialised in declaration order. The three models are children of this object
// and are deleted with it.
InvitationInfoLogic::InvitationInfoLogic(Dependencies dependencies, Activity activity,
                                         QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_opening(std::move(activity)),
      m_live(m_opening),
      m_participantRows(new DetailRowsModel(this)),
      m_requestRows(new DetailRowsModel(this)),
      m_friendRows(new DetailRowsModel(this)) {
  // start() calls this function without a check, and calling an empty std::function throws, so a
  // missing one is filled in here.
  if (!m_dependencies.signedInUid)
    m_dependencies.signedInUid = [] { return InvitationService::to().signedInUid(); };
}

InvitationInfoLogic::~InvitationInfoLogic() = default;

// An injected service is held by plain pointer and not owned, so it has to outlive this object.
InvitationService& InvitationInfoLogic::service() const {
  return m_dependencies.invitations ? *m_dependencies.invitations : InvitationService::to();
}

QVariant InvitationInfoLogic::activityValue() const {
  return QVariant::fromValue(m_opening);
}

void InvitationInfoLogic::setActivityValue(const QVariant& value) {
  // Once started, the role and the subscriptions rest on the opening record, so a later one is
  // ignored, as is a value of another type; neither emits a signal.
  if (m_started || !value.canConvert<Activity>()) return;
  m_opening = value.value<Activity>();
  m_live = m_opening;
  emit openingChanged();
  emit liveChanged();
  emit footerChanged();
}

// QML calls this after the initial property values are set, so start() sees the activity given to
// the page.
void InvitationInfoLogic::componentComplete() {
  start();
}

void InvitationInfoLogic::start() {
  if (m_started) return;
  m_started = true;
  m_viewer = m_dependencies.signedInUid();
  // An empty uid counts as signed out. Left in place it would make isGuest() false and could match
  // an empty host uid in isOwner().
  if (m_viewer && m_viewer->isEmpty()) m_viewer.reset();
  // The record is the same, but the viewer has just become known, and the role getters and the
  // footer depend on it.
  emit openingChanged();
  emit footerChanged();
  // Built before the early return below, so a signed-out visitor gets rows from the opening record
  // too.
  rebuildParticipants();
  openJoinRequestAfterSignIn();
  if (!m_viewer || !m_opening.id || m_opening.id->trimmed().isEmpty()) return;
  // The callbacks may run after the page is gone; the guarded pointer then reads null and they do
  // nothing.
  const QPointer<InvitationInfoLogic> alive(this);
  m_activityLive =
      documents()
          ->collection(QString::fromLatin1(Activity::kCollectionPath))
          .doc(*m_opening.id)
          .snapshots(
              [alive](const DocumentSnapshot& snapshot) {
                if (!alive) return;
                if (!snapshot.exists()) {
                  // Its open requests have nothing left to join.
                  alive->m_activityGone = true;
                  // The gone flag is set before this call, and the page then keeps showing the
                  // opening record instead of going blank.
                  alive->dropOrphanRequests();
                  return alive->onLive(alive->m_opening);
                }
                const Activity live = models::fromFirestore<Activity>(snapshot);
                // The record the page opened with may be a list's older copy (Explore's card
                // from before the host accepted): the viewer's role at opening is the one the
                // activity gives when the page opens, its first snapshot.
                if (!std::exchange(alive->m_roleRead, true) &&
                    live.participants != alive->m_opening.participants) {
                  const bool participant = alive->isParticipant();
                  alive->m_opening.participants = live.participants;
                  if (!participant && alive->isParticipant()) alive->followRoom();
                }
                alive->onLive(live);
              },
              [alive](const Error& error) {
                qWarning().noquote()
                    << QStringLiteral("InvitationInfo activity stream: ") + error.message();
                // Takes the same path as a snapshot, so rows and signals are renewed after a
                // failure as well.
                if (alive) alive->onLive(alive->m_opening);
              });
  followParticipants();
  followVenues();
  followGuests();
  followRequests();
  followRoom();
  followOwnRequest();
}

void InvitationInfoLogic::onLive(const Activity& activity) {
  // Replaced first, because joinedSince() and the getters read m_live. The isActive() check below
  // keeps later snapshots from following the room again.
  m_live = activity;
  // Accepted while the page is open: the room it opens is followed from now on.
  if (joinedSince() && !m_roomLive.isActive()) followRoom();
  emit liveChanged();
  emit footerChanged();
  followParticipants();
  followVenues();
  rebuildParticipants();
  // The requests name the activity.
  rebuildRequests();
}

// ---- Rules ----

bool InvitationInfoLogic::joinWindowClosed(const Activity& activity, const DateTime& now) {
  if (activity.state == models::ActivityState::finished) return true;
  // Without a start or a duration there is no end to compare, so only the finished state closes
  // the window.
  if (!activity.startedAt || !activity.duration) return false;
  // A start at 10:00 with 3600 seconds ends at 11:00: at exactly 11:00 the window is still open,
  // one microsecond later it is closed.
  return activity.startedAt->addSecs(*activity.duration).microsSinceEpoch() <
         now.microsSinceEpoch();
}

QStringList InvitationInfoLogic::safeParticipantUids(const QStringList& participants) {
  QStringList out;
  // For example [" a", "a", "", "b"] gives ["a", "b"]: the repeat is looked for after trimming.
  for (const QString& uid : participants) {
    const QString trimmed = uid.trimmed();
    if (!trimmed.isEmpty() && !out.contains(trimmed)) out.append(trimmed);
  }
  return out;
}

QList<Person> InvitationInfoLogic::hostFirst(QList<Person> members, const QString& hostUid) {
  // A plain partition could shuffle the others. [b, host, c] becomes [host, b, c]; with no host
  // among them the order is unchanged.
  std::stable_partition(members.begin(), members.end(),
                        [&](const Person& p) { return p.uid == hostUid; });
  return members;
}

// The first match wins, so the order of the tests is the rule. A host keeps Taking even after
// calling the activity off, while a participant then gets Cancelled; participants and newly
// accepted members are tested before the closed window, so it does not shut them out.
InvitationInfoLogic::Footer InvitationInfoLogic::footerFor(bool owner, bool participant, bool guest,
                                                           bool windowClosed,
                                                           const QString& localGuestName,
                                                           bool cancelled, bool joinedSince,
                                                           bool requested) {
  if (owner) return Taking;
  // A participant's leave and invite mean nothing once the host called it off.
  if (cancelled) return Cancelled;
  if (participant) return Taking;
  if (joinedSince) return Joined;
  if (windowClosed) return Finished;
  // A name of blanks only counts as no answer yet.
  if (guest) return localGuestName.trimmed().isEmpty() ? GuestApply : GuestJoined;
  return requested ? Requested : MemberApply;
}

QStringList InvitationInfoLogic::mediaUrlsOf(const QList<platform::store::MapValue>& messages) {
  QStringList urls;
  for (const auto& message : messages) {
    // Checked before each message, so with the newest first the newest distinct photos are kept; a
    // repeated url takes up no cell.
    if (urls.size() >= kMediaCells) break;
    if (message.value(QStringLiteral("type")).toString() != QLatin1String("image")) continue;
    const QString url = message.value(QStringLiteral("content")).toString().trimmed();
    if (url.startsWith(QLatin1String("http")) && !urls.contains(url)) urls.append(url);
  }
  return urls;
}

QString InvitationInfoLogic::mapsSearchUrl(double latitude, double longitude) {
  const auto shortest = [](double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // A whole number gets a decimal part: 48 becomes "48.0", while 48.85 stays as it is. Text with
    // an exponent is left alone, since a suffix after it would spoil the number.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
      text += QStringLiteral(".0");
    return text;
  };
  return mapsSearchUri(shortest(latitude) + QLatin1Char(',') + shortest(longitude)).toString();
}

// ---- State ----

QString InvitationInfoLogic::startDateText() const {
  return orDash(m_live.startedAt ? m_live.formatedStartDate() : std::nullopt);
}

QString InvitationInfoLogic::startTimeText() const {
  return orDash(m_live.startedAt ? m_live.formatedStartTime() : std::nullopt);
}

QString InvitationInfoLogic::durationText() const {
  return orDash(m_live.formatedDuration());
}

QString InvitationInfoLogic::nextUpcomingText() const {
  // Empty when the activity does not repeat weekly or has no next date, so the prefix never stands
  // alone.
  if (!m_live.weeklyRepeat) return {};
  const auto next = m_live.formatedNextUpcoming();
  return next ? mrv::tr(QStringLiteral("nextOccurrencePrefix")) + *next : QString();
}

QString InvitationInfoLogic::descriptionText() const {
  return linkifyDescription(m_live.description.value_or(QString()));
}

bool InvitationInfoLogic::isStay() const {
  return models::StayDetails::isStay(m_live);
}

QVariantMap InvitationInfoLogic::stayDetails() const {
  return StayDetailsRowsLogic::detailsOf(m_live);
}

QVariant InvitationInfoLogic::maxParticipants() const {
  return StayDetailsRowsLogic::maxParticipantsOf(m_live);
}

QString InvitationInfoLogic::maxParticipantsText() const {
  return mrv::tr(QStringLiteral("maxParticipantsTemplate"),
                 {m_live.maxParticipants ? QString::number(*m_live.maxParticipants)
                                         : QString::fromUtf8(kDash)});
}

QString InvitationInfoLogic::mapsUrl() const {
  if (!m_live.geo) return {};
  return mapsSearchUrl(m_live.geo->latitude, m_live.geo->longitude);
}

bool InvitationInfoLogic::joinWindowClosed() const {
  return joinWindowClosed(m_live, DateTime::fromMicros(clock().nowMicros(), true));
}

int InvitationInfoLogic::footer() const {
  // The roles come from the opening record; the window, the calling off and joinedSince() look at
  // the live one.
  return footerFor(isOwner(), isParticipant(), isGuest(), joinWindowClosed(), m_localGuestName,
                   m_live.isCalledOff(), joinedSince(), m_requested);
}

// A viewer missing from the opening list but present in the live one; a participant at opening
// never counts, so the two roles exclude each other.
bool InvitationInfoLogic::joinedSince() const {
  return m_viewer && !isParticipant() && m_live.participants.contains(*m_viewer);
}

QString InvitationInfoLogic::leaveText() const {
  if (!isOwner()) return mrv::tr(QStringLiteral("leaveTheEvent"));
  return mrv::tr(joinWindowClosed() ? QStringLiteral("deleteTheEvent")
                                    : QStringLiteral("cancelTheEvent"));
}

// Counts the uids listed in the live record, not the rows, with a dash for a missing maximum: 3
// listed of 10 passes "3" and "10".
QString InvitationInfoLogic::inviteText() const {
  return mrv::tr(QStringLiteral("inviteTemplate"),
                 {QString::number(m_live.participants.size()),
                  m_live.maxParticipants ? QString::number(*m_live.maxParticipants)
                                         : QString::fromUtf8(kDash)});
}

QString InvitationInfoLogic::muteText() const {
  // The mute setting belongs to a room, so without one there is no text.
  if (m_roomId.isEmpty()) return {};
  const auto muted = m_setting.formattedMuted();
  return muted ? mrv::tr(QStringLiteral("muteTemplate"), {*muted})
               : mrv::tr(QStringLiteral("mute"));
}

int InvitationInfoLogic::participantsCount() const {
  // start() returns before following anything for a signed-out visitor, so the count comes from
  // the record, plus one for the visitor's own answer: 4 listed and a name given make 5.
  if (isGuest()) {
    return static_cast<int>(m_live.participants.size()) +
           (m_localGuestName.trimmed().isEmpty() ? 0 : 1);
  }
  return m_participantRows->rowCount();
}

int InvitationInfoLogic::requestsCount() const {
  return m_requestRows->rowCount();
}

QStringList InvitationInfoLogic::venueIds() const {
  // Repeats are kept here, unlike in safeParticipantUids().
  QStringList ids;
  for (const QString& id : m_live.presenceIds) {
    if (!id.trimmed().isEmpty()) ids.append(id.trimmed());
  }
  return ids;
}

// Activity a1 with 5 participants counted and 2 web guests gives "participants-a1-5-2". The guests
// have their own part, so the key changes even when one replaces a member and the total stays 5.
QString InvitationInfoLogic::participantsKey() const {
  return QStringLiteral("participants-%1-%2-%3")
      .arg(activityId())
      .arg(participantsCount())
      .arg(m_guests.size());
}

// The model stays the same object for the controller's whole life, which the CONSTANT property
// relies on; only its rows change. The same holds for the two models below.
QAbstractItemModel* InvitationInfoLogic::participants() const {
  return m_participantRows;
}

QAbstractItemModel* InvitationInfoLogic::requests() const {
  return m_requestRows;
}

QAbstractItemModel* InvitationInfoLogic::friends() const {
  return m_friendRows;
}

}  // namespace mrv
