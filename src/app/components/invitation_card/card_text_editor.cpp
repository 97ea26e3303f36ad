/*
 * Checks, shortens and stores one text of an activity, its name or its description, as fixed by
 * m_field at construction. requestSubmit runs submit() in the background and emits done() only
 * after a true, so a refused name leaves the sheet open with its error showing. A new name is
 * announced in the activity's rooms alone, while a new description also sends notices to
 * participants.
 */
#include "card_text_editor.h"

#include <QPointer>

#include "app/i18n/translator.h"
#include "app/utils/graphemes.h"
#include "card_changes.h"
#include "engine/async.h"

namespace mrv {

CardTextEditor::CardTextEditor(Field field, models::Activity record, QObject* parent)
    : QObject(parent), m_field(field), m_record(std::move(record)) {}

QString CardTextEditor::title() const {
  return mrv::tr(m_field == Field::name ? QStringLiteral("title") : QStringLiteral("description"));
}

QString CardTextEditor::text() const {
  return m_field == Field::name ? m_record.name : m_record.description.value_or(QString());
}

QString CardTextEditor::placeholder() const {
  return m_field == Field::name ? QString() : mrv::tr(QStringLiteral("detailsPrefill"));
}

int CardTextEditor::maxLength() const {
  return m_field == Field::name ? kNameMaxLength : kDescriptionMaxLength;
}

void CardTextEditor::requestSubmit(const QString& text) {
  // The callback may capture this, since runSheetAction calls it only while the editor still
  // exists.
  card::runSheetAction(
      this, submit(text), [this] { emit done(); },
      m_field == Field::name ? QStringLiteral("_openName") : QStringLiteral("_openDescription"));
}

QCoro::Task<bool> CardTextEditor::submit(QString text) {
  if (!m_record.id) co_return false;
  const auto ref = models::activitiesRef().doc(*m_record.id);
  if (m_field == Field::name) {
    // Trimming serves the check alone: a name of nothing but spaces is refused, while " Run" goes
    // on with its leading space.
    if (text.trimmed().isEmpty()) {
      m_error = mrv::tr(QStringLiteral("titleValidationRule"));
      emit errorChanged();
      co_return false;
    }
    // The limit counts graphemes, so an emoji built from several code units takes one place and is
    // not cut in half.
    text = leadingGraphemes(text, kNameMaxLength);
    m_record.name = text;
    auto writing = ref.update({.name = text});
    co_await std::move(writing);
    auto telling = card::announceChange(
        m_record, QStringLiteral("Activity name changed to ") + text, std::nullopt);
    co_await std::move(telling);
    co_return true;
  }
  text = leadingGraphemes(text, kDescriptionMaxLength);
  // The default is stored as ordinary text in the language in use at this moment, so it does not
  // follow a later change of language.
  m_record.description = text.isEmpty() ? mrv::tr(QStringLiteral("detailsPrefill")) : text;
  auto writing = ref.update({.description = m_record.description});
  co_await std::move(writing);
  auto telling =
      card::announceChange(m_record, QStringLiteral("Activity description has been changed!"),
                           card::noticeFor(QStringLiteral("Activity ["), m_record.name,
                                           QStringLiteral("] description has been changed!")));
  co_await std::move(telling);
  co_return true;
}

}  // namespace mrv
