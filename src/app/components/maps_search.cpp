#include "app/components/maps_search.h"

#include <QLocale>
#include <QUrlQuery>

#include "app/i18n/translator.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/open_link.h"

namespace mrv {

QUrl mapsSearchUri(const QString& query) {
  QUrl url;
  url.setScheme(QStringLiteral("https"));
  url.setHost(QStringLiteral("www.google.com"));
  url.setPath(QStringLiteral("/maps/search/"));
  // The comma between a latitude and a longitude stays as it is; everything else that is not
  // plain is encoded, so an address cannot add query keys of its own.
  url.setQuery(QStringLiteral("api=1&query=") +
                   QString::fromLatin1(QUrl::toPercentEncoding(query.trimmed(), ",")),
               QUrl::StrictMode);
  return url;
}

QUrl mapsEmbedViewUri(const QString& key, double latitude, double longitude, int zoom,
                      const QUrl& host) {
  // Plain decimals, as short as they can be without losing a digit (never an exponent).
  const auto decimal = [](double value) {
    return QString::number(value, 'f', QLocale::FloatingPointShortest);
  };
  QUrl url = host;
  url.setPath(QStringLiteral("/maps/embed/v1/view"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("key"), key);
  query.addQueryItem(QStringLiteral("center"),
                     decimal(latitude) + QLatin1Char(',') + decimal(longitude));
  query.addQueryItem(QStringLiteral("zoom"), QString::number(zoom));
  url.setQuery(query);
  return url;
}

QCoro::Task<> openMapsSearch(QUrl target, QPointer<QObject> page) {
  auto opening = openExternalUri(std::move(target));
  const bool opened = co_await std::move(opening);
  if (!opened && page) {
    OverlayService::instance().showToast(
        mrv::tr(QStringLiteral("commercialProfileMapsOpenFailed")));
  }
}

}  // namespace mrv
