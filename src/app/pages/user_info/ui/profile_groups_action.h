#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>

#include "engine/subscription.h"

namespace mrv {

// The groups button of another member's profile: while the viewer and the member share an edge
// (a friendship, or a follow either way) it opens the viewer's friend groups for that member.
// It follows the viewer's edges live, so a connect or a removal made anywhere shows at once.
class ProfileGroupsAction : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString memberUid READ memberUid WRITE setMemberUid NOTIFY memberUidChanged)
  Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

 public:
  explicit ProfileGroupsAction(QObject* parent = nullptr);

  const QString& memberUid() const { return m_memberUid; }
  void setMemberUid(const QString& uid);
  bool shown() const { return m_shown; }

  Q_INVOKABLE void open();

 signals:
  void memberUidChanged();
  void shownChanged();

 private:
  void setShown(bool shown);

  QString m_memberUid;
  QString m_viewerUid;
  bool m_shown = false;
  Subscription m_edges;
};

}  // namespace mrv
