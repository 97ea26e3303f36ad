/*
 * Registers three steps that pass place queries from signed-in members to the maps web service and
 * hand back its answers as variant maps. Each step copies the captured network manager and
 * settings, checks the caller, then its arguments, and builds a query. It then awaits the shared
 * GET helper, which adds the key, waits for the reply and turns every failure it detects into an
 * "unavailable" error. The steps therefore only see answers whose status is OK or ZERO_RESULTS,
 * and they read absent fields as empty values.
 */
#include "backend/steps/places_steps.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <memory>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/completer.h"
#include "engine/error.h"

namespace mrv::backend {
namespace {

// Qt applies this to inactivity, not to the whole request: the transfer is aborted when no bytes
// move for 10 seconds.
constexpr int kRequestTimeoutMs = 10'000;

// Builds the error without throwing it, so callers write the throw themselves.
Error unavailable(const QString& why) {
  return Error(errc::kUnavailable, QStringLiteral("The place search is unavailable: ") + why);
}

// One GET of the maps web service. Failures name what failed, never the URL (it holds the key).
QCoro::Task<QJsonObject> fetch(std::shared_ptr<QNetworkAccessManager> network,
                               PlacesSettings settings, QString path, QUrlQuery query) {
  if (settings.key.isEmpty()) throw unavailable(QStringLiteral("no maps key is set"));
  query.addQueryItem(QStringLiteral("key"), settings.key);
  // Only the scheme, host and port of the base URL matter here, since its path and query are both
  // replaced.
  QUrl url = settings.baseUrl;
  url.setPath(path);
  url.setQuery(query);
  QNetworkRequest request(url);
  request.setTransferTimeout(kRequestTimeoutMs);
  QNetworkReply* reply = network->get(request);
  // The lambda's copy and the awaited original share one completion. A timeout also ends in the
  // finished signal, so the wait ends then too and the error check below reports it.
  Completer<> finished;
  QObject::connect(reply, &QNetworkReply::finished, [finished]() mutable { finished.complete(); });
  co_await finished;
  // Deletion waits for the event loop, and nothing below suspends, so the reply can still be read.
  // Scheduling it before the checks frees it on the throwing paths as well.
  reply->deleteLater();
  // HTTP failures count as errors here too: a 404 is reported as 203, Qt's code for content not
  // found.
  if (reply->error() != QNetworkReply::NoError) {
    throw unavailable(QStringLiteral("the maps service did not answer (%1)")
                          .arg(static_cast<int>(reply->error())));
  }
  // A body that is not a JSON object becomes an empty object, whose status "" is rejected below.
  const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
  const QString status = answer.value(QStringLiteral("status")).toString();
  // Finding nothing is a normal answer, which reaches the caller as empty fields or lists.
  if (status != QLatin1String("OK") && status != QLatin1String("ZERO_RESULTS")) {
    throw unavailable(QStringLiteral("the maps service answered %1").arg(status));
  }
  co_return answer;
}

// A missing key, data that is no map and a blank text all give "", so callers need a single
// emptiness test.
QString textArgument(const QVariant& data, const char* key) {
  return data.toMap().value(QLatin1String(key)).toString().trimmed();
}

}  // namespace

// An unset variable leaves the key empty. Registration still succeeds, and each request then fails
// in fetch before anything is sent.
PlacesSettings PlacesSettings::fromEnvironment() {
  PlacesSettings settings;
  settings.key = qEnvironmentVariable("MAROVINE_MAPS_WEB_KEY");
  return settings;
}

void registerPlacesSteps(FunctionHost& host, PlacesSettings settings) {
  // One manager serves all three steps, kept alive by their captures. Qt requires it to be used on
  // the thread that created it.
  auto network = std::make_shared<QNetworkAccessManager>();
  host.registerStep(
      QStringLiteral("placesSearch"),
      [network, settings](CallContext context, QVariant data) -> QCoro::Task<QVariant> {
        // Copied before the first suspension: the step outlives no call of it.
        const auto net = network;
        const PlacesSettings where = settings;
        callerOf(context, QStringLiteral("sign in to search places"));
        const QString text = textArgument(data, "query");
        if (text.isEmpty())
          throw Error(errc::kInvalidArgument, QStringLiteral("\"query\" is empty"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("input"), text);
        const QVariantMap map = data.toMap();
        // The position is optional, and half of one is ignored.
        if (map.contains(QStringLiteral("lat")) && map.contains(QStringLiteral("lng"))) {
          query.addQueryItem(QStringLiteral("location"), QStringLiteral("%1,%2")
                                                             .arg(map.value("lat").toDouble())
                                                             .arg(map.value("lng").toDouble()));
        }
        const QJsonObject answer =
            co_await fetch(net, where, QStringLiteral("/maps/api/place/autocomplete/json"), query);
        QVariantList places;
        for (const QJsonValue& p : answer.value(QStringLiteral("predictions")).toArray()) {
          const QJsonObject prediction = p.toObject();
          places.append(QVariantMap{
              {QStringLiteral("place_id"), prediction.value(QStringLiteral("place_id")).toString()},
              {QStringLiteral("description"),
               prediction.value(QStringLiteral("description")).toString()}});
        }
        co_return QVariantMap{{QStringLiteral("places"), places}};
      });
  host.registerStep(
      QStringLiteral("placeDetails"),
      [network, settings](CallContext context, QVariant data) -> QCoro::Task<QVariant> {
        const auto net = network;
        const PlacesSettings where = settings;
        callerOf(context, QStringLiteral("sign in to search places"));
        const QString id = textArgument(data, "place_id");
        if (id.isEmpty()) {
          throw Error(errc::kInvalidArgument, QStringLiteral("\"place_id\" is empty"));
        }
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("place_id"), id);
        // The request names the field "address_component", while the answer carries it as
        // "address_components".
        query.addQueryItem(QStringLiteral("fields"),
                           QStringLiteral("name,formatted_address,geometry,address_component"));
        const QJsonObject answer =
            co_await fetch(net, where, QStringLiteral("/maps/api/place/details/json"), query);
        const QJsonObject result = answer.value(QStringLiteral("result")).toObject();
        co_return QVariantMap{
            {QStringLiteral("name"), result.value("name").toString()},
            {QStringLiteral("formatted_address"), result.value("formatted_address").toString()},
            {QStringLiteral("geometry"), result.value("geometry").toObject().toVariantMap()},
            {QStringLiteral("address_components"),
             result.value("address_components").toArray().toVariantList()}};
      });
  // The places at a point, nearest first: the maps geocoding service by location.
  host.registerStep(
      QStringLiteral("reverseGeocode"),
      [network, settings](CallContext context, QVariant data) -> QCoro::Task<QVariant> {
        const auto net = network;
        const PlacesSettings where = settings;
        callerOf(context, QStringLiteral("sign in to search places"));
        const QVariantMap map = data.toMap();
        bool latOk = false;
        bool lngOk = false;
        const double lat = map.value(QStringLiteral("lat")).toDouble(&latOk);
        const double lng = map.value(QStringLiteral("lng")).toDouble(&lngOk);
        // The flags matter because a missing or non-numeric value converts to 0, which is a valid
        // coordinate. The limits themselves are accepted.
        if (!latOk || !lngOk || lat < -90 || lat > 90 || lng < -180 || lng > 180) {
          throw Error(errc::kInvalidArgument, QStringLiteral("\"lat\" and \"lng\" are no point"));
        }
        QUrlQuery query;
        // Fixed notation avoids exponents: 0.00001 is sent as 0.0000100, not 1e-05. Seven decimals
        // resolve about a centimetre.
        query.addQueryItem(QStringLiteral("latlng"),
                           QStringLiteral("%1,%2").arg(QString::number(lat, 'f', 7),
                                                       QString::number(lng, 'f', 7)));
        const QString language = textArgument(data, "language");
        if (!language.isEmpty()) query.addQueryItem(QStringLiteral("language"), language);
        const QJsonObject answer =
            co_await fetch(net, where, QStringLiteral("/maps/api/geocode/json"), query);
        co_return QVariantMap{{QStringLiteral("results"),
                               answer.value(QStringLiteral("results")).toArray().toVariantList()}};
      });
}

}  // namespace mrv::backend
