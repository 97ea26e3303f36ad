/*
 * Runs a browser sign-in for a desktop app: it fetches the provider's discovery document, opens
 * the authorisation page, waits on a loopback port for the browser to return, and exchanges the
 * code for tokens. The listener collects each request's bytes, parses them once complete, and lets
 * a caller-supplied test decide which request ends the wait. expect() must come before wait() and
 * before the browser opens. One open flag makes the answer, the time-out and a cancel exclude each
 * other, so whichever comes first settles the wait.
 */
#include "platform/auth/loopback_sign_in.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "engine/async.h"
#include "engine/error.h"
#include "platform/http/json_fetch.h"

namespace mrv::platform::auth {
namespace {

// The longest request head the listener reads; a browser's redirect is far shorter.
constexpr qsizetype kMaxRequestHead = 16 * 1024;
// The longest form the listener takes; a provider's posted answer (code, state, ID token, the
// member's name) is far shorter.
constexpr qsizetype kMaxRequestBody = 64 * 1024;

// Content-Length counts the bytes of the encoded page, not its characters. The "Connection: close"
// header matches the callers, which disconnect after each answer.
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

// Without this, an issuer ending in "/" would give a double slash before ".well-known".
QString withoutSlash(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

// https, or http to this machine (a provider run by the tests, or a developer's own).
bool usableEndpoint(const QUrl& url) {
  // A missing or relative address has no host, so an absent discovery field ends here as unusable.
  if (!url.isValid() || url.host().isEmpty()) return false;
  if (url.scheme() == QLatin1String("https")) return true;
  const QHostAddress address(url.host());
  return url.scheme() == QLatin1String("http") && !address.isNull() && address.isLoopback();
}

Error unreachable(const QString& what) {
  return Error(errc::kNetworkRequestFailed, what);
}

}  // namespace

// The alphabet has 65 characters and bounded(65) yields 0 to 64, so each draw is a valid index
// worth about 6 bits. All of them are unreserved in URLs, so the text needs no escaping in a
// query.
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

// The script goes in unescaped, so it must come from the program itself. It is appended after
// arg() has run, so a percent sign in it is not taken for a placeholder. An empty text gives a
// blank page.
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
  // Binding to the loopback address keeps the port out of reach of other machines; port 0 lets the
  // system choose a free one, which origin() then reports.
  if (!m_server.listen(QHostAddress::LocalHost, 0)) {
    throw Error(errc::kUnavailable,
                QStringLiteral("no loopback port for the sign-in: %1").arg(m_server.errorString()));
  }
  QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
    // One newConnection signal may stand for several waiting connections, so the queue is emptied
    // each time.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      // Buffers are keyed by the socket's address in memory. An entry left behind by a connection
      // that closed mid-request could otherwise be picked up by a later socket at the same
      // address.
      QObject::connect(socket, &QObject::destroyed, &m_server,
                       [this, socket] { m_buffers.remove(socket); });
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
    }
  });
}

// A wait still open fails with "cancelled" before the listener closes, so its coroutine is not
// left hanging.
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

// Runs on each readyRead, as TCP may deliver a request in pieces: it adds to the connection's
// buffer and returns until head and body are complete, then passes the parsed request to handle()
// once.
void LoopbackRedirect::read(QTcpSocket* socket) {
  QByteArray& buffer = m_buffers[socket];
  buffer += socket->readAll();
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0) {
    if (buffer.size() > kMaxRequestHead) {
      socket->write(httpResponse("431 Request Header Fields Too Large", {}));
      socket->disconnectFromHost();
    }
    return;
  }
  // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
  // below remove.
  const QList<QByteArray> head = buffer.left(headEnd).split('\n');
  // Stays 0 when no Content-Length is sent, as with a browser's plain GET, so such a request is
  // complete at the blank line.
  qsizetype length = 0;
  QByteArray contentType;
  for (const QByteArray& line : head.mid(1)) {
    const qsizetype colon = line.indexOf(':');
    const QByteArray name = line.left(colon).trimmed().toLower();
    if (name == "content-length") length = line.mid(colon + 1).trimmed().toLongLong();
    if (name == "content-type") contentType = line.mid(colon + 1).trimmed().toLower();
  }
  if (length < 0 || length > kMaxRequestBody) {
    socket->write(httpResponse("413 Content Too Large", {}));
    socket->disconnectFromHost();
    return;
  }
  // The 4 is the blank line's "\r\n\r\n". With the head ending at byte 300 and a form of 120
  // bytes, handling starts once 424 bytes are in.
  if (buffer.size() < headEnd + 4 + length) return;  // the rest of the form is on its way
  const QList<QByteArray> requestLine = head.first().trimmed().split(' ');
  const QByteArray body = buffer.mid(headEnd + 4, length);
  // This ends the life of what `buffer` refers to, so the request line and the body are copied out
  // first.
  m_buffers.remove(socket);
  if (requestLine.size() != 3) {
    socket->write(httpResponse("400 Bad Request", {}));
    socket->disconnectFromHost();
    return;
  }
  handle(socket, requestLine[0], requestLine[1], contentType, body);
}

// Answers one complete request. The awaited path comes first while the wait is open, then the
// served pages; methods other than GET get 405, except a form posted to the awaited path.
void LoopbackRedirect::handle(QTcpSocket* socket, const QByteArray& method,
                              const QByteArray& target, const QByteArray& contentType,
                              const QByteArray& body) {
  QUrl url = origin().resolved(QUrl::fromEncoded(target));
  const QString path = url.path();
  // Once an answer has been accepted or the wait stopped, the same path counts as an ordinary one,
  // so a reload cannot complete the wait twice.
  const bool expected = m_open && path == m_waitPath;
  // A form posted back carries the answer a GET carries in its query.
  const bool form =
      method == "POST" && expected && contentType.startsWith("application/x-www-form-urlencoded");
  QByteArray answer;
  if (method != "GET" && !form) {
    answer = httpResponse("405 Method Not Allowed", {});
  } else if (expected) {
    // Forms write a space as "+", which QUrlQuery would keep as a plus. A real plus arrives as
    // "%2B" and is untouched here: "Ann+Lee" becomes "Ann Lee", "a%2Bb" still means "a+b".
    if (form) url.setQuery(QString::fromLatin1(body).replace(QLatin1Char('+'), QLatin1Char(' ')));
    if (m_accept(url)) {
      // Closed before completing, so a time-out or cancel that arrives before the queued call runs
      // finds nothing to fail.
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
    // The wait stays open after a refusal, so a stray or forged request does not end the sign-in.
    answer = httpResponse("400 Bad Request", m_refusedPage);
  } else if (m_pages.contains(path)) {
    answer = httpResponse("200 OK", m_pages.value(path));
  } else {
    answer = httpResponse("404 Not Found", {});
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
  // A fresh completer for each expectation, so an earlier outcome cannot satisfy the new wait.
  m_expected = Completer<QUrl>();
  m_open = true;
}

// Needs an earlier expect(): value() throws when no completer has been set. The timer is a local
// of the coroutine and so lasts as long as the wait.
QCoro::Task<QUrl> LoopbackRedirect::wait(Millis timeout, Error late) {
  Completer<QUrl> expected = m_expected.value();
  const Timer limit = clock().singleShot(timeout, [this, late] { stop(late); });
  co_return co_await expected;
}

QCoro::Task<QUrl> LoopbackRedirect::wait(Millis timeout) {
  return wait(timeout, Error(errc::kCancelled, QStringLiteral("the browser did not come back")));
}

void LoopbackRedirect::cancel() {
  stop(Error(errc::kCancelled, QStringLiteral("the sign-in was cancelled")));
}

void LoopbackRedirect::stop(Error why) {
  // The flag is false until expect() has set m_expected, so the dereference below is sound, and a
  // second stop or one after the answer does nothing.
  if (!m_open) return;
  m_open = false;
  m_expected->fail(std::move(why));
}

OidcLoopbackSignIn::OidcLoopbackSignIn(QString providerId, OidcClientSettings settings,
                                       BrowserOpener opener)
    : m_providerId(std::move(providerId)),
      m_settings(std::move(settings)),
      m_opener(std::move(opener)) {}

OidcLoopbackSignIn::~OidcLoopbackSignIn() {
  cancel();
}

// Reaches whichever step is waiting: the discovery fetch or the listener. The flag covers the gap
// between them, where neither wait is open; signIn() reads it before it creates the listener.
void OidcLoopbackSignIn::cancel() {
  if (!m_underWay) return;
  m_cancelled = true;
  if (m_discovery)
    m_discovery->fail(Error(errc::kCancelled, QStringLiteral("the sign-in was cancelled")));
  if (m_redirect) m_redirect->cancel();
}

QCoro::Task<http::JsonReply> OidcLoopbackSignIn::discover(QUrl url) {
  // The fetch goes on by itself, with its own network access, so that a cancel ends the wait for
  // it at once; its late answer is dropped.
  Completer<http::JsonReply> discovery;
  m_discovery = discovery;
  // The address is a parameter rather than a capture: parameters are kept in the coroutine's
  // frame, while captures would die with the temporary lambda at the end of this statement.
  mrv::detail::forwardInto(
      [](QUrl address) -> QCoro::Task<http::JsonReply> {
        QNetworkAccessManager network;
        auto fetching = http::getJson(network, std::move(address));
        co_return co_await std::move(fetching);
      }(std::move(url)),
      discovery);
  co_return co_await discovery;
}

// Takes the flow from discovery to tokens in one coroutine. The two refusals come before UnderWay
// is built, so a second call that is turned away leaves the first one's flags alone.
QCoro::Task<AuthCredential> OidcLoopbackSignIn::signIn(IdentityProvider::Request request) {
  if (!m_settings.isSet() || !usableEndpoint(QUrl(m_settings.issuer))) {
    throw Error(errc::kOperationNotAllowed,
                QStringLiteral("sign-in with %1 is not set up").arg(m_providerId));
  }
  if (m_underWay) throw Error(errc::kAborted, QStringLiteral("a sign-in is already under way"));
  const OidcClientSettings settings = m_settings;
  // Resets the state on every way out, including the throws below, so that a failed sign-in does
  // not block the next one.
  struct UnderWay {
    OidcLoopbackSignIn& flow;
    explicit UnderWay(OidcLoopbackSignIn& f) : flow(f) {
      flow.m_underWay = true;
      flow.m_cancelled = false;
    }
    ~UnderWay() {
      flow.m_underWay = false;
      flow.m_discovery.reset();
    }
  } underWay(*this);
  QNetworkAccessManager network;

  auto discovering = discover(
      QUrl(withoutSlash(settings.issuer) + QStringLiteral("/.well-known/openid-configuration")));
  const http::JsonReply discovery = co_await std::move(discovering);
  m_discovery.reset();
  const QUrl authorize(discovery.body.value(QStringLiteral("authorization_endpoint")).toString());
  const QUrl tokenEndpoint(discovery.body.value(QStringLiteral("token_endpoint")).toString());
  // A failed fetch and a document without usable endpoints are reported alike, as a provider that
  // cannot be reached.
  if (discovery.status != 200 || !usableEndpoint(authorize) || !usableEndpoint(tokenEndpoint)) {
    throw unreachable(
        QStringLiteral("the provider's discovery document names no usable endpoints"));
  }

  if (m_cancelled) throw Error(errc::kCancelled, QStringLiteral("the sign-in was cancelled"));
  LoopbackRedirect redirect;
  // Declared after the listener and so destroyed before it: cancel() can never follow a pointer to
  // a listener that is gone.
  const ActiveRedirect active(m_redirect, redirect);
  // The token request must repeat this text exactly, port included, so both requests use the same
  // variable.
  const QString redirectUri = redirect.origin().toString() + QStringLiteral("/callback");
  const QString state = randomUrlSafeText(43);
  // PKCE allows verifiers of 43 to 128 characters. The browser sees only the hash; the verifier
  // itself goes out later with the code, showing that both requests come from the same client.
  const QString verifier = randomUrlSafeText(64);
  // The 32 hash bytes become 43 characters once the padding is dropped.
  const QString challenge =
      base64Url(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
  QString rawNonce;
  QString hashedNonce = request.hashedNonce;
  // When the caller brings its own hash, the raw nonce is known only to the caller and stays empty
  // in the credential.
  if (hashedNonce.isEmpty()) {
    rawNonce = randomUrlSafeText(32);
    hashedNonce = sha256HexOf(rawNonce);
  }
  // A request for "openid" and "email" gives "openid email", without a repeat.
  QStringList scopes{QStringLiteral("openid")};
  for (const QString& scope : request.scopes) {
    if (!scopes.contains(scope)) scopes.append(scope);
  }
  // Starts from the query the endpoint already has, so parameters the provider put there survive.
  QUrlQuery query(authorize);
  query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
  query.addQueryItem(QStringLiteral("client_id"), settings.clientId);
  query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  query.addQueryItem(QStringLiteral("scope"), scopes.join(QLatin1Char(' ')));
  query.addQueryItem(QStringLiteral("state"), state);
  query.addQueryItem(QStringLiteral("nonce"), hashedNonce);
  query.addQueryItem(QStringLiteral("code_challenge"), challenge);
  query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
  if (!request.responseMode.isEmpty())
    query.addQueryItem(QStringLiteral("response_mode"), request.responseMode);
  QUrl address = authorize;
  address.setQuery(query);

  // Only the redirect that carries this sign-in's state ends the wait: another page cannot
  // hand the app a code of its own choosing.
  const auto ours = [state](const QUrl& url) {
    // A redirect without a state yields an empty text, which does not match either.
    return QUrlQuery(url).queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) == state;
  };
  const QByteArray done = browserPage(request.returnPageText);
  redirect.expect(QStringLiteral("/callback"), ours, done, browserPage({}));
  // An empty std::function would throw its own exception when called, so it is tested first.
  if (!m_opener || !m_opener(address)) {
    throw Error(errc::kUnavailable, QStringLiteral("no browser took the sign-in page"));
  }
  auto waiting =
      request.timeout.count() > 0
          ? redirect.wait(request.timeout,
                          Error(errc::kDeadlineExceeded, QStringLiteral("the sign-in timed out")))
          : redirect.wait(m_timeout);
  const QUrl back = co_await std::move(waiting);
  const QUrlQuery answer(back);
  const QString error = answer.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
  // Looked at before the code, because a refusal brings an error and no code. A decline counts as
  // the member cancelling; other errors keep the provider's description.
  if (!error.isEmpty()) {
    if (error == QLatin1String("access_denied")) {
      throw Error(errc::kCancelled, QStringLiteral("the sign-in was declined in the browser"));
    }
    throw Error(kProviderRefused,
                answer.queryItemValue(QStringLiteral("error_description"), QUrl::FullyDecoded));
  }
  const QString code = answer.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
  if (code.isEmpty()) throw Error(kProviderRefused, QStringLiteral("no code came back"));

  QUrlQuery form;
  form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
  form.addQueryItem(QStringLiteral("code"), code);
  form.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
  form.addQueryItem(QStringLiteral("client_id"), settings.clientId);
  form.addQueryItem(QStringLiteral("code_verifier"), verifier);
  // Left out altogether when not set, as clients registered without a secret have none to send.
  if (!settings.clientSecret.isEmpty()) {
    form.addQueryItem(QStringLiteral("client_secret"), settings.clientSecret);
  }
  auto exchanging = http::postForm(network, tokenEndpoint, form);
  const http::JsonReply tokens = co_await std::move(exchanging);
  if (tokens.status != 200) {
    throw Error(kTokenRequestFailed,
                QStringLiteral("the provider gave no tokens (%1)")
                    .arg(tokens.body.value(QStringLiteral("error")).toString()));
  }
  AuthCredential credential;
  credential.providerId = m_providerId;
  credential.idToken = tokens.body.value(QStringLiteral("id_token")).toString();
  credential.accessToken = tokens.body.value(QStringLiteral("access_token")).toString();
  credential.rawNonce = rawNonce;
  co_return credential;
}

}  // namespace mrv::platform::auth
