/*
 * Keeps the state of the sheet that creates an invitation: the chosen icons and venues, the
 * carousel that shows them and the open tab. Each tap changes one of the two selections, and
 * rebuild() merges both into m_keys, the carousel's order, which m_indicator points into. A timer
 * moves the indicator on while there are at least two keys and nobody holds the carousel. create()
 * checks the name and the icons before it passes the selections to the tab logic, which has to be
 * set beforehand.
 */
#include "create_invitation_sheet_logic.h"

#include <QSet>

#include "app/components/describe_icon.h"
#include "app/components/overlay/overlay_service.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/pages/root/children/invitations/invitations_logic.h"
#include "card_changes.h"
#include "describe_icon_matrix.h"
#include "engine/async.h"
#include "platform/store/document_store.h"

namespace mrv {

namespace {

constexpr int kStorefrontGlyph = 0xEA12;

// The switch has no default, so a compiler can warn when a slot is added; the empty string after
// it covers a value outside the enum.
QString slotName(DescribeIconSlot slot) {
  switch (slot) {
    case DescribeIconSlot::main:
      return QStringLiteral("main");
    case DescribeIconSlot::secondary:
      return QStringLiteral("secondary");
    case DescribeIconSlot::place:
      return QStringLiteral("place");
  }
  return {};
}

}  // namespace

CreateInvitationSheetLogic::CreateInvitationSheetLogic(QObject* parent) : QObject(parent) {
  m_venueQuery =
      models::globalDocumentStore()
          ->collection(QStringLiteral("commercial_presences"))
          .snapshots(
              [this](const platform::store::QuerySnapshot& snapshot) {
                // Every result replaces the details as a whole, so a venue that has left the
                // collection does not keep its old ones.
                m_venueDetails.clear();
                for (const auto& doc : snapshot.docs()) {
                  QVariantMap details;
                  const auto& data = doc.data();
                  for (const char* key : {"display_name", "address", "public_bio", "logo_url"})
                    details.insert(QLatin1String(key), data.value(QLatin1String(key)).toString());
                  m_venueDetails.insert(doc.id(), details);
                }
                // The keys usually stay the same here, but rebuild() also emits playlistChanged,
                // which makes the carousel read the new names and pictures. A chosen venue stays
                // chosen even if the result no longer holds it.
                rebuild();
              },
              // Venues without details show their id until a result comes.
              [](const Error&) {});
}

CreateInvitationSheetLogic::~CreateInvitationSheetLogic() = default;

void CreateInvitationSheetLogic::setTabLogic(InvitationsLogic* tab) {
  if (tab == m_tab) return;
  m_tab = tab;
  emit tabLogicChanged();
}

void CreateInvitationSheetLogic::setTab(int tab) {
  // The tabs are 0 and 1; a request for 5 opens tab 1.
  tab = std::clamp(tab, 0, 1);
  if (tab == m_tab_index) return;
  m_tab_index = tab;
  emit tabChanged();
}

bool CreateInvitationSheetLogic::tapIcon(const QString& tag) {
  m_icons = DescribeIconMatrix::toggle(m_icons, tag);
  emit selectionChanged();
  rebuild();
  // Read back from the new list, so the answer is the state after the tap, whatever toggle made of
  // it.
  return m_icons.contains(tag);
}

bool CreateInvitationSheetLogic::tapVenue(const QString& id) {
  m_venues = DescribeIconMatrix::toggle(m_venues, id);
  emit selectionChanged();
  rebuild();
  return m_venues.contains(id);
}

// Keys that are still chosen keep their place and new ones go to the end, so the carousel does not
// reshuffle under the viewer. With keys A, V, icons A, B and venue V, the result is A, V, B rather
// than A, B, V.
void CreateInvitationSheetLogic::rebuild() {
  QSet<QString> chosen(m_icons.begin(), m_icons.end());
  for (const QString& id : m_venues) chosen.insert(id);
  m_keys.erase(std::remove_if(m_keys.begin(), m_keys.end(),
                              [&](const QString& key) { return !chosen.contains(key); }),
               m_keys.end());
  // Counted after the removals, so only an added key restarts the timer below. After a removal the
  // running timer carries on, and its callback checks the size itself.
  const qsizetype before = m_keys.size();
  for (const QString& key : m_icons + m_venues)
    if (!m_keys.contains(key)) m_keys.append(key);
  emit playlistChanged();
  // A removal can leave the indicator past the end: at index 2 with two keys left, it returns to
  // 0.
  if (m_indicator >= m_keys.size()) {
    m_indicator = 0;
    emit indicatorIndexChanged();
  }
  if (m_keys.size() != before) restartAutoAdvance();
}

void CreateInvitationSheetLogic::setIndicatorIndex(int index) {
  if (m_keys.isEmpty()) return;
  index = std::clamp(index, 0, static_cast<int>(m_keys.size()) - 1);
  if (index == m_indicator) return;
  m_indicator = index;
  emit indicatorIndexChanged();
}

void CreateInvitationSheetLogic::pickIndicator(int index) {
  if (m_keys.isEmpty()) return;
  // Set first, so that the key reported below belongs to the clamped index.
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
  // The old timer is cancelled before anything else, so two never run together, and a release or a
  // new key begins a full interval.
  m_autoAdvance.cancel();
  if (m_held || m_keys.size() < 2) return;
  m_autoAdvance = clock().periodic(kAutoAdvance, [this] {
    // The size is tested again because keys may have been removed since the timer started. The
    // remainder wraps round: with three keys, index 2 is followed by (2 + 1) % 3 = 0.
    if (!m_held && m_keys.size() > 1) pickIndicator((m_indicator + 1) % m_keys.size());
  });
}

QVariantMap CreateInvitationSheetLogic::itemFor(const QString& key) const {
  // The first chosen icon counts as the main one, and the slot of each icon is worked out against
  // it.
  const std::optional<QString> main =
      m_icons.isEmpty() ? std::nullopt : std::optional<QString>(m_icons.first());
  if (m_venues.contains(key)) {
    const QVariantMap venue = m_venueDetails.value(key);
    const QString name = venue.value(QStringLiteral("display_name")).toString().trimmed();
    // The subtitle falls back from the address to the public bio and then to a general label; each
    // is trimmed first, so one of only spaces counts as empty.
    QString subtitle = venue.value(QStringLiteral("address")).toString().trimmed();
    if (subtitle.isEmpty())
      subtitle = venue.value(QStringLiteral("public_bio")).toString().trimmed();
    if (subtitle.isEmpty()) subtitle = mrv::tr(QStringLiteral("venuesTab"));
    // The prefix keeps venue and scene entries apart in "key", while "identity" holds the bare id
    // that indexOf() looks for.
    return {{QStringLiteral("key"), QStringLiteral("venue-") + key},
            {QStringLiteral("identity"), key},
            {QStringLiteral("title"), name.isEmpty() ? key : name},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("glyph"), kStorefrontGlyph},
            {QStringLiteral("image"), venue.value(QStringLiteral("logo_url")).toString().trimmed()},
            {QStringLiteral("venueId"), key},
            {QStringLiteral("slot"), slotName(DescribeIconSlot::place)}};
  }
  // Filled from the tag alone at first, so a tag without a scene in the table still gives a
  // complete item; the loop below replaces title, subtitle and glyph when it finds one.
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
  }
  return item;
}

QVariantList CreateInvitationSheetLogic::playlist() const {
  QVariantList items;
  for (const QString& key : m_keys) items.append(itemFor(key));
  return items;
}

// Expects the bare identity, not the prefixed key, and gives -1 when it is not in the carousel.
int CreateInvitationSheetLogic::indexOf(const QString& identity) const {
  return static_cast<int>(m_keys.indexOf(identity));
}

// Small moves add up until they pass the swipe distance: a negative sum opens tab 1, a positive
// one tab 0. The sum restarts at 0 after a switch, so the same drag has to cover the full distance
// again to switch back.
void CreateInvitationSheetLogic::matrixDragMoved(double dx) {
  m_drag += dx;
  if (m_drag <= -kSwipeDistance && m_tab_index != 1) {
    setTab(1);
    m_drag = 0;
  } else if (m_drag >= kSwipeDistance && m_tab_index != 0) {
    setTab(0);
    m_drag = 0;
  }
}

// A quick fling switches even if the distance was too short. When the drag has already opened that
// tab, the index test keeps the fling from doing it twice, and clearing the sum lets the next drag
// start from nothing.
void CreateInvitationSheetLogic::matrixDragEnded(double velocity) {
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
  // Signalled only on a change, and this also covers clearing: once a name is given, the empty
  // text replaces the earlier error.
  if (error != m_nameError) {
    m_nameError = error;
    emit nameErrorChanged();
  }
  if (!error.isEmpty()) co_return false;
  if (m_icons.isEmpty()) {
    OverlayService::instance().showToast(mrv::tr(QStringLiteral("mainIconIsRequired")));
    co_return false;
  }
  // createInvitation() takes no arguments, so both selections must be in the tab logic before it
  // is called.
  m_tab->setSelectedIcons(m_icons);
  m_tab->setActiveVenueIds(m_venues);
  auto creating = m_tab->createInvitation();
  co_return co_await std::move(creating);
}

// Closes the sheet even when no tab logic is set; with one, its icon selection is cleared first.
void CreateInvitationSheetLogic::cancel() {
  if (m_tab) m_tab->clearDescribeIconSelected();
  emit done();
}

}  // namespace mrv
