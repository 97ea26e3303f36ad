#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>
#include <QVariantList>

namespace mrv {

// The schedule's blocks, top to bottom: the activities without a time, then one block per day.
// A new agenda is applied block by block by key, so the view keeps the blocks that stay.
class ScheduleSectionsModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    KeyRole = Qt::UserRole + 1,
    UndatedRole,  // the block of activities without a time
    WeekdayRole,  // "MON"
    DayRole,      // day of the month
    TodayRole,
    // The block's cards, each a map: key, activityId, name, time, address, own, opens, startMs
    // (-1 without a start).
    CardsRole,
  };

  struct Section {
    QString key;
    bool undated = false;
    QString weekday;
    int day = 0;
    bool today = false;
    QVariantList cards;
    bool operator==(const Section&) const = default;
  };

  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  // `sections` are in the order of their keys' blocks (undated first, days ascending).
  void apply(const QList<Section>& sections);
  const QList<Section>& sections() const { return m_rows; }

 private:
  QList<Section> m_rows;
};

}  // namespace mrv
