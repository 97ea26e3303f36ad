/*
 * Holds the photo area's view state and signals real changes only: each mutator compares first, so
 * a repeated call emits nothing.
 */
#include "app/pages/edit_profile/edit_profile_state.h"

namespace mrv {

bool EditProfileState::isLoading(int schemeIndex, int slot) const {
  // Album and slot must both match: slot 2 loading in album 0 leaves slot 2 of album 1 idle.
  return m_loading.contains(LoadingPhotoSlot{schemeIndex, slot});
}

void EditProfileState::addLoading(LoadingPhotoSlot slot) {
  if (m_loading.contains(slot)) return;
  m_loading.append(slot);
  emit loadingPhotoSlotsChanged();
}

void EditProfileState::removeLoading(LoadingPhotoSlot slot) {
  if (m_loading.removeAll(slot) > 0) emit loadingPhotoSlotsChanged();
}

}  // namespace mrv

namespace mrv {

void EditProfileState::setCurrentSchemeIndex(int index) {
  if (index == m_currentSchemeIndex) return;
  m_currentSchemeIndex = index;
  emit currentSchemeIndexChanged();
}

void EditProfileState::setPhotoJiggleMode(bool on) {
  if (on == m_photoJiggleMode) return;
  m_photoJiggleMode = on;
  emit photoJiggleModeChanged();
}

}  // namespace mrv
