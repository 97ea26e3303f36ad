#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

#include "app/models/live_list_model.h"
#include "app/models/notification.h"
#include "engine/subscription.h"

namespace mrv::platform::store {
struct DocumentChange;
class DocumentStore;
}  // namespace mrv::platform::store

namespace mrv {

// The member's inbox, newest first: every notification addressed to the member, with what its row
// shows of the sender and the activity. Rows follow the live query's changes one at a time. A row
// whose sender or activity cannot be found shows nothing, and the notification stays: an empty
// read is no proof that they are gone.
class InboxListModel : public models::LiveListModel {
  Q_OBJECT

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,
    TypeRole,  // the stored type name; a missing or unknown one reads as "notice"
    ChipKeyRole,
    SenderUidRole,
    SenderNameRole,
    SenderPhotoRole,
    MessageRole,
    ActivityIdRole,
    ActivityNameRole,
    GuestPhotoRole,
    AnsweredRole,
    AcceptedRole,
    ExpiredRole,
    FriendRole,
    // The member's own first photo: a connect request from a friend shows it beside the sender's.
    ReceiverPhotoRole,
    ShownRole,  // everything the row needs is there
    // The row's line as styled text: every text of members escaped, the sender's name in bold.
    TitleMarkupRole,
    // Why the sender or the activity the row needs could not be read; the row is then the error
    // card. Empty while both read.
    ReadErrorRole,
  };

  // The message with each occurrence of `name` in bold; the whole message plain when the name is
  // empty or not in it. Members' texts are escaped: the only markup is the bold.
  static QString boldName(const QString& message, const QString& name);

  explicit InboxListModel(QObject* parent = nullptr);
  ~InboxListModel() override;

  void start(std::shared_ptr<platform::store::DocumentStore> store, QString uid);
  void stop();

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  int rowOf(const QString& id) const;
  std::optional<models::Notification> notification(const QString& id) const;

 private:
  struct Row;
  struct Subject;
  void readSubject(const QString& path);
  const Subject* subject(const QString& path) const;
  void refreshRowsOf(const QString& path);

  void applyChange(const platform::store::DocumentChange& change);

  Subscription m_query;
  Subscription m_friends;
  QSet<QString> m_friendUids;
  QList<std::shared_ptr<Row>> m_rows;
  QHash<QString, std::shared_ptr<Subject>> m_subjects;  // by document path
};

}  // namespace mrv
