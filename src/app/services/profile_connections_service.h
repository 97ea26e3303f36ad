#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "app/models/person.h"

namespace mrv {

// A profile's friends and followers as the graph holds them (or as the public lists give them).
struct ProfileConnectionSnapshot {
  QString profileUid;
  QStringList friendUids;
  QStringList followerUids;

  qsizetype friendCount() const { return friendUids.size(); }
  qsizetype followerCount() const { return followerUids.size(); }
};

struct ConnectionCounts {
  qint64 followers = 0;
  qint64 friends = 0;
  friend bool operator==(const ConnectionCounts&, const ConnectionCounts&) = default;
};

// Whom the signed-in viewer is friends with and follows; empty for a signed-out viewer and after
// a failed read.
struct ViewerRelationshipMap {
  QSet<QString> friendUids;
  QSet<QString> followingUids;

  bool isFriend(const QString& uid) const { return friendUids.contains(uid); }
  bool isFollowing(const QString& uid) const { return followingUids.contains(uid); }
};

// Reads the social graph for the counters and connection lists of member profiles. Stateless:
// every call reads afresh and nothing is written. A member may read only the edges it is part
// of, so another profile's lists come from the public callables, which the backend answers
// within its privacy rules; a signed-out viewer always goes there.
class ProfileConnectionsService {
 public:
  static constexpr int kPersonsPerQuery = 10;

  // Never fails: a refused or failed edge read falls back to the public lists, and their failure
  // gives empty lists.
  static QCoro::Task<ProfileConnectionSnapshot> loadEdges(QString uid);
  static QCoro::Task<ConnectionCounts> loadCounts(QString uid);
  // The live counts; the stored counters only when the live source fails; else 0 and 0.
  static QCoro::Task<ConnectionCounts> loadCountsForDisplay(QString uid);
  // The counters stored on the member document, or none when it holds neither.
  static QCoro::Task<std::optional<ConnectionCounts>> readPublicCounts(QString uid);
  static QCoro::Task<ViewerRelationshipMap> loadViewerRelationships();
  // The member records of `uids` in their first-seen order; missing and deleted members are left
  // out, and a failed query skips only its slice.
  static QCoro::Task<QList<models::Person>> loadPersons(QStringList uids);

  // One count value: integers as they are, other numbers truncated, texts read as integers (0
  // when they are none); anything else 0.
  static qint64 parseCountField(const QVariant& value);

  // The signed-in viewer's uid (the account client's current user), or none.
  static std::optional<QString> viewerUid();

 private:
  static QCoro::Task<ProfileConnectionSnapshot> loadEdgesFromStore(QString uid);
  static QCoro::Task<ProfileConnectionSnapshot> loadEdgesViaCallable(QString uid);
  static QCoro::Task<ConnectionCounts> fetchPublicCountsCallable(QString uid);
};

}  // namespace mrv
