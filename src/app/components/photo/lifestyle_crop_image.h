#pragma once

#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QQuickItem>

namespace mrv {

class LifestyleCropEditorState;

// The crop editor's viewer: draws the state's (filtered) image at the child's logical size through
// the state's transform. Panning changes only a transform node, never the image, so a frame costs
// one scaled draw of the visible part.
class LifestyleCropImage : public QQuickItem {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(
      LifestyleCropEditorState* cropState READ cropState WRITE setCropState NOTIFY cropStateChanged)

 public:
  explicit LifestyleCropImage(QQuickItem* parent = nullptr);

  LifestyleCropEditorState* cropState() const { return m_state; }
  void setCropState(LifestyleCropEditorState* state);

 signals:
  void cropStateChanged();

 protected:
  QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

 private:
  QPointer<LifestyleCropEditorState> m_state;
  bool m_imageChanged = true;
};

}  // namespace mrv
