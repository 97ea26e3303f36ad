/*
 * Holds a list of photo paths and a selected index, which stays inside the list, or at 0 when the
 * list is empty.
 */
#include "image_send_preview_state.h"

#include "app/i18n/translator.h"

namespace mrv {

void ImageSendPreviewState::setPaths(const QStringList& paths) {
  m_paths = paths;
  m_selected = 0;
  emit changed();
}

void ImageSendPreviewState::select(int index) {
  if (index < 0 || index >= m_paths.size() || index == m_selected) return;
  m_selected = index;
  emit changed();
}

QString ImageSendPreviewState::title() const {
  if (m_paths.size() <= 1) return mrv::tr(QStringLiteral("send"));
  return trParams(QStringLiteral("albumPhotoCount"),
                  {{QStringLiteral("count"), QString::number(m_paths.size())}});
}

void ImageSendPreviewState::removeAt(int index) {
  if (index < 0 || index >= m_paths.size()) return;
  m_paths.removeAt(index);
  // With three photos and index 2 selected, removing any one leaves two, so the selection moves to
  // 1.
  if (!m_paths.isEmpty() && m_selected >= m_paths.size())
    m_selected = static_cast<int>(m_paths.size()) - 1;
  emit changed();
}

}  // namespace mrv
