#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <QVariant>
#include <memory>

namespace mrv {

// The three counters of a profile (friends, followers, places). Each is null until its read has
// answered for the current uid; answers for an earlier uid, or after the element is gone, are
// dropped. A failed read leaves its counter null.
class ProfileConnectionStatsState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString uid READ uid WRITE setUid NOTIFY uidChanged)
  Q_PROPERTY(QVariant friends READ friends NOTIFY countsChanged)
  Q_PROPERTY(QVariant followers READ followers NOTIFY countsChanged)
  Q_PROPERTY(QVariant places READ places NOTIFY countsChanged)

 public:
  using QObject::QObject;
  ~ProfileConnectionStatsState() override;

  QString uid() const { return m_uid; }
  void setUid(const QString& uid);
  QVariant friends() const { return m_friends; }
  QVariant followers() const { return m_followers; }
  QVariant places() const { return m_places; }

  // Opens the connections page of the profile at the tab of a counter (0 friends, 1 followers,
  // 2 places).
  Q_INVOKABLE void open(int tab) const;
  // Reads the counts afresh, as when the uid changes.
  Q_INVOKABLE void reload();

 signals:
  void uidChanged();
  void countsChanged();

 private:
  QString m_uid;
  QVariant m_friends;
  QVariant m_followers;
  QVariant m_places;
  // Bumped by every reload: an answer applies only while it still holds the value it began with.
  std::shared_ptr<quint64> m_generation = std::make_shared<quint64>(0);
};

}  // namespace mrv
