#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>

namespace mrv {

// The send preview's photos: which are still there, which one shows large, and the title that
// counts them. Removing the last one empties it (the preview then closes without sending).
class ImageSendPreviewState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QStringList paths READ paths WRITE setPaths NOTIFY changed)
  Q_PROPERTY(int selectedIndex READ selectedIndex WRITE select NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)

 public:
  using QObject::QObject;

  QStringList paths() const { return m_paths; }
  void setPaths(const QStringList& paths);
  int selectedIndex() const { return m_selected; }
  void select(int index);
  QString title() const;

  // Removes the photo at `index`; the selection stays where it was unless it now lies past the
  // end, when the last photo is selected.
  Q_INVOKABLE void removeAt(int index);

 signals:
  void changed();

 private:
  QStringList m_paths;
  int m_selected = 0;
};

}  // namespace mrv
