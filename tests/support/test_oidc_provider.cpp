/*
 * Plays an OpenID Connect provider over plain HTTP on a loopback port, and the browser that visits
 * it. openInBrowser fetches the login address, /authorize sends the browser back with a code, and
 * /token trades that code and its PKCE verifier for an ID token signed with the key that /jwks
 * publishes. The fields of `token`, with `member`, refuseTokens and holdDiscovery, choose which
 * outcome a test gets. The work is done in signal handlers, so answers come only while the Qt
 * event loop runs.
 */
#include "support/test_oidc_provider.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

#include "engine/clock.h"

namespace mrv::test {
namespace {

QByteArray base64Url(const QByteArray& bytes) {
  return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key newKey() {
  return Key(EVP_RSA_gen(2048), EVP_PKEY_free);
}

// OpenSSL allocates the number because the pointer starts out null, so it is freed here. The bytes
// are big-endian without leading zeros, as a JWK wants them: the exponent 65537 becomes 01 00 01,
// which is "AQAB" in base64url.
QByteArray bigNumber(EVP_PKEY* key, const char* name) {
  BIGNUM* number = nullptr;
  EVP_PKEY_get_bn_param(key, name, &number);
  QByteArray bytes(BN_num_bytes(number), '\0');
  BN_bn2bin(number, reinterpret_cast<unsigned char*>(bytes.data()));
  BN_free(number);
  return bytes;
}

QByteArray sign(EVP_PKEY* key, const QByteArray& data) {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  size_t size = 0;
  EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
  // With no buffer given, this call only reports the largest size a signature can have (256 bytes
  // for a 2048-bit key). The second call signs and sets the true size, to which the array is then
  // cut.
  EVP_DigestSign(context, nullptr, &size, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<size_t>(data.size()));
  QByteArray signature(static_cast<qsizetype>(size), '\0');
  EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &size,
                 reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<size_t>(data.size()));
  EVP_MD_CTX_free(context);
  signature.resize(static_cast<qsizetype>(size));
  return signature;
}

// `extra` is put in among the headers as it is, so it must be whole header lines, each ending in
// "\r\n".
QByteArray response(const char* status, const QByteArray& body, const QByteArray& extra = {}) {
  return QByteArrayLiteral("HTTP/1.1 ") + status +
         "\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n" + extra + "Connection: close\r\n\r\n" + body;
}

QByteArray json(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

// The public half of `signing` is what /jwks hands out; `stranger` is never published, so a
// signature made with it cannot be verified. The generation makes the key id change from
// test-key-1 to test-key-2 at the first rotation.
struct TestOidcProvider::Keys {
  Key signing = newKey();
  Key stranger = newKey();
  int generation = 1;
  QString kid() const { return QStringLiteral("test-key-%1").arg(generation); }
};

TestOidcProvider::TestOidcProvider() : m_keys(std::make_unique<Keys>()) {
  // Without a port given, the system picks a free one, which issuer() reads back.
  m_server.listen(QHostAddress::LocalHost);
  QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // The buffers are keyed by the socket's address, so an entry must go with its socket, or a
      // later socket at the same address would start with old bytes.
      QObject::connect(socket, &QTcpSocket::destroyed,
                       [this, socket] { m_buffers.remove(socket); });
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        // A request may arrive in pieces: until the blank line is there, the bytes stay buffered
        // for the next readyRead.
        if (headEnd < 0) return;
        const QList<QByteArray> head = buffer.left(headEnd).split('\n');
        qsizetype length = 0;
        for (const QByteArray& line : head) {
          if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line's "\r\n\r\n". With a head of 120 bytes and a content length of
        // 30, the answer waits for 154 bytes.
        if (buffer.size() < headEnd + 4 + length) return;
        const QList<QByteArray> request = head.first().trimmed().split(' ');
        answer(socket, request.value(0),
               QUrl(issuer()).resolved(QUrl::fromEncoded(request.value(1))),
               buffer.mid(headEnd + 4, length));
      });
    }
  });
}

TestOidcProvider::~TestOidcProvider() = default;

QString TestOidcProvider::issuer() const {
  return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

// The old key is dropped at once, so tokens signed before no longer match the published set. The
// new key id lets a client that kept the old set notice that it must fetch again.
void TestOidcProvider::rotateKey() {
  m_keys->signing = newKey();
  ++m_keys->generation;
}

bool TestOidcProvider::openInBrowser(const QUrl& url) {
  lastOpened = url;
  // The address is recorded but never requested, so the app's listener hears nothing, although the
  // browser counts as opened.
  if (member == Member::ClosesTheBrowser) return true;
  // Follows the provider's redirect to the app's listener, as a browser does, and submits the
  // form of a posted answer as its script would.
  QNetworkReply* reply = m_browser.get(QNetworkRequest(url));
  QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
    reply->deleteLater();
    const QString page = QString::fromUtf8(reply->readAll());
    const QRegularExpressionMatch form =
        QRegularExpression(QStringLiteral("<form method=\"post\" action=\"([^\"]+)\">"))
            .match(page);
    // A page without the form means the answer went by redirect, and there is nothing left to
    // submit.
    if (!form.hasMatch()) return;
    QUrlQuery fields;
    // This pattern depends on the order of attributes that answer() writes into its inputs, so
    // change the two together.
    auto inputs = QRegularExpression(QStringLiteral("name=\"([^\"]+)\" value=\"([^\"]*)\""))
                      .globalMatch(page);
    while (inputs.hasNext()) {
      const QRegularExpressionMatch input = inputs.next();
      fields.addQueryItem(input.captured(1), input.captured(2));
    }
    QNetworkRequest post{QUrl(form.captured(1))};
    post.setHeader(QNetworkRequest::ContentTypeHeader,
                   QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply* posted = m_browser.post(post, fields.toString(QUrl::FullyEncoded).toUtf8());
    QObject::connect(posted, &QNetworkReply::finished, posted, &QObject::deleteLater);
  });
  return true;
}

void TestOidcProvider::releaseDiscovery() {
  holdDiscovery = false;
  // The list is emptied before the loop. A client that hung up while waiting has left a null
  // pointer, which is skipped.
  for (const QPointer<QTcpSocket>& socket : std::exchange(m_heldDiscovery, {})) {
    if (!socket) continue;
    socket->write(discoveryDocument());
    socket->disconnectFromHost();
  }
}

QByteArray TestOidcProvider::discoveryDocument() const {
  return response("200 OK", json({{"issuer", issuer()},
                                  {"authorization_endpoint", issuer() + "/authorize"},
                                  {"token_endpoint", issuer() + "/token"},
                                  {"jwks_uri", issuer() + "/jwks"}}));
}

QByteArray TestOidcProvider::idToken(const QString& nonce) {
  // JWT times are whole seconds: at 5999 ms `iat` is 5, and a lifetime of 60 makes `exp` 65.
  const qint64 now = clock().nowMillis() / 1000;
  const QJsonObject header{{"alg", "RS256"}, {"typ", "JWT"}, {"kid", m_keys->kid()}};
  QJsonObject claims{
      {"iss", issuer()},      {"aud", token.audience.value_or(clientId)}, {"sub", token.subject},
      {"iat", now},           {"exp", now + token.lifetimeSeconds},       {"nonce", nonce},
      {"email", token.email}, {"email_verified", token.emailVerified},    {"name", token.name}};
  const QByteArray signedPart = base64Url(json(header)) + '.' + base64Url(json(claims));
  // A forged token still names the published key's id, so a client finds a key for it and must
  // reject it on the signature itself.
  EVP_PKEY* key = token.forged ? m_keys->stranger.get() : m_keys->signing.get();
  return signedPart + '.' + base64Url(sign(key, signedPart));
}

void TestOidcProvider::answer(QTcpSocket* socket, const QByteArray& method, const QUrl& url,
                              const QByteArray& body) {
  const QString path = url.path();
  QByteArray reply;
  if (path == QLatin1String("/.well-known/openid-configuration")) {
    ++discoveryRequests;
    if (holdDiscovery) {
      // The socket stays open and unanswered until releaseDiscovery writes to it.
      m_heldDiscovery.append(socket);
      return;
    }
    reply = discoveryDocument();
  } else if (path == QLatin1String("/jwks")) {
    ++keySetRequests;
    EVP_PKEY* key = m_keys->signing.get();
    const QJsonObject jwk{
        {"kty", "RSA"},
        {"use", "sig"},
        {"alg", "RS256"},
        {"kid", m_keys->kid()},
        {"n", QString::fromLatin1(base64Url(bigNumber(key, OSSL_PKEY_PARAM_RSA_N)))},
        {"e", QString::fromLatin1(base64Url(bigNumber(key, OSSL_PKEY_PARAM_RSA_E)))}};
    reply = response("200 OK", json({{"keys", QJsonArray{jwk}}}));
  } else if (path == QLatin1String("/authorize")) {
    const QUrlQuery query(url);
    const auto value = [&](const char* key) {
      return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    QUrl back(value("redirect_uri"));
    QUrlQuery backQuery;
    // A malformed request is turned down before `member` is looked at, so it gives invalid_request
    // even when the member would decline.
    if (value("client_id") != clientId || value("response_type") != QLatin1String("code") ||
        value("code_challenge_method") != QLatin1String("S256")) {
      backQuery.addQueryItem(QStringLiteral("error"), QStringLiteral("invalid_request"));
    } else if (member == Member::Declines) {
      backQuery.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else if (member == Member::Fails) {
      backQuery.addQueryItem(QStringLiteral("error"), QStringLiteral("server_error"));
      backQuery.addQueryItem(QStringLiteral("error_description"),
                             QString::fromUtf8("Die Anmeldung ist gerade nicht möglich 🙈"));
    } else {
      const QString code = QStringLiteral("code-%1").arg(m_nextCode++);
      // Kept for /token, which compares the challenge and the return address and puts the nonce
      // into the ID token.
      m_codes.insert(code, {value("code_challenge"), value("nonce"), value("redirect_uri")});
      backQuery.addQueryItem(QStringLiteral("code"), code);
    }
    // The state goes back with errors too, so the app can match any outcome to the login it began.
    backQuery.addQueryItem(QStringLiteral("state"), value("state"));
    if (value("response_mode") == QLatin1String("form_post")) {
      // The answer goes back as a form that the page's script submits.
      ++formPosts;
      QString page = QStringLiteral("<html><body><form method=\"post\" action=\"%1\">")
                         .arg(back.toString().toHtmlEscaped());
      for (const auto& [key, field] : backQuery.queryItems(QUrl::FullyDecoded)) {
        page += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">")
                    .arg(key.toHtmlEscaped(), field.toHtmlEscaped());
      }
      page += QStringLiteral("</form><script>document.forms[0].submit()</script></body></html>");
      reply = response("200 OK", page.toUtf8());
    } else {
      // Replaces whatever query the return address already had.
      back.setQuery(backQuery);
      reply = response("302 Found", {}, "Location: " + back.toEncoded() + "\r\n");
    }
  } else if (path == QLatin1String("/token") && method == "POST") {
    ++tokenRequests;
    const QUrlQuery form(QString::fromUtf8(body));
    const auto value = [&](const char* key) {
      return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const Pending pending = m_codes.take(value("code"));  // a code works once
    // PKCE's S256 method: the SHA-256 of the verifier, in unpadded base64url, must equal the
    // challenge sent to /authorize.
    const QString challenge = QString::fromLatin1(base64Url(
        QCryptographicHash::hash(value("code_verifier").toLatin1(), QCryptographicHash::Sha256)));
    // An unknown or already used code yields an empty Pending, caught by its empty challenge. A
    // refused try has used up its code as well.
    if (refuseTokens || pending.challenge.isEmpty() || challenge != pending.challenge ||
        value("redirect_uri") != pending.redirectUri || value("client_id") != clientId) {
      reply = response("400 Bad Request", json({{"error", "invalid_grant"}}));
    } else {
      QJsonObject tokens{{"token_type", "Bearer"}};
      if (token.idToken) tokens.insert("id_token", QString::fromLatin1(idToken(pending.nonce)));
      if (token.accessToken) tokens.insert("access_token", "access-1");
      reply = response("200 OK", json(tokens));
    }
  } else {
    // A request to /token by another method than POST ends here too.
    reply = response("404 Not Found", "{}");
  }
  socket->write(reply);
  // Closes only after the written bytes have gone out, as the "Connection: close" header
  // announced.
  socket->disconnectFromHost();
}

}  // namespace mrv::test
