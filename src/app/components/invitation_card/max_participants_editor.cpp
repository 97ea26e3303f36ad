/*
 * Turns the stepper's reports into one update of the activity's maximum and visibility, ignoring
 * values out of range or unchanged.
 */
#include "max_participants_editor.h"

#include "engine/async.h"

namespace mrv {

// initialValue() reads m_record, so m_record must stay declared before m_shown.
MaxParticipantsEditor::MaxParticipantsEditor(models::Activity record, QObject* parent)
    : QObject(parent), m_record(std::move(record)), m_shown(initialValue()) {}

int MaxParticipantsEditor::initialValue() const {
  return static_cast<int>(m_record.maxParticipants.value_or(kDefault));
}

int MaxParticipantsEditor::lowest() const {
  return static_cast<int>(m_record.participants.size());
}

void MaxParticipantsEditor::report(int value) {
  if (!m_record.id || value < lowest() || value > kHighest) return;
  // The stepper reports where it starts: that is what the host saw, not a choice.
  if (value == m_shown) return;
  m_shown = value;
  // With 5 participants, a maximum of 5 gives full = true and 6 gives false.
  const bool full = m_record.participants.size() >= value;
  spawn(models::activitiesRef()
            .doc(*m_record.id)
            .update({.maxParticipants = value, .invisible = full}),
        QStringLiteral("_openParticipant"));
}

}  // namespace mrv
