/*
 * Keeps the member's own listings of one kind as a live list and creates new ones from a form held
 * here. start() subscribes once, and onSnapshot() hands each new list to the model. The form's
 * setters cut or clamp what they are given, and create() turns the form into an Activity for the
 * invitation service. On success it clears the form, emits created() and expands the new card, but
 * it does not touch the model itself. The form's fields share one signal, which a setter emits
 * only on a real change.
 */
#include "my_listings_logic.h"

#include <QPointer>

#include "app/components/invitation_card/invitation_card_palette.h"
#include "app/components/invitation_card/invitation_list_model.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/services/invitation_service.h"
#include "app/services/launch_hints_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "app/utils/graphemes.h"
#include "app/utils/module_url.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"

namespace mrv {

using models::Activity;
using models::ActivityState;
using models::ListingKind;
using models::StayDetails;
using platform::store::DateTime;

namespace {

QString failureText(const std::exception& e) {
  if (const auto* error = dynamic_cast<const Error*>(&e)) return error->message();
  return QString::fromUtf8(e.what());
}

template <class E>
QString valueName(E value) {
  // The enumerator's number serves as its place in the name list, and valueNamed() goes the other
  // way. Both need enumerators numbered from 0 without gaps, in the descriptor's order.
  return models::enumDescriptor(value).names().at(static_cast<int>(value));
}

// The value of the enumeration named `name`; nothing for a name it does not hold.
template <class E>
std::optional<E> valueNamed(const QString& name) {
  const int index = models::enumDescriptor(E{}).indexOf(name);
  return index < 0 ? std::nullopt : std::optional<E>(static_cast<E>(index));
}

}  // namespace

MyListingsLogic::MyListingsLogic(QObject* parent) : MyListingsLogic(Dependencies{}, parent) {}

MyListingsLogic::MyListingsLogic(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      m_dependencies(std::move(dependencies)),
      m_model(new InvitationListModel(this)) {}

MyListingsLogic::~MyListingsLogic() = default;

QString MyListingsLogic::kind() const {
  return models::storedValue(m_kind);
}

void MyListingsLogic::setKind(const QString& kind) {
  const auto found = valueNamed<ListingKind>(kind);
  if (!found || *found == m_kind) return;
  m_kind = *found;
  emit kindChanged();
}

QAbstractItemModel* MyListingsLogic::listings() const {
  return m_model;
}

std::optional<QString> MyListingsLogic::signedInUid() const {
  if (m_dependencies.signedInUid) return m_dependencies.signedInUid();
  if (auto* service = ServiceRegistry::instance().tryFind<InvitationService>())
    return service->signedInUid();
  return std::nullopt;
}

std::optional<models::Person> MyListingsLogic::member() const {
  if (m_dependencies.member) return m_dependencies.member();
  if (auto* users = ServiceRegistry::instance().tryFind<UserService>()) return users->current();
  return std::nullopt;
}

InvitationService& MyListingsLogic::service() const {
  return m_dependencies.invitations ? *m_dependencies.invitations : InvitationService::to();
}

void MyListingsLogic::start() {
  if (m_started) return;
  m_started = true;
  m_uid = signedInUid();
  emit statusChanged();
  if (!m_uid) return;
  // The filter holds a copy of the kind, so a later setKind() would not change what this
  // subscription lists. After an error a further snapshot, if one comes, sets the tab back to
  // Ready and clears the error text.
  m_live = InvitationService::watchHosted(
      *m_uid, [kind = m_kind](const Activity& a) { return models::matches(kind, a); },
      [this](const QList<Activity>& listed) { onSnapshot(listed); },
      [this](const Error& error) {
        m_status = Failed;
        m_errorText = error.message();
        emit statusChanged();
      });
}

void MyListingsLogic::onSnapshot(const QList<Activity>& listed) {
  InvitationCardPalette::assignForList(listed);
  m_model->apply(listed);
  if (m_status != Ready) {
    m_status = Ready;
    m_errorText.clear();
    emit statusChanged();
  }
}

void MyListingsLogic::openCreateDialog() {
  spawn(OverlayService::instance().showFullScreen(
            {.source = appModuleUrl(QStringLiteral("pages/listings/ui/CreateListingDialog.qml")),
             .properties = {{QStringLiteral("logic"), QVariant::fromValue(this)}}}),
        QStringLiteral("openCreateListingDialog"));
}

void MyListingsLogic::requestCreate() {
  spawn(create(), QStringLiteral("createListing"));
}

QCoro::Task<bool> MyListingsLogic::create() {
  // The trimmed copy goes into the listing while the form keeps the text as typed. A name of
  // spaces alone is refused here, before any wait.
  const QString name = m_name.trimmed();
  if (name.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("invitationNameIsRequired")));
    co_return false;
  }
  const QString description = m_description.trimmed();
  // Lives until the coroutine ends, so it covers both waits and is released on each way out,
  // exceptions included.
  LoadingScope loading;
  const QPointer<MyListingsLogic> alive(this);
  try {
    // A member signed in at start-up is loaded only once that sign-in has run.
    if (auto* hints = ServiceRegistry::instance().tryFind<LaunchHintsService>()) {
      auto waiting = hints->awaitPendingStartupLoginIfAny();
      co_await std::move(waiting);
    }
    if (!alive) co_return false;
    // Asked only after the wait, since the start-up sign-in may just have loaded the record.
    // Without it there is no uid to write as host, so nothing is created.
    const auto me = member();
    if (!me) {
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("loading")));
      co_return false;
    }
    Activity a{.uid = me->uid,
               .name = name,
               .createdAt = DateTime::now(true),
               .age = me->age(),
               .gender = me->gender,
               .languages = me->languages};
    a.participants = {me->uid};
    if (!description.isEmpty()) a.description = description;
    a.icons = {models::iconTag(m_kind)};
    // A new listing starts closed to friends and strangers alike, so
    // DiscoverListingsLogic::shown() drops it until one of the two is turned on.
    a.allowGroupsFriendToSee = false;
    a.allowStrangersToSee = false;
    a.cardColor = InvitationCardPalette::pickForNew();
    a.listingKind = models::storedValue(m_kind);
    // Guests and details are written for a stay alone; any other kind leaves both fields at their
    // defaults. With 3 guests chosen, maxParticipants becomes 4.
    if (isStay()) {
      // The host counts as one of the participants.
      a.maxParticipants = m_guests + 1;
      a.listingDetails = m_details.toMap();
    }
    auto creating = service().create(a);
    const QString id = co_await std::move(creating);
    // The service has already answered with an id, so the result is true even when the tab is
    // gone; the form, the signal and the card are then left alone.
    if (!alive) co_return true;
    resetForm();
    emit created(id);
    setExpandedId(id);
    co_return true;
  } catch (const std::exception& e) {
    if (alive)
      OverlayService::instance().showToast(failureText(e), OverlayService::ToastKind::Error);
  }
  co_return false;
}

void MyListingsLogic::resetForm() {
  m_name.clear();
  m_description.clear();
  m_details = {};
  // Matches the field's initial value. The one signal comes after all four resets, so a reader of
  // the form never sees it half cleared.
  m_guests = StayDetails::kMinGuests;
  emit formChanged();
}

const QList<Activity>& MyListingsLogic::listedActivities() const {
  return m_model->activities();
}

void MyListingsLogic::toggleExpanded(const QString& activityId) {
  // An empty id stands for no open card: with A open, toggling A closes it, and toggling B opens B
  // in its place.
  setExpandedId(activityId == m_expandedId ? QString() : activityId);
}

void MyListingsLogic::setExpandedId(const QString& id) {
  if (id == m_expandedId) return;
  m_expandedId = id;
  emit expandedIdChanged();
}

void MyListingsLogic::setLastWrittenStartedAt(const std::optional<QString>& activityId,
                                              const std::optional<DateTime>& start) {
  if (!activityId) return;
  // No start removes the entry, so a listing without a recorded start is absent from the hash
  // rather than mapped to an empty time.
  if (!start) {
    m_lastWrittenStarts.remove(*activityId);
  } else {
    m_lastWrittenStarts.insert(*activityId, *start);
  }
}

SavedVenues* MyListingsLogic::savedVenues() const {
  InvitationCardsOwner* tab = registeredInvitationCardsOwner();
  return tab ? tab->savedVenues() : nullptr;
}

void MyListingsLogic::setName(const QString& name) {
  // The cut counts graphemes, so an emoji made of several code points is kept or dropped whole.
  // With a 20-character name held, adding a 21st at the end yields the same 20 and emits nothing.
  const QString kept = leadingGraphemes(name, kMaxNameLength);
  if (kept == m_name) return;
  m_name = kept;
  emit formChanged();
}

void MyListingsLogic::setDescription(const QString& description) {
  const QString kept = leadingGraphemes(description, kMaxDescriptionLength);
  if (kept == m_description) return;
  m_description = kept;
  emit formChanged();
}

QString MyListingsLogic::space() const {
  return valueName(m_details.space);
}

void MyListingsLogic::setSpace(const QString& space) {
  const auto found = valueNamed<models::StaySpace>(space);
  if (!found || *found == m_details.space) return;
  m_details.space = *found;
  emit formChanged();
}

QString MyListingsLogic::hostStatus() const {
  return valueName(m_details.status);
}

void MyListingsLogic::setHostStatus(const QString& status) {
  const auto found = valueNamed<models::StayHostStatus>(status);
  if (!found || *found == m_details.status) return;
  m_details.status = *found;
  emit formChanged();
}

void MyListingsLogic::setGuests(int guests) {
  // A number out of range is pulled to the nearest bound rather than refused, so a step past the
  // maximum while already there emits nothing.
  const int clamped = std::clamp(guests, StayDetails::kMinGuests, StayDetails::kMaxGuests);
  if (clamped == m_guests) return;
  m_guests = clamped;
  emit formChanged();
}

}  // namespace mrv
