#include "icons_editor.h"

#include <QPointer>

#include "card_changes.h"
#include "describe_icon_matrix.h"
#include "engine/async.h"

namespace mrv {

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

void IconsEditor::requestConfirm() {
  card::runSheetAction(
      this, confirm(), [this] { emit done(); }, QStringLiteral("_openIcons"));
}

QCoro::Task<bool> IconsEditor::confirm() {
  if (m_tags.isEmpty() || !m_record.id) co_return false;
  auto writing =
      models::activitiesRef().doc(*m_record.id).update({.icons = m_tags, .presenceIds = m_venues});
  co_await std::move(writing);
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
