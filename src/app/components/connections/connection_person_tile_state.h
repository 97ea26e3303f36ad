#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <memory>

namespace mrv {

// One member row of the connection lists: which status it shows instead of the Follow button,
// and the follow itself. `isFriend` and `isFollowing` are the viewer's relationships as the list
// last read them; a follow made in this row shows at once, before the list reads them again.
class ConnectionPersonTileState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY changed)
  Q_PROPERTY(bool isFriend READ isFriend WRITE setIsFriend NOTIFY changed)
  Q_PROPERTY(bool isFollowing READ isFollowing WRITE setIsFollowing NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  // The key of the status label, or "" for the Follow button.
  Q_PROPERTY(QString statusKey READ statusKey NOTIFY changed)

 public:
  using QObject::QObject;
  ~ConnectionPersonTileState() override;

  QString uid() const { return m_uid; }
  void setUid(const QString& uid);
  bool isFriend() const { return m_isFriend; }
  void setIsFriend(bool value);
  bool isFollowing() const { return m_isFollowing; }
  void setIsFollowing(bool value);
  bool busy() const { return m_busy; }
  QString statusKey() const;

  // A visitor without an account is asked to sign in; a member follows, once at a time.
  Q_INVOKABLE void follow();
  // Opens the member's profile.
  Q_INVOKABLE void open() const;

 signals:
  void changed();
  // After a follow made here: the list reads the viewer's relationships again.
  void followed();

 private:
  QString m_uid;
  bool m_isFriend = false;
  bool m_isFollowing = false;
  bool m_busy = false;
  bool m_followedHere = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
