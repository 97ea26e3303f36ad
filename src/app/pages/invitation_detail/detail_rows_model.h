#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QVariantMap>

namespace mrv {

// The rows of one tab of the detail page (venues, members and web guests; or open requests).
// Each row is a map of the role names below; "key" names it. A new list is applied row by row
// (moves, inserts, removals and changed rows), so the view keeps its delegates.
class DetailRowsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  // kind: "venue", "member", "guest", "request" or "friend"; refId: the venue id, uid, RSVP id,
  // request id or friend's uid; trailing: "host", "remove", "accept", "sponsor", "invite",
  // "joined" or "". styledTitle: a request's title as escaped styled text; stranger: the member
  // is no friend of the viewer's; tags: a friend's group tags; mark: the invite button's
  // InvitationInfoLogic::Mark; error: why the row's document could not be read.
  static const QList<QByteArray> kRoles;

  explicit DetailRowsModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void apply(const QList<QVariantMap>& rows);
  const QList<QVariantMap>& rows() const { return m_rows; }

 private:
  QList<QVariantMap> m_rows;
};

}  // namespace mrv
