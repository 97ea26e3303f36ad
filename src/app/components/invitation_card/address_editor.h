#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

#include "app/models/activity.h"

namespace mrv {

// The address sheet. Places are looked up by the backend's steps `placesSearch` and
// `placeDetails`, so no maps key lives in the app. A chosen place writes its address and its
// point together, once saved from the map. Without a reachable places service (or when a place's
// details fail) the host's own words are written as the address and the stored point is removed: a
// point is only ever the chosen place's own, never one left over from another address.
class AddressEditor : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the invitation card")
  Q_PROPERTY(QString address READ address CONSTANT)
  Q_PROPERTY(QVariantList suggestions READ suggestions NOTIFY suggestionsChanged)
  Q_PROPERTY(bool searchFailed READ searchFailed NOTIFY suggestionsChanged)
  // Where the map preview centres and the search looks first: the device's position once the
  // member asked for it, else the activity's own point; null when there is neither.
  Q_PROPERTY(QVariant point READ point NOTIFY pointChanged)
  Q_PROPERTY(bool locating READ locating NOTIFY pointChanged)
  // The venues linked to the activity, offered by the map picker as chips.
  Q_PROPERTY(QStringList venueIds READ venueIds CONSTANT)

 public:
  explicit AddressEditor(models::Activity record, QObject* parent = nullptr);

  QString address() const { return m_record.address.value_or(QString()); }
  QVariant point() const;
  bool locating() const { return m_locating; }
  // {placeId, text}
  QVariantList suggestions() const { return m_suggestions; }
  bool searchFailed() const { return m_searchFailed; }
  QStringList venueIds() const { return m_record.presenceIds; }

  QCoro::Task<> search(QString query);
  Q_INVOKABLE void requestSearch(const QString& query);
  // The suggestion at `index`: a place with a point is handed to the map (`placeFound`) and
  // written only when the map's result is saved; without a point (no details, or none there) its
  // text alone is written and the sheet closes.
  // Answers whether it wrote (and the sheet closes).
  QCoro::Task<bool> choose(int index);
  Q_INVOKABLE void requestChoose(int index);
  // What the map picker answered with (a geocoding result): its address and point together; a
  // result without a geometry (a venue whose address found no place) is its address without a
  // point; a geometry that is no usable point writes nothing.
  QCoro::Task<> usePicked(QVariantMap result);
  Q_INVOKABLE void requestUsePicked(const QVariantMap& result);
  // The typed words as the address, without a point.
  QCoro::Task<> useTyped(QString text);
  Q_INVOKABLE void requestUseTyped(const QString& text);
  // The member's "my location": the device's position through the location service; a refusal
  // or no fix is told ("Unable to get current location") and changes nothing.
  QCoro::Task<> useDevicePosition();
  Q_INVOKABLE void requestDevicePosition();

  // Names the city, province and country of a chosen point. The desktop has no reverse geocoder,
  // so it fails at once and writes nothing; the card starts it on its own and does not catch it.
  static QCoro::Task<> updateCity(platform::store::GeoPoint point);

 signals:
  void suggestionsChanged();
  void pointChanged();
  // The device's position the member asked for ({latitude, longitude}).
  void devicePositionFound(const QVariant& point);
  // The details of a place picked from the search, with its point.
  void placeFound(const QVariantMap& details);
  void done();

 private:
  void finishWith(QCoro::Task<> writing);
  void finishWhen(QCoro::Task<bool> writing);
  QCoro::Task<> write(QString address, std::optional<platform::store::GeoPoint> point);

  models::Activity m_record;
  QVariantList m_suggestions;
  bool m_searchFailed = false;
  std::optional<platform::store::GeoPoint> m_devicePoint;
  bool m_locating = false;
};

}  // namespace mrv
