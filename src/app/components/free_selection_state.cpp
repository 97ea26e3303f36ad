/*
 * Keeps the selection of a multi-select sheet and runs its confirm step. Rows are computed from
 * the selection and the suggestions on each read, so an edit can move them and an index is valid
 * only until the next change. Confirming passes the selection to an asynchronous handler and asks
 * the sheet to close once that succeeds.
 */
#include "app/components/free_selection_state.h"

#include <QPointer>

#include "engine/async.h"

namespace mrv {

FreeSelectionState::FreeSelectionState(QObject* parent) : QObject(parent) {}
FreeSelectionState::~FreeSelectionState() = default;

void FreeSelectionState::setSuggestions(const QStringList& suggestions) {
  m_suggestions = suggestions;
  emit changed();
}

void FreeSelectionState::setInitialSelection(const QStringList& selection) {
  m_selection = selection;
  emit changed();
}

void FreeSelectionState::setShownNames(const QVariantMap& names) {
  m_shownNames = names;
  emit changed();
}

void FreeSelectionState::setCustomEntries(bool on) {
  m_customEntries = on;
  emit changed();
}

QStringList FreeSelectionState::options() const {
  // Selection [b, x] with suggestions [a, b] gives the rows [b, x, a].
  QStringList rows = m_selection;
  for (const QString& suggestion : m_suggestions) {
    if (!m_selection.contains(suggestion)) rows.append(suggestion);
  }
  return rows;
}

void FreeSelectionState::toggleSelection(int index, bool ticked) {
  const QStringList rows = options();
  if (index < 0 || index >= rows.size()) return;
  const QString item = rows[index];
  if (ticked) {
    m_selection.append(item);
  } else {
    // Removes one copy only, so an entry held twice stays selected. An unticked entry that is no
    // suggestion loses its row altogether.
    m_selection.removeOne(item);
  }
  emit changed();
}

void FreeSelectionState::addCustomItem(const QString& text) {
  const QString item = text.trimmed();
  if (item.isEmpty() || options().contains(item)) return;
  m_selection.append(item);
  emit changed();
}

void FreeSelectionState::confirm() {
  // The flag is set as soon as the coroutine starts, before its first wait, so a second press is
  // ignored.
  if (m_confirming) return;
  if (!m_onConfirm) {
    emit closeRequested();
    return;
  }
  spawn(runConfirm(), QStringLiteral("FreeSelectionState.confirm"));
}

QCoro::Task<> FreeSelectionState::runConfirm() {
  const QPointer<FreeSelectionState> self(this);
  m_confirming = true;
  emit confirmingChanged();
  std::exception_ptr failure;
  try {
    auto confirming = m_onConfirm(m_selection);
    co_await std::move(confirming);
  } catch (...) {
    // The exception is held back so that the confirming flag is cleared after success and failure
    // alike.
    failure = std::current_exception();
  }
  if (!self) co_return;
  m_confirming = false;
  emit confirmingChanged();
  // A failed write leaves the sheet open with its selection; the error goes on to the sink.
  if (failure) std::rethrow_exception(failure);
  emit closeRequested();
}

}  // namespace mrv
