#pragma once

#include <QCoro/QCoroTask>
#include <QHash>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/auth/identity_provider.h"
#include "platform/http/json_fetch.h"

namespace mrv::platform::auth {

// Hands an address to the system browser; false when nothing took it.
using BrowserOpener = std::function<bool(const QUrl&)>;

// Codes of the browser flow's own failures, besides "cancelled", "deadline-exceeded" and
// "network-request-failed" (the provider cannot be reached).
// The provider sent the member back with an error other than a decline; the message is its
// description, or empty.
inline constexpr auto kProviderRefused = "provider-refused";
// The provider's token endpoint did not exchange the code for tokens.
inline constexpr auto kTokenRequestFailed = "token-request-failed";

// A listener on 127.0.0.1, at a port the system picks, that takes the browser's way back to the
// app (RFC 8252's loopback redirect): a GET whose query carries the answer, or a POSTed form
// (response_mode=form_post), which `accept` sees as the query of the address. Each request is
// answered and closed; only the request that `accept` takes ends the wait.
class LoopbackRedirect {
 public:
  // Fails with "unavailable" when no port can be had.
  LoopbackRedirect();
  ~LoopbackRedirect();
  LoopbackRedirect(const LoopbackRedirect&) = delete;
  LoopbackRedirect& operator=(const LoopbackRedirect&) = delete;

  // "http://127.0.0.1:<port>".
  QUrl origin() const;
  // Answers GETs of `path` with an HTML page, whatever their query.
  void servePage(const QString& path, QByteArray html);
  // Expects a GET of `path` whose address `accept` takes, answered with `donePage`; others are
  // answered with `refusedPage`. Set it up before the browser is sent off.
  void expect(QString path, std::function<bool(const QUrl&)> accept, QByteArray donePage,
              QByteArray refusedPage);
  // Completes with the expected request's address (also when it came already). Fails with
  // "cancelled" on cancel(), and with `late` after `timeout`.
  QCoro::Task<QUrl> wait(Millis timeout, Error late);
  QCoro::Task<QUrl> wait(Millis timeout);
  void cancel();

 private:
  void read(class QTcpSocket* socket);
  void handle(QTcpSocket* socket, const QByteArray& method, const QByteArray& target,
              const QByteArray& contentType, const QByteArray& body);
  void stop(Error why);

  QTcpServer m_server;
  QHash<QTcpSocket*, QByteArray> m_buffers;  // what each open connection has sent so far
  QHash<QString, QByteArray> m_pages;
  QString m_waitPath;
  std::function<bool(const QUrl&)> m_accept;
  QByteArray m_donePage;
  QByteArray m_refusedPage;
  std::optional<Completer<QUrl>> m_expected;
  bool m_open = false;  // the expected request has not come yet
};

// A provider's OpenID Connect client as the app knows it: its issuer and the app's client id (and,
// for providers that want one from desktop apps, a client secret). All are settings; none is built
// in.
struct OidcClientSettings {
  QString issuer;
  QString clientId;
  QString clientSecret;  // never logged
  bool isSet() const { return !issuer.isEmpty() && !clientId.isEmpty(); }
};

// The desktop's sign-in with an OpenID Connect provider: the authorisation-code flow with PKCE
// (S256) in the system browser, back on a loopback redirect whose `state` must match, the code
// exchanged at the provider's token endpoint. The ID token is handed on as it came: the backend
// verifies it. The nonce the token carries is the SHA-256 of a raw nonce the credential holds.
class OidcLoopbackSignIn {
 public:
  static constexpr Millis kDefaultTimeout{5 * 60 * 1000};

  OidcLoopbackSignIn(QString providerId, OidcClientSettings settings, BrowserOpener opener);
  ~OidcLoopbackSignIn();

  // The credential with the tokens the provider gave (either may be empty: the caller says what
  // a missing one means). Fails with "cancelled" when the member cancels (in the browser, or
  // through cancel() at any step, also before the browser is opened) or the browser never comes
  // back within the client's time-out; "deadline-exceeded" after the request's own time-out;
  // "network-request-failed" when the provider cannot be reached; kProviderRefused and
  // kTokenRequestFailed as said there.
  QCoro::Task<AuthCredential> signIn(IdentityProvider::Request request);
  void cancel();
  void setTimeout(Millis timeout) { m_timeout = timeout; }

 private:
  QCoro::Task<http::JsonReply> discover(QUrl url);

  QString m_providerId;
  OidcClientSettings m_settings;
  BrowserOpener m_opener;
  Millis m_timeout = kDefaultTimeout;
  // The sign-in under way: cancel() reaches the step it waits in.
  bool m_underWay = false;
  bool m_cancelled = false;
  std::optional<Completer<http::JsonReply>> m_discovery;
  LoopbackRedirect* m_redirect = nullptr;
};

// A random text of `length` characters from letters, digits, "-", "." and "_" (a secure source).
QString randomUrlSafeText(int length);
// SHA-256 of the UTF-8 bytes, as 64 lower-case hex digits.
QString sha256HexOf(const QString& text);
// A small page for the browser holding `text` (escaped) and, when given, a script.
QByteArray browserPage(const QString& text, const QString& script = {});

// Marks the listener of the sign-in under way for as long as it lives, so cancel() reaches it.
class ActiveRedirect {
 public:
  ActiveRedirect(LoopbackRedirect*& slot, LoopbackRedirect& redirect) : m_slot(slot) {
    if (m_slot) throw Error(errc::kAborted, QStringLiteral("a sign-in is already under way"));
    m_slot = &redirect;
  }
  ~ActiveRedirect() { m_slot = nullptr; }
  ActiveRedirect(const ActiveRedirect&) = delete;
  ActiveRedirect& operator=(const ActiveRedirect&) = delete;

 private:
  LoopbackRedirect*& m_slot;
};

// One provider's sign-in through the loopback flow, as the provider's plug-in interface.
template <class Interface>
class LoopbackIdentityProvider final : public Interface {
 public:
  LoopbackIdentityProvider(QString providerId, OidcClientSettings settings, BrowserOpener opener)
      : m_flow(std::make_shared<OidcLoopbackSignIn>(std::move(providerId), std::move(settings),
                                                    std::move(opener))) {}
  QCoro::Task<AuthCredential> signIn(IdentityProvider::Request request) override {
    const auto flow = m_flow;
    auto signing = flow->signIn(std::move(request));
    co_return co_await std::move(signing);
  }
  QCoro::Task<> signOut() override { co_return; }
  void cancel() override { m_flow->cancel(); }
  OidcLoopbackSignIn& flow() { return *m_flow; }

 private:
  std::shared_ptr<OidcLoopbackSignIn> m_flow;
};

}  // namespace mrv::platform::auth
