#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <memory>
#include <optional>

namespace mrv::test {

// A small OpenID Connect provider of the tests' own on 127.0.0.1: a discovery document, its key
// set (an RSA key made when it starts), an authorisation endpoint that answers at once as the
// member would in the browser, and a token endpoint that checks the code and its PKCE verifier.
// `openInBrowser` is the "system browser": it follows an address as a browser would (the
// provider's redirect leads it to the app's loopback listener).
class TestOidcProvider {
 public:
  TestOidcProvider();
  ~TestOidcProvider();

  QString issuer() const;
  QString clientId = QStringLiteral("marovine-desktop");

  // What the next ID token says.
  struct Token {
    QString subject = QStringLiteral("provider-user-1");
    QString email = QStringLiteral("ann@example.com");
    bool emailVerified = true;
    QString name = QStringLiteral("Ann Lee");
    std::optional<QString> audience;  // none: the client id
    qint64 lifetimeSeconds = 3600;
    bool forged = false;      // signed with a key the provider does not publish, under its key id
    bool idToken = true;      // the token endpoint's answer holds an ID token
    bool accessToken = true;  // and an access token
  };
  Token token;

  // What the member does in the browser.
  // Fails: the provider sends the member back with an error and its description.
  enum class Member { Consents, Declines, ClosesTheBrowser, Fails };
  Member member = Member::Consents;
  bool openInBrowser(const QUrl& url);
  // The last address the browser was sent to.
  QUrl lastOpened;

  // Makes a new signing key under a new key id (the old one is no longer published).
  void rotateKey();
  int keySetRequests = 0;
  int tokenRequests = 0;
  // Answers posted back as a form (response_mode=form_post), which the browser then submits.
  int formPosts = 0;
  // The token endpoint refuses every code.
  bool refuseTokens = false;
  // While set, the discovery document is not answered; releaseDiscovery() answers those asked.
  bool holdDiscovery = false;
  int discoveryRequests = 0;
  void releaseDiscovery();

 private:
  struct Pending {
    QString challenge;
    QString nonce;
    QString redirectUri;
  };
  void answer(QTcpSocket* socket, const QByteArray& method, const QUrl& url,
              const QByteArray& body);
  QByteArray idToken(const QString& nonce);
  QByteArray discoveryDocument() const;

  QTcpServer m_server;
  QNetworkAccessManager m_browser;
  struct Keys;
  std::unique_ptr<Keys> m_keys;
  QHash<QString, Pending> m_codes;
  QHash<QTcpSocket*, QByteArray> m_buffers;
  QList<QPointer<QTcpSocket>> m_heldDiscovery;
  int m_nextCode = 1;
};

}  // namespace mrv::test
