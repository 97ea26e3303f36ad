#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointF>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

#include "app/components/maps_search.h"

namespace mrv {

// The map sheet's controller. The embedded map (a web view, in its own QML file) is made only
// while the sheet is open, online and with a maps key; otherwise the sheet says why in plain words
// and still lets the member choose the venue from the list. A chosen venue carries the place its
// address geocodes to, or no place at all: never the place picked before it.
class MapSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString context READ context WRITE setContext NOTIFY changed)
  Q_PROPERTY(bool online READ online WRITE setOnline NOTIFY changed)
  Q_PROPERTY(bool embedActive READ embedActive NOTIFY changed)
  Q_PROPERTY(QString unavailableReason READ unavailableReason NOTIFY changed)
  Q_PROPERTY(QUrl embedUrl READ embedUrl NOTIFY changed)

 public:
  // The address's coordinates; none when it cannot be geocoded.
  using Geocoder = std::function<QCoro::Task<std::optional<QPointF>>(QString address)>;

  explicit MapSheetLogic(QObject* parent = nullptr);

  QString context() const { return m_context; }
  void setContext(const QString& context);
  bool online() const { return m_online; }
  void setOnline(bool online);
  bool embedActive() const { return m_opened && m_online && m_key.has_value(); }
  // "" when the map can show; "offline" or "noKey".
  QString unavailableReason() const;
  // Holds the key: for the web view only, never to be logged.
  QUrl embedUrl() const;

  // The maps key and the embed's host; the host reads them from settings.
  void setMapsKey(std::optional<QString> key);
  void setEmbedHost(const QUrl& host) { m_embedHost = host; }
  void setGeocoder(Geocoder geocoder) { m_geocoder = std::move(geocoder); }

  // Logs the opening phases and shows the map when it can.
  Q_INVOKABLE void open();
  // The sheet is built (its opener logged the phases before it): shows the map when it can and
  // says in the diagnostics why not.
  Q_INVOKABLE void built();
  Q_INVOKABLE void pickLocation(double latitude, double longitude);
  // Answers `chosen` with the venue and where its address lies.
  QCoro::Task<> chooseVenue(QString venueId, QString address);
  Q_INVOKABLE void requestChooseVenue(const QString& venueId, const QString& address);

 signals:
  void changed();
  // `location`: {latitude, longitude}, or null when the venue's place is not known.
  void chosen(const QString& venueId, const QVariant& location);
  void locationPicked(double latitude, double longitude);

 protected:
  // For the web view's page only: never to be logged.
  const std::optional<QString>& mapsKey() const { return m_key; }

 private:
  QString m_context = QStringLiteral("explore_virtual_location");
  bool m_online = true;
  bool m_opened = false;
  std::optional<QString> m_key;
  QUrl m_embedHost = QUrl(QString::fromLatin1(kMapsEmbedHost));
  std::optional<QPointF> m_picked;
  Geocoder m_geocoder;
};

}  // namespace mrv
