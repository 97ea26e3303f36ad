/*
 * Holds the load state of a live list and wraps each row edit in the notifications Qt's views
 * expect. `listenAs` must supply the store before `readOnce` uses it. `markLoaded` or `fail` ends
 * the loading, and `forgetLoaded` resets it for another start.
 */
#include "live_list_model.h"

#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::models {

using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::MapValue;

LiveListModel::LiveListModel(QObject* parent) : QAbstractListModel(parent) {}

LiveListModel::~LiveListModel() {
  *m_alive = false;
}

void LiveListModel::listenAs(std::shared_ptr<DocumentStore> store, QString uid) {
  m_store = std::move(store);
  m_uid = std::move(uid);
}

void LiveListModel::markLoaded() {
  // `exchange` sets the flag and returns its old value, so repeated answers emit nothing.
  if (!std::exchange(m_loaded, true)) emit loadedChanged();
}

void LiveListModel::fail(const Error& error) {
  m_errorText = error.message();
  m_loaded = true;
  // Emitted even if the list was already loaded, because `errorText` is announced by the same
  // signal.
  emit loadedChanged();
}

void LiveListModel::forgetLoaded() {
  m_loaded = false;
  m_errorText.clear();
}

void LiveListModel::readOnce(const QString& path,
                             std::function<void(const DocumentSnapshot&)> onRead,
                             std::function<void()> onFailed) {
  // The model owns the flag, so once it is gone `lock` yields null and a late answer is dropped.
  const std::weak_ptr<bool> alive = m_alive;
  // The coroutine takes its arguments by value and captures nothing, so the store and path stay
  // alive after `readOnce` returns.
  auto read = [](std::shared_ptr<DocumentStore> store,
                 QString path) -> QCoro::Task<DocumentSnapshot> {
    auto getting = store->doc(path).get();
    co_return co_await std::move(getting);
  };
  read(m_store, path)
      .then(
          [alive, onRead = std::move(onRead)](const DocumentSnapshot& document) {
            if (alive.lock()) onRead(document);
          },
          [alive, onFailed = std::move(onFailed)](const std::exception&) {
            if (alive.lock()) onFailed();
          });
}

void LiveListModel::addRows(int first, int last, const std::function<void()>& edit) {
  // Qt must hear of the insertion before the rows change; `last` is inclusive.
  beginInsertRows({}, first, last);
  edit();
  endInsertRows();
  emit countChanged();
}

void LiveListModel::dropRows(int first, int last, const std::function<void()>& edit) {
  beginRemoveRows({}, first, last);
  edit();
  endRemoveRows();
  emit countChanged();
}

void LiveListModel::shiftRow(int from, int to, const std::function<void()>& edit) {
  // Qt refuses a move onto the same place. Otherwise, moving row 1 to 3 passes 4 as the
  // destination, and moving 3 to 1 passes 1.
  if (from == to) return;
  // The views are told where the row goes among the rows as they are before it leaves.
  beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
  edit();
  endMoveRows();
}

void LiveListModel::rowChanged(int row, const QList<int>& roles) {
  const QModelIndex changed = index(row);
  emit dataChanged(changed, changed, roles);
}

void LiveListModel::allRowsChanged(const QList<int>& roles) {
  const int rows = rowCount();
  // An empty list has no valid first or last index to report.
  if (rows > 0) emit dataChanged(index(0), index(rows - 1), roles);
}

QString LiveListModel::firstText(const MapValue& data, const char* key) {
  const auto list = data.value(QString::fromLatin1(key)).toArray();
  return list.isEmpty() ? QString() : list.front().toString().trimmed();
}

}  // namespace mrv::models
