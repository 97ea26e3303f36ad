/*
 * Keeps the chosen icons and venues as two lists and merges them into one ordered key list, which
 * feeds the carousel, its indicator strip and the auto-advance timer. A tap, a venue found in the
 * search or a removal edits the lists first, then announces the selection and calls rebuild, which
 * brings the keys, the current index and the timer into line. The saved venues belong to the tab's
 * controller: followSaved copies them here, and edits go back through setLists. Creating checks
 * the name and icons, hands the choices to that controller and awaits its result.
 */
#include "create_invitation_sheet_logic.h"

#include <QSet>
#include <cmath>

#include "app/components/describe_icon.h"
#include "app/components/invitation_card/card_changes.h"
#include "app/components/invitation_card/describe_icon_matrix.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"

namespace mrv {

namespace {

constexpr int kStorefrontGlyph = 0xEA12;

QString slotName(DescribeIconSlot slot) {
  switch (slot) {
    case DescribeIconSlot::main:
      return QStringLiteral("main");
    case DescribeIconSlot::secondary:
      return QStringLiteral("secondary");
    case DescribeIconSlot::place:
      return QStringLiteral("place");
  }
  // A value not listed above gives an empty name.
  return {};
}

}  // namespace

CreateInvitationSheetLogic::CreateInvitationSheetLogic(QObject* parent) : QObject(parent) {
  // Venue details can arrive after a venue was chosen. The keys are then unchanged, but rebuild
  // still announces the playlist, so its items are read again with the real names and images.
  connect(&m_venueDetails, &VenueDetails::changed, this, &CreateInvitationSheetLogic::rebuild);
}

CreateInvitationSheetLogic::~CreateInvitationSheetLogic() = default;

// The old controller's saved list is disconnected before the pointer changes, or two lists would
// drive this sheet. A null tab is allowed: followSaved then empties the saved venues.
void CreateInvitationSheetLogic::setTabLogic(InvitationsLogic* tab) {
  if (tab == m_tab) return;
  if (m_tab) disconnect(m_tab->savedVenues(), nullptr, this, nullptr);
  m_tab = tab;
  if (m_tab) {
    connect(m_tab->savedVenues(), &SavedVenues::changed, this,
            &CreateInvitationSheetLogic::followSaved);
  }
  followSaved();
  emit tabLogicChanged();
}

void CreateInvitationSheetLogic::followSaved() {
  const QStringList saved = m_tab ? m_tab->savedVenues()->savedIds() : QStringList();
  if (saved == m_saved) return;
  m_saved = saved;
  emit selectionChanged();
  // Only the member's saved venues are shown, so only they are read.
  m_venueDetails.follow(m_saved);
}

void CreateInvitationSheetLogic::saveSavedList() {
  if (m_tab) m_tab->savedVenues()->schedulePersist();
}

void CreateInvitationSheetLogic::setTab(int tab) {
  tab = std::clamp(tab, 0, 1);
  // Read before the reset, because a thumb let go over the tab it came from must still be
  // announced. The tab stays the same there, yet thumbDragLeft goes back to -1.
  const bool dragged = m_thumbLeft.has_value();
  m_thumbLeft.reset();
  if (tab != m_tab_index) {
    m_tab_index = tab;
    emit tabChanged();
  } else if (!dragged) {
    return;
  }
  emit thumbChanged();
}

int CreateInvitationSheetLogic::nearestTab(double left, double half) {
  if (half <= 0) return 0;
  // With halves 100 wide, a left edge of 53 gives (53 - 3) / 100 + 0.5 = 1, the second tab; 52
  // gives 0.99, which is floored to 0.
  return std::clamp(static_cast<int>(std::floor((left - kThumbInset) / half + 0.5)), 0, 1);
}

int CreateInvitationSheetLogic::shownTab() const {
  return m_thumbLeft ? nearestTab(*m_thumbLeft, m_thumbHalf) : m_tab_index;
}

void CreateInvitationSheetLogic::dragThumb(double pointerX, double width) {
  const double half = width / 2;
  const double thumb = half - 2 * kThumbInset;
  // Centres the thumb under the pointer and keeps it inside the switch. For a width of 200 the
  // half is 100 and the thumb 94 wide, so a pointer at 100 puts the left edge at 53, within the
  // limits 3 and 103.
  const double left = std::clamp(pointerX - thumb / 2, kThumbInset, half + kThumbInset);
  if (m_thumbLeft == left && m_thumbHalf == half) return;
  m_thumbLeft = left;
  m_thumbHalf = half;
  emit thumbChanged();
}

void CreateInvitationSheetLogic::endThumbDrag() {
  if (!m_thumbLeft) return;
  // shownTab is worked out from the thumb's position before setTab clears it. A second call finds
  // no thumb and does nothing.
  setTab(shownTab());
}

bool CreateInvitationSheetLogic::tapIcon(const QString& tag) {
  m_icons = DescribeIconMatrix::toggle(m_icons, tag);
  emit selectionChanged();
  rebuild();
  return m_icons.contains(tag);
}

bool CreateInvitationSheetLogic::tapVenue(const QString& id) {
  m_venues = DescribeIconMatrix::toggle(m_venues, id);
  emit selectionChanged();
  saveSavedList();
  rebuild();
  return m_venues.contains(id);
}

void CreateInvitationSheetLogic::requestAddVenue() {
  spawn(addVenue(), QStringLiteral("addVenue"));
}

QCoro::Task<> CreateInvitationSheetLogic::addVenue() {
  // The sheet may be destroyed while the search is open, so no member is touched after the wait
  // until this pointer has been checked. The tab is checked again for the same reason.
  const QPointer<CreateInvitationSheetLogic> alive(this);
  auto searching = VenueSearchLogic::show();
  const auto venue = co_await std::move(searching);
  if (!alive || !venue || !m_tab) co_return;
  SavedVenues& saved = *m_tab->savedVenues();
  // A copy is edited, so the saved list changes only through setLists below; the chosen venues are
  // passed as the member itself.
  QStringList savedIds = saved.savedIds();
  if (!DescribeIconMatrix::addFoundVenue(savedIds, m_venues, venue->id)) co_return;
  saved.setLists(savedIds, saved.activeIds());
  emit selectionChanged();
  saveSavedList();
  rebuild();
  emit venueAdded(venue->id);
}

void CreateInvitationSheetLogic::requestRemoveSavedVenue(const QString& id) {
  spawn(removeSavedVenue(id), QStringLiteral("removeSavedVenue"));
}

// The id is taken by value, since the coroutine can outlive the caller's string while the dialog
// is open.
QCoro::Task<> CreateInvitationSheetLogic::removeSavedVenue(QString id,
                                                           std::optional<bool> confirmed) {
  const QPointer<CreateInvitationSheetLogic> alive(this);
  if (!confirmed) {
    auto asking = card::confirmVenueRemoval(id);
    confirmed = co_await std::move(asking);
  }
  if (!alive || !*confirmed || !m_tab) co_return;
  SavedVenues& saved = *m_tab->savedVenues();
  QStringList kept = saved.savedIds();
  DescribeIconMatrix::forgetVenue(kept, m_venues, id);
  saved.setLists(kept, saved.activeIds());
  emit selectionChanged();
  saveSavedList();
  rebuild();
}

// Keeps the order of first choice: keys no longer chosen drop out, the rest stay in place and new
// ones go to the end. Keys [a, v] with icons [a, b] and venue v become [a, v, b]. An item taken
// off and chosen again therefore moves to the end.
void CreateInvitationSheetLogic::rebuild() {
  QSet<QString> chosen(m_icons.begin(), m_icons.end());
  for (const QString& id : m_venues) chosen.insert(id);
  m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                              [&](const QString& key) { return !chosen.contains(key); }),
               m_keys.end());
  // Counted after the removals, so an added key restarts the full wait. After a removal the
  // running timer goes on, and its callback checks the count itself.
  const qsizetype before = m_keys.size();
  for (const QString& key : m_icons + m_venues)
    if (!m_keys.contains(key)) m_keys.append(key);
  emit playlistChanged();
  // The index must stay within the keys, as pickIndicator reads the key at it. With no keys left
  // it rests at 0.
  if (m_indicator >= m_keys.size()) {
    m_indicator = 0;
    emit indicatorIndexChanged();
  }
  if (m_keys.size() != before) restartAutoAdvance();
}

void CreateInvitationSheetLogic::setIndicatorIndex(int index) {
  setIndicatorIndex(index, m_scrubbing);
}

void CreateInvitationSheetLogic::setIndicatorIndex(int index, bool scrubbing) {
  // Without items the upper bound below would be -1, under the lower bound, which std::clamp does
  // not allow.
  if (m_keys.isEmpty()) return;
  index = std::clamp(index, 0, static_cast<int>(m_keys.size()) - 1);
  if (scrubbing != m_scrubbing) {
    m_scrubbing = scrubbing;
    emit indicatorScrubbingChanged();
  }
  if (index == m_indicator) return;
  m_indicator = index;
  emit indicatorIndexChanged();
}

void CreateInvitationSheetLogic::setReduceMotion(bool reduce) {
  if (reduce == m_reduceMotion) return;
  m_reduceMotion = reduce;
  emit reduceMotionChanged();
  restartAutoAdvance();
}

void CreateInvitationSheetLogic::pickIndicator(int index) {
  if (m_keys.isEmpty()) return;
  setIndicatorIndex(index);
  // Reported even when it was current: the carousel may have been scrolled away from it.
  emit showRequested(m_keys.at(m_indicator));
}

void CreateInvitationSheetLogic::setHeld(bool held) {
  if (held == m_held) return;
  m_held = held;
  restartAutoAdvance();
}

void CreateInvitationSheetLogic::restartAutoAdvance() {
  m_autoAdvance.cancel();
  if (m_held || m_reduceMotion || m_keys.size() < 2) return;
  m_autoAdvance = clock().periodic(kAutoAdvance, [this] {
    // Wraps round: with three items, index 2 gives (2 + 1) % 3 = 0. Going through pickIndicator
    // moves the carousel as well as the strip.
    if (!m_held && m_keys.size() > 1) pickIndicator((m_indicator + 1) % m_keys.size());
  });
}

QVariantMap CreateInvitationSheetLogic::itemFor(const QString& key) const {
  // The first chosen icon is the main one; the slot of every other icon is worked out relative to
  // it.
  const std::optional<QString> main =
      m_icons.isEmpty() ? std::nullopt : std::optional<QString>(m_icons.first());
  if (m_venues.contains(key)) {
    const models::Venue* found = m_venueDetails.find(key);
    // Until the details are found an empty venue stands in: the title is then the id, and the
    // subtitle falls from address to bio to the general venues label.
    const models::Venue venue = found ? *found : models::Venue{};
    const QString name = venue.displayName.trimmed();
    QString subtitle = venue.address.trimmed();
    if (subtitle.isEmpty()) subtitle = venue.publicBio.trimmed();
    if (subtitle.isEmpty()) subtitle = mrv::tr(QStringLiteral("venuesTab"));
    const QString image =
        venue.galleryUrls.isEmpty() ? venue.displayLogoUrl() : venue.galleryUrls.first();
    return {{QStringLiteral("key"), QStringLiteral("venue-") + key},
            {QStringLiteral("identity"), key},
            {QStringLiteral("title"), name.isEmpty() ? key : name},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("glyph"), kStorefrontGlyph},
            {QStringLiteral("image"), models::Venue::normalizeMediaUrl(image)},
            {QStringLiteral("venueId"), key},
            {QStringLiteral("slot"), slotName(DescribeIconSlot::place)}};
  }
  // These values serve a tag that has no scene in the catalogue; a matching scene below overwrites
  // title, subtitle, glyph and image.
  QVariantMap item{{QStringLiteral("key"), QStringLiteral("scene-") + key},
                   {QStringLiteral("identity"), key},
                   {QStringLiteral("title"), key},
                   {QStringLiteral("subtitle"), key},
                   {QStringLiteral("glyph"), iconDataForTag(key)},
                   {QStringLiteral("image"), QString()},
                   {QStringLiteral("venueId"), QString()},
                   {QStringLiteral("slot"), slotName(describeIconSlotFor(key, main))}};
  for (const DescribeIconScene& scene : kDescribeIconScenes()) {
    if (scene.tag != key) continue;
    item.insert(QStringLiteral("title"), scene.label);
    item.insert(QStringLiteral("subtitle"), scene.examples.join(QStringLiteral(" · ")));
    item.insert(QStringLiteral("glyph"), scene.glyph);
    item.insert(QStringLiteral("image"), scene.image);
  }
  return item;
}

QVariantList CreateInvitationSheetLogic::playlist() const {
  QVariantList items;
  for (const QString& key : m_keys) items.append(itemFor(key));
  return items;
}

// Expects the plain identity, not the item's "key" with its "venue-" or "scene-" prefix.
int CreateInvitationSheetLogic::indexOf(const QString& identity) const {
  return static_cast<int>(m_keys.indexOf(identity));
}

void CreateInvitationSheetLogic::matrixDragMoved(double dx) {
  // Moves add up until they reach 36: two of -20 make -40 and switch to tab 1, and the sum starts
  // again. Moving on in the same direction still counts, so another -50 needs +86 to switch back.
  m_drag += dx;
  if (m_drag <= -kSwipeDistance && m_tab_index != 1) {
    setTab(1);
    m_drag = 0;
  } else if (m_drag >= kSwipeDistance && m_tab_index != 0) {
    setTab(0);
    m_drag = 0;
  }
}

void CreateInvitationSheetLogic::matrixDragEnded(double velocity) {
  // A quick swipe shorter than the drag distance still switches. If the drag has already switched,
  // the tab check keeps the fling from announcing it again.
  if (velocity < -kFlingVelocity && m_tab_index != 1) setTab(1);
  if (velocity > kFlingVelocity && m_tab_index != 0) setTab(0);
  m_drag = 0;
}

void CreateInvitationSheetLogic::requestCreate() {
  card::runSheetAction(
      this, create(), [this] { emit done(); }, QStringLiteral("createInvitation"));
}

QCoro::Task<bool> CreateInvitationSheetLogic::create() {
  if (!m_tab) co_return false;
  const QString error = m_tab->name().trimmed().isEmpty()
                            ? mrv::tr(QStringLiteral("invitationNameIsRequired"))
                            : QString();
  // Also clears an earlier message once the name is valid, before creating starts. A name of
  // spaces only counts as empty.
  if (error != m_nameError) {
    m_nameError = error;
    emit nameErrorChanged();
  }
  if (!error.isEmpty()) co_return false;
  if (m_icons.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("mainIconIsRequired")));
    co_return false;
  }
  // createInvitation takes no arguments, so the choices must be in the tab's controller before it
  // is called. Venues may be empty; icons may not.
  m_tab->setSelectedIcons(m_icons);
  m_tab->setActiveVenueIds(m_venues);
  auto creating = m_tab->createInvitation();
  // Nothing of this object is read after the wait, unlike in addVenue.
  co_return co_await std::move(creating);
}

void CreateInvitationSheetLogic::cancel() {
  if (m_tab) m_tab->clearDescribeIconSelected();
  emit done();
}

}  // namespace mrv
