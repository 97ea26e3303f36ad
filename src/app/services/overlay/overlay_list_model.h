#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QVariantMap>
#include <QVector>

namespace mrv {

// The rows of the overlay host: one map of role values per toast or layer, appended at the end
// (the newest on top) and removed by id, so QML keeps the delegates of the others.
class OverlayListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit OverlayListModel(QList<QByteArray> roleNames, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void append(QVariantMap row);
  bool removeById(int id);
  int rowOf(int id) const;
  const QVariantMap& row(int index) const { return m_rows.at(index); }
  int count() const { return static_cast<int>(m_rows.size()); }

 private:
  QList<QByteArray> m_roleNames;
  QVector<QVariantMap> m_rows;
};

}  // namespace mrv
