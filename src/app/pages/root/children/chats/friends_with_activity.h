#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <memory>

#include "engine/subscription.h"

namespace mrv::platform::store {
class DocumentStore;
class QuerySnapshot;
}  // namespace mrv::platform::store

namespace mrv {

// People linked to the member (friends and follow edges either way) who host scheduled
// activities the member may see, newest activity first: `unviewed` those with an activity the
// member has not opened yet, `viewed` those whose every such activity the member has opened.
// Everything follows live queries: the member's edges, own member document, the activities its
// friends share with every friend, and the listed people's member documents.
class FriendsWithActivity : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("owned by ChatLogic")
  Q_PROPERTY(QVariantList unviewed READ unviewed NOTIFY changed)
  Q_PROPERTY(QVariantList viewed READ viewed NOTIFY changed)

 public:
  // The most uids one membership filter may hold.
  static constexpr int kInLimit = 30;

  // One scheduled activity as the strips weigh it.
  struct Activity {
    QString id;
    QString host;
    qint64 createdMicros = 0;
  };
  // The hosts to show, newest activity first, without repeats: the unviewed strip, then the
  // viewed one (only people with nothing left unviewed).
  static QStringList unviewedHosts(const QList<Activity>& activities, const QStringList& linked,
                                   const QStringList& viewed);
  static QStringList viewedHosts(const QList<Activity>& activities, const QStringList& linked,
                                 const QStringList& viewed);

  explicit FriendsWithActivity(QObject* parent = nullptr);
  ~FriendsWithActivity() override;

  void start(std::shared_ptr<platform::store::DocumentStore> store, QString uid);
  void stop();

  QVariantList unviewed() const { return m_unviewedPeople; }
  QVariantList viewed() const { return m_viewedPeople; }

 signals:
  void changed();

 private:
  void listenActivities();
  void recompute();
  void listenPeople();
  void split();
  void clear();

  std::shared_ptr<platform::store::DocumentStore> m_store;
  QString m_uid;
  QStringList m_hosts;  // the friends whose activities are asked for
  QStringList m_linked;
  QStringList m_viewedIds;
  bool m_meDenied = false;  // the member's own document was refused
  QList<Activity> m_activities;
  QStringList m_shownUids;
  QStringList m_unviewedUids;
  QStringList m_viewedUids;
  QHash<QString, QVariantMap> m_peopleById;  // the listed people as last read
  QVariantList m_unviewedPeople;
  QVariantList m_viewedPeople;
  Subscription m_edges;
  Subscription m_me;
  Subscription m_activityQuery;
  Subscription m_people;
};

}  // namespace mrv
