#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <memory>

namespace mrv {

// The venue follow chip: whether the signed-in member follows the venue, as the followed-venue
// list says (so a follow made on another screen shows here too), and the toggle, once at a time.
class PresenceFollowActionChipState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString presenceId READ presenceId WRITE setPresenceId NOTIFY changed)
  Q_PROPERTY(bool following READ following NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  explicit PresenceFollowActionChipState(QObject* parent = nullptr);
  ~PresenceFollowActionChipState() override;

  QString presenceId() const { return m_presenceId; }
  void setPresenceId(const QString& id);
  bool following() const;
  bool busy() const { return m_busy; }

  Q_INVOKABLE void toggle();

 signals:
  void changed();
  // After a toggle, with the following state it left.
  void toggled(bool following);

 private:
  QString m_presenceId;
  bool m_busy = false;
  QMetaObject::Connection m_listWatch;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
