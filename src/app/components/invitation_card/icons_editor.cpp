/*
 * Edits copies of an activity's icon tags and venue ids, and keeps a third list of saved venues
 * from which the chosen ones are picked. Taps and venue dialogs change the copies through
 * DescribeIconMatrix and emit changed(). confirm() writes tags and chosen venues in one update,
 * merges the saved list into the account, and then announces the change.
 */
#include "icons_editor.h"

#include <QPointer>

#include "app/components/invitation_card/invitation_cards_owner.h"
#include "app/components/invitation_card/saved_venues.h"
#include "app/components/venue_search/venue_search_logic.h"
#include "card_changes.h"
#include "describe_icon_matrix.h"
#include "engine/async.h"

namespace mrv {

// The three lists copy from m_record, not from the moved-out parameter; this relies on m_record
// being declared before them. Saved and chosen venues start out equal.
IconsEditor::IconsEditor(models::Activity record, QObject* parent)
    : QObject(parent),
      m_record(std::move(record)),
      m_tags(m_record.icons),
      m_saved(m_record.presenceIds),
      m_venues(m_record.presenceIds) {}

void IconsEditor::tapIcon(const QString& tag) {
  m_tags = DescribeIconMatrix::applyTap(m_tags, tag);
  emit changed();
}

void IconsEditor::removeTag(const QString& tag) {
  m_tags.removeAll(tag);
  emit changed();
}

void IconsEditor::tapVenue(const QString& id) {
  m_venues = DescribeIconMatrix::toggle(m_venues, id);
  emit changed();
}

void IconsEditor::requestForgetVenue(const QString& id) {
  spawn(forgetVenue(id), QStringLiteral("forgetVenue"));
}

QCoro::Task<> IconsEditor::forgetVenue(QString id, std::optional<bool> confirmed) {
  // The sheet can be closed and destroyed while the dialog is open, so the members are touched
  // only after this pointer is checked.
  const QPointer<IconsEditor> alive(this);
  if (!confirmed) {
    auto asking = card::confirmVenueRemoval(id);
    confirmed = co_await std::move(asking);
  }
  if (!alive || !*confirmed) co_return;
  DescribeIconMatrix::forgetVenue(m_saved, m_venues, id);
  emit changed();
}

void IconsEditor::requestAddVenue() {
  spawn(addVenue(), QStringLiteral("addVenue"));
}

QCoro::Task<> IconsEditor::addVenue() {
  const QPointer<IconsEditor> alive(this);
  auto searching = VenueSearchLogic::show();
  const auto venue = co_await std::move(searching);
  if (!alive || !venue) co_return;
  // An id that is empty or already saved changes neither list, so no signal goes out.
  if (DescribeIconMatrix::addFoundVenue(m_saved, m_venues, venue->id)) emit changed();
}

void IconsEditor::requestConfirm() {
  card::runSheetAction(
      this, confirm(), [this] { emit done(); }, QStringLiteral("_openIcons"));
}

QCoro::Task<bool> IconsEditor::confirm() {
  if (m_tags.isEmpty() || !m_record.id) co_return false;
  auto writing =
      models::activitiesRef().doc(*m_record.id).update({.icons = m_tags, .presenceIds = m_venues});
  co_await std::move(writing);
  const QPointer<IconsEditor> alive(this);
  if (InvitationCardsOwner* tab = registeredInvitationCardsOwner()) {
    // The saved list goes to the account, not the chosen one, so a venue that was found and then
    // deselected is still kept there.
    auto merging = tab->savedVenues()->mergeIntoAccount(m_saved);
    co_await std::move(merging);
  }
  // The activity is already written, so the result is true even when the editor is gone; only the
  // announcement is left out.
  if (!alive) co_return true;
  // The record takes the new values first, so announceChange() is given the activity as it was
  // just written.
  m_record.icons = m_tags;
  m_record.presenceIds = m_venues;
  auto telling =
      card::announceChange(m_record, QStringLiteral("Activity icons has been changed!"),
                           card::noticeFor(QStringLiteral("The icons of the activity ["),
                                           m_record.name, QStringLiteral("] has been changed!")));
  co_await std::move(telling);
  co_return true;
}

}  // namespace mrv
