#pragma once

#include <QAbstractListModel>
#include <QString>
#include <functional>
#include <memory>

namespace mrv {
class Error;
}

namespace mrv::platform::store {
class DocumentStore;
class DocumentSnapshot;
class MapValue;
}  // namespace mrv::platform::store

namespace mrv::models {

// What every list that follows a member's live query has in common: the count, loaded and error
// properties the views bind to, the connection and member it listens for, one-off reads of the
// documents its rows show (whose answers never reach a list that is gone), and the row edits that
// tell the views what moved. The rows themselves, their order and their roles are the subclass's.
class LiveListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
  Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)
  Q_PROPERTY(QString errorText READ errorText NOTIFY loadedChanged)

 public:
  ~LiveListModel() override;

  bool loaded() const { return m_loaded; }
  QString errorText() const { return m_errorText; }

 signals:
  void countChanged();
  void loadedChanged();

 protected:
  explicit LiveListModel(QObject* parent = nullptr);

  const std::shared_ptr<platform::store::DocumentStore>& store() const { return m_store; }
  const QString& uid() const { return m_uid; }
  void listenAs(std::shared_ptr<platform::store::DocumentStore> store, QString uid);

  // The first answer of the live query (later ones change nothing here).
  void markLoaded();
  // The live query failed: the list is loaded, with the error's text.
  void fail(const Error& error);
  // Stopped: the next start loads again.
  void forgetLoaded();

  // Reads the document at `path` once. Exactly one of the two is called, on this thread, and
  // neither once the model is destroyed.
  void readOnce(const QString& path,
                std::function<void(const platform::store::DocumentSnapshot&)> onRead,
                std::function<void()> onFailed);

  // Row edits with the notifications the views need. `edit` changes the rows themselves.
  void addRows(int first, int last, const std::function<void()>& edit);
  void dropRows(int first, int last, const std::function<void()>& edit);
  // Moves the row at `from` so that it ends up at `to` (both as indexes of the list before and
  // after the move).
  void shiftRow(int from, int to, const std::function<void()>& edit);
  void rowChanged(int row, const QList<int>& roles = {});
  void allRowsChanged(const QList<int>& roles);

  // The first text of a list field of a document (a member's first photo, an activity's icon).
  static QString firstText(const platform::store::MapValue& data, const char* key);

 private:
  std::shared_ptr<platform::store::DocumentStore> m_store;
  QString m_uid;
  bool m_loaded = false;
  QString m_errorText;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::models
