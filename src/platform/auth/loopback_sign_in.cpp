#include "platform/auth/loopback_sign_in.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "engine/error.h"
#include "platform/http/json_fetch.h"

namespace mrv::platform::auth {
namespace {

// The longest request head the listener reads; a browser's redirect is far shorter.
constexpr qsizetype kMaxRequestHead = 16 * 1024;

QByteArray httpResponse(const char* status, const QByteArray& html) {
  return QByteArrayLiteral("HTTP/1.1 ") + status +
         "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\n"
         "Content-Length: " +
         QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html;
}

QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString withoutSlash(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

// https, or http to this machine (a provider run by the tests, or a developer's own).
bool usableEndpoint(const QUrl& url) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  const QHostAddress address(url.host());
  return url.scheme() == QLatin1String("http") && !address.isNull() && address.isLoopback();
}

Error unreachable(const QString& what) {
  return Error(errc::kNetworkRequestFailed, what);
}

}  // namespace

QString randomUrlSafeText(int length) {
  static const QString alphabet =
      QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-._");
  QString text;
  text.reserve(length);
  for (int i = 0; i < length; ++i) {
    text.append(
        alphabet.at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(alphabet.size()))));
  }
  return text;
}

QString sha256HexOf(const QString& text) {
  return QString::fromLatin1(
      QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray browserPage(const QString& text, const QString& script) {
  QString page = QStringLiteral(
                     "<!doctype html><html><head><meta charset=\"utf-8\"><title>Marovine</title>"
                     "<meta name=\"viewport\" content=\"width=device-width\"></head>"
                     "<body style=\"font-family:sans-serif;text-align:center;padding-top:20vh\">"
                     "<p>%1</p>")
                     .arg(text.toHtmlEscaped());
  if (!script.isEmpty()) page += QStringLiteral("<script>") + script + QStringLiteral("</script>");
  page += QStringLiteral("</body></html>");
  return page.toUtf8();
}

LoopbackRedirect::LoopbackRedirect() {
  if (!m_server.listen(QHostAddress::LocalHost, 0)) {
    throw Error(errc::kUnavailable,
                QStringLiteral("no loopback port for the sign-in: %1").arg(m_server.errorString()));
  }
  QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { handle(socket); });
    }
  });
}

LoopbackRedirect::~LoopbackRedirect() {
  cancel();
  m_server.close();
}

QUrl LoopbackRedirect::origin() const {
  return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()));
}

void LoopbackRedirect::servePage(const QString& path, QByteArray html) {
  m_pages.insert(path, std::move(html));
}

void LoopbackRedirect::handle(QTcpSocket* socket) {
  if (!socket->canReadLine() && socket->bytesAvailable() < kMaxRequestHead) return;
  const QByteArray requestLine = socket->readLine(kMaxRequestHead).trimmed();
  const QList<QByteArray> parts = requestLine.split(' ');
  QByteArray answer;
  if (parts.size() != 3 || parts[0] != "GET") {
    answer = httpResponse("405 Method Not Allowed", {});
  } else {
    const QUrl url = origin().resolved(QUrl::fromEncoded(parts[1]));
    const QString path = url.path();
    if (m_open && path == m_waitPath) {
      if (m_accept(url)) {
        m_open = false;
        socket->write(httpResponse("200 OK", m_donePage));
        socket->disconnectFromHost();
        // Completed from the event loop, not from within the socket's signal: the waiting flow may
        // end at once and take this listener, and its sockets, with it.
        QMetaObject::invokeMethod(
            &m_server, [expected = *m_expected, url]() mutable { expected.complete(url); },
            Qt::QueuedConnection);
        return;
      }
      answer = httpResponse("400 Bad Request", m_refusedPage);
    } else if (m_pages.contains(path)) {
      answer = httpResponse("200 OK", m_pages.value(path));
    } else {
      answer = httpResponse("404 Not Found", {});
    }
  }
  socket->write(answer);
  socket->disconnectFromHost();
}

void LoopbackRedirect::expect(QString path, std::function<bool(const QUrl&)> accept,
                              QByteArray donePage, QByteArray refusedPage) {
  m_waitPath = std::move(path);
  m_accept = std::move(accept);
  m_donePage = std::move(donePage);
  m_refusedPage = std::move(refusedPage);
  m_expected = Completer<QUrl>();
  m_open = true;
}

QCoro::Task<QUrl> LoopbackRedirect::wait(Millis timeout) {
  Completer<QUrl> expected = m_expected.value();
  const Timer limit = clock().singleShot(
      timeout, [this] { stop(QStringLiteral("the browser did not come back")); });
  co_return co_await expected;
}

void LoopbackRedirect::cancel() {
  stop(QStringLiteral("the sign-in was cancelled"));
}

void LoopbackRedirect::stop(const QString& why) {
  if (!m_open) return;
  m_open = false;
  m_expected->fail(Error(errc::kCancelled, why));
}

OidcLoopbackSignIn::OidcLoopbackSignIn(QString providerId, OidcClientSettings settings,
                                       BrowserOpener opener)
    : m_providerId(std::move(providerId)),
      m_settings(std::move(settings)),
      m_opener(std::move(opener)) {}

OidcLoopbackSignIn::~OidcLoopbackSignIn() {
  cancel();
}

void OidcLoopbackSignIn::cancel() {
  if (m_redirect) m_redirect->cancel();
}

QCoro::Task<AuthCredential> OidcLoopbackSignIn::signIn(IdentityProvider::Request request) {
  if (!m_settings.isSet() || !usableEndpoint(QUrl(m_settings.issuer))) {
    throw Error(errc::kOperationNotAllowed,
                QStringLiteral("sign-in with %1 is not set up").arg(m_providerId));
  }
  const OidcClientSettings settings = m_settings;
  QNetworkAccessManager network;

  auto discovering = http::getJson(
      network,
      QUrl(withoutSlash(settings.issuer) + QStringLiteral("/.well-known/openid-configuration")));
  const http::JsonReply discovery = co_await std::move(discovering);
  const QUrl authorize(discovery.body.value(QStringLiteral("authorization_endpoint")).toString());
  const QUrl tokenEndpoint(discovery.body.value(QStringLiteral("token_endpoint")).toString());
  if (discovery.status != 200 || !usableEndpoint(authorize) || !usableEndpoint(tokenEndpoint)) {
    throw unreachable(
        QStringLiteral("the provider's discovery document names no usable endpoints"));
  }

  LoopbackRedirect redirect;
  const ActiveRedirect active(m_redirect, redirect);
  const QString redirectUri = redirect.origin().toString() + QStringLiteral("/callback");
  const QString state = randomUrlSafeText(43);
  const QString verifier = randomUrlSafeText(64);
  const QString challenge =
      base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
  QString rawNonce;
  QString hashedNonce = request.hashedNonce;
  if (hashedNonce.isEmpty()) {
    rawNonce = randomUrlSafeText(32);
    hashedNonce = sha256HexOf(rawNonce);
  }
  QStringList scopes{QStringLiteral("openid")};
  for (const QString& scope : request.scopes) {
    if (!scopes.contains(scope)) scopes.append(scope);
  }
  QUrlQuery query(authorize);
  query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
  query.addQueryItem(QStringLiteral("client_id"), settings.clientId);
  query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  query.addQueryItem(QStringLiteral("scope"), scopes.join(QLatin1Char(' ')));
  query.addQueryItem(QStringLiteral("state"), state);
  query.addQueryItem(QStringLiteral("nonce"), hashedNonce);
  query.addQueryItem(QStringLiteral("code_challenge"), challenge);
  query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  QUrl address = authorize;
  address.setQuery(query);

  // Only the redirect that carries this sign-in's state ends the wait: another page cannot
  // hand the app a code of its own choosing.
  const auto ours = [state](const QUrl& url) {
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state;
  };
  const QByteArray done = browserPage(request.returnPageText);
  redirect.expect(QStringLiteral("/callback"), ours, browserPage(request.returnPageText),
                  browserPage({}));
  if (!m_opener || !m_opener(address)) {
    throw Error(errc::kUnavailable, QStringLiteral("no browser took the sign-in page"));
  }
  auto waiting = redirect.wait(m_timeout);
  const QUrl back = co_await std::move(waiting);
  const QUrlQuery answer(back);
  const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
  if (!error.isEmpty()) {
    if (error == QLatin1String("access_denied")) {
      throw Error(errc::kCancelled, QStringLiteral("the sign-in was declined in the browser"));
    }
    throw Error(errc::kInvalidCredential, QStringLiteral("the provider answered %1").arg(error));
  }
  const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) throw Error(errc::kInvalidCredential, QStringLiteral("no code came back"));

  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
  form.addQueryItem(QStringLiteral("code"), code);
  form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  form.addQueryItem(QStringLiteral("client_id"), settings.clientId);
  form.addQueryItem(QStringLiteral("code_verifier"), verifier);
  if (!settings.clientSecret.isEmpty()) {
    form.addQueryItem(QStringLiteral("client_secret"), settings.clientSecret);
  }
  auto exchanging = http::postForm(network, tokenEndpoint, form);
  const http::JsonReply tokens = co_await std::move(exchanging);
  const QString idToken = tokens.body.value(QStringLiteral("id_token")).toString();
  if (tokens.status != 200 || idToken.isEmpty()) {
    throw Error(errc::kInvalidCredential,
                QStringLiteral("the provider gave no ID token (%1)")
                    .arg(tokens.body.value(QStringLiteral("error")).toString()));
  }
  AuthCredential credential;
  credential.providerId = m_providerId;
  credential.idToken = idToken;
  credential.accessToken = tokens.body.value(QStringLiteral("access_token")).toString();
  credential.rawNonce = rawNonce;
  co_return credential;
}

}  // namespace mrv::platform::auth
