/*
 * Runs the place search, place details and reverse geocoding steps through a function host, with a
 * small HTTP server on the loopback address in place of the maps service. A test sets the body the
 * server will return, calls a step, then checks the answer and the request line the server
 * recorded. Refused calls come back as an error code, and the message is kept aside so that a test
 * can look for the key in it.
 */
#include "backend/steps/places_steps.h"

#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

constexpr auto kKey = "secret-maps-key";

// A loopback stand-in for the maps web service: answers every request with `body` and keeps
// the request lines it saw.
class FakeMapsService {
 public:
  // The handlers run on the event loop of the thread that made the server, so a reply needs that
  // loop to be turning. `body` is read when a request arrives, so a test can change it between
  // calls.
  FakeMapsService() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
        requests.append(QString::fromUtf8(socket->readAll().split('\n').first()));
        const QByteArray payload = body.toUtf8();
        // The length counts UTF-8 bytes, not QString characters: "é" is one character but two
        // bytes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(payload.size()) + "\r\nConnection: close\r\n\r\n" +
                      payload);
        // Closes only after the pending bytes are written, so the reply is not cut short.
        socket->disconnectFromHost();
      });
    });
  }
  // The port is picked by the system when listening starts, so the address has to be asked for,
  // not written down.
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

  QTcpServer server;
  QString body;
  QStringList requests;
};

class PlacesStepsTest : public StoreTest {
 protected:
  // Returns "" when the step answered, otherwise the error's code. `answer` is written only on
  // success; after a refusal it still holds what it held before.
  std::string call(const PlacesSettings& settings, const char* step, const QVariantMap& payload,
                   QVariant* answer = nullptr) {
    // Settings are handed over at registration, so each call builds its own host to let one test
    // use several settings.
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerPlacesSteps(*host, settings);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    refusal.clear();
    try {
      const QVariant result = run(functions.call(QLatin1String(step), payload));
      if (answer) *answer = result;
    } catch (const Error& e) {
      refusal = e.message();
      return e.code().toStdString();
    }
    return {};
  }

  platform::Caller caller = enrolMember(workspace.backendFile(), "ann");
  FakeMapsService maps;
  QString refusal;
};

TEST_F(PlacesStepsTest, SearchAndDetailsGoThroughTheBackendWithItsKey) {
  const PlacesSettings settings{.key = kKey, .baseUrl = maps.url()};
  maps.body = R"({"status":"OK","predictions":[{"place_id":"p1","description":"Pier 4, Boston"}]})";
  QVariant answer;
  ASSERT_EQ(
      call(settings, "placesSearch", {{"query", "pier"}, {"lat", 42.3}, {"lng", -71}}, &answer), "")
      << refusal.toStdString();
  const QVariantList places = answer.toMap().value("places").toList();
  ASSERT_EQ(places.size(), 1);
  EXPECT_EQ(places.first().toMap().value("place_id"), "p1");
  EXPECT_TRUE(maps.requests.last().contains("/maps/api/place/autocomplete/json"));
  EXPECT_TRUE(maps.requests.last().contains("key=secret-maps-key")) << "the key is the backend's";

  maps.body = R"({"status":"OK","result":{"name":"Pier 4","formatted_address":"Pier 4, Boston, USA",
    "geometry":{"location":{"lat":42.35,"lng":-71.04}},
    "address_components":[{"types":["country"],"long_name":"United States","short_name":"US"}]}})";
  ASSERT_EQ(call(settings, "placeDetails", {{"place_id", "p1"}}, &answer), "");
  const QVariantMap place = answer.toMap();
  EXPECT_EQ(place.value("name"), "Pier 4");
  EXPECT_EQ(place.value("formatted_address"), "Pier 4, Boston, USA");
  EXPECT_EQ(place.value("geometry").toMap().value("location").toMap().value("lat"), 42.35);
  // The whole answer is turned into text, so the key would be found at any depth, not just in the
  // fields checked above.
  EXPECT_FALSE(QString::fromUtf8(QJsonDocument::fromVariant(place).toJson()).contains(kKey));

  maps.body = R"({"status":"OK","results":[{"formatted_address":"Vana-Posti 8, Tallinn",
    "place_id":"p2","geometry":{"location":{"lat":59.437,"lng":24.745}}}]})";
  ASSERT_EQ(call(settings, "reverseGeocode", {{"lat", 59.437}, {"lng", 24.745}, {"language", "et"}},
                 &answer),
            "");
  const QVariantList results = answer.toMap().value("results").toList();
  ASSERT_EQ(results.size(), 1);
  EXPECT_EQ(results.first().toMap().value("formatted_address"), "Vana-Posti 8, Tallinn");
  // Coordinates go out with seven decimals: 59.437 becomes 59.4370000.
  EXPECT_TRUE(maps.requests.last().contains("/maps/api/geocode/json?latlng=59.4370000,24.7450000"))
      << maps.requests.last().toStdString();
  EXPECT_TRUE(maps.requests.last().contains("language=et"));
  // Latitude ends at 90. The server still holds a good answer here, so the refusal can't stem from
  // its reply.
  EXPECT_EQ(call(settings, "reverseGeocode", {{"lat", 91}, {"lng", 0}}), "invalid-argument");
}

TEST_F(PlacesStepsTest, WithoutTheServiceTheStepsAnswerUnavailableAndNeverTellTheKey) {
  const struct {
    const char* name;
    PlacesSettings settings;
    QString body;
  } cases[] = {
      {"no key", {.key = "", .baseUrl = maps.url()}, "{}"},
      {"nobody listens", {.key = kKey, .baseUrl = QUrl("http://127.0.0.1:1")}, "{}"},
      {"the service refuses",
       {.key = kKey, .baseUrl = maps.url()},
       R"({"status":"REQUEST_DENIED","error_message":"The provided API key is invalid."})"},
  };
  // The server sends HTTP 200 even for the refusal, so the step has to read the status inside the
  // JSON to answer "unavailable".
  for (const auto& c : cases) {
    maps.body = c.body;
    EXPECT_EQ(call(c.settings, "placesSearch", {{"query", "pier"}}), "unavailable") << c.name;
    EXPECT_FALSE(refusal.contains(kKey)) << c.name;
  }
  // The server's body is still the refusal, which would give "unavailable"; "invalid-argument"
  // shows that the missing place_id decides.
  EXPECT_EQ(call({.key = kKey, .baseUrl = maps.url()}, "placeDetails", {}), "invalid-argument");
}

}  // namespace
}  // namespace mrv::backend::test
