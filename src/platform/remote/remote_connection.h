#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QUrl>
#include <functional>
#include <memory>

#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "engine/subscription.h"
#include "platform/backend_link.h"
#include "platform/remote/message_rate.h"

class QWebSocket;

namespace mrv::platform {
class CallerIdentity;
}

namespace mrv::platform::remote {

// The app's one connection to a network server (docs/server-protocol.md), under the remote
// adapters of the store, accounts, files, steps and pushes. It is online once the server answers
// its first message (a full server closes a new connection at once), and reconnects with a
// growing wait,
// proves the signed-in member with a fresh ID token before anything that needs one, and keeps
// what must outlive a lost connection:
// - commits wait while offline and go out in the order they were made; one whose answer was lost
//   is sent again under its id, which the server answers without applying it twice. Those not
//   answered are kept in a file of the profile (Options::queueFile), so the next start of the app
//   sends them, under the same ids, as the member who made them;
// - a request or a live query the server refuses as "unauthenticated" (its token expired by the
//   server's clock, or was replaced) is sent once more with a token made afresh; a second refusal,
//   or a refresh that fails (the sign-in has ended, and the member is signed out), fails it;
// - live queries are asked for again after each reconnect (and after a change of member), once
//   the commits that wait have gone out, and their owners turn the fresh result into the changes
//   they missed;
// - other requests wait for a reconnect only a little (kOfflineGrace), then fail "unavailable";
//   one under way when the connection is lost (a step, an upload) fails "unavailable" rather than
//   run twice.
// It sends no faster than the server reads (the rates of messages and bytes docs/server-protocol.md
// gives, which a server enforces by closing the connection): what is more waits its turn, in
// order, so resending a thousand listens after a reconnect or a new token, or a large upload,
// never gets the connection closed.
class RemoteConnection final : public QObject, public BackendLink {
  Q_OBJECT

 public:
  struct Options {
    QUrl url;  // wss://HOST:PORT
    // Certificates trusted besides the system's (a server's self-signed one).
    QList<QSslCertificate> trusted;
    std::shared_ptr<CallerIdentity> identity;
    // Where the commits not answered yet are kept across runs; empty: in memory only.
    QString queueFile;
  };

  static constexpr Millis kFirstRetry{500};
  static constexpr Millis kLongestRetry{30'000};
  static constexpr Millis kOfflineGrace{10'000};
  static constexpr Millis kPingEvery{30'000};
  // A ping on the network unanswered this long (the server answers any message at once) means
  // the connection died without a word (the machine slept, a router forgot it): it is dropped and
  // made again. Counted from when the ping left, not when it was queued, so a clock that jumps
  // (a wake from sleep) first gets a ping of its own through.
  static constexpr Millis kSilenceBound = 2 * kPingEvery;
  // A connection that stays up this long counts as made: the waits between attempts start
  // afresh. One the server closes sooner (full, or refusing what it was sent) keeps backing off.
  static constexpr Millis kStableAfter{10'000};
  // The app keeps below the protocol's rate, so frames that travel bunched and the pings still fit.
  static constexpr double kSendPerSecond = kMessagesPerSecond * 0.9;
  static constexpr double kSendBurst = kMessageBurst * 0.9;
  static constexpr double kSendBytesPerSecond = kBytesPerSecond * 0.9;
  static constexpr double kSendByteBurst = kBytesPerSecond * kByteWindowSeconds * 0.9;

  explicit RemoteConnection(Options options);
  ~RemoteConnection() override;

  State state() const { return m_state; }
  State linkState() const override { return m_state; }
  QString refusal() const override { return m_refusal; }
  Subscription watchLinkState(std::function<void(State)> onChange) override;
  const QUrl& url() const { return m_options.url; }

  enum class Kind {
    Read,     // safe to send again: waits for a reconnect a little
    Commit,   // carries a commit id: waits for a reconnect as long as it takes
    Once,     // must not run twice: fails when the connection is lost under it
    Account,  // account requests: need no ID token (they make one), else as Once
  };
  // The request's result, or mrv::Error as the server answered or "unavailable".
  QCoro::Task<QJsonValue> request(QJsonObject message, Kind kind);
  // A message whose answer nobody waits for, sent now as the current member; dropped while the
  // connection is down (what it says must then hold without it, as an acknowledgement that the
  // server asks for again).
  void post(QJsonObject message);
  // For threads other than this object's (the download server): blocks until the answer.
  QJsonValue requestBlocking(const QJsonObject& message);

  // A live query or document, asked for again after every reconnect and change of member.
  // `onEvent` gets its events; after a "listenError" one the listen has ended.
  Subscription listen(QJsonObject message, std::function<void(const QJsonObject&)> onEvent);
  // A push receiver, started again after every reconnect and change of member.
  Subscription receivePushes(QJsonObject message, std::function<void(const QJsonObject&)> onEvent);

  // A new commit id: random, so no two clients' commits share one.
  static QString newCommitId();

 signals:
  void stateChanged();

 private:
  struct Pending;
  struct Stream;
  void connectNow();
  void onConnected();
  // The server's first message on a connection: it took the connection.
  void onAccepted();
  void onDisconnected();
  void onSslErrors(const QList<QSslError>& errors);
  void onText(const QString& text);
  void setState(State state);
  void sendFrame(const QJsonObject& message);
  // Sends what the rate allows of m_outbox now, and schedules the rest.
  void flushOutbox();
  // Sends what waits, in order, once the connection carries the current member's token.
  QCoro::Task<> pump();
  void failWaiting(bool onlyReads);
  // A token fetch failed: what waits waits for a retry, or fails if the sign-in has ended.
  void tokenFailed(const Error& failed, const std::optional<QString>& member);
  // A request or a live query the server refused as "unauthenticated": sent again behind a fresh
  // token (once), or failed.
  struct Refused;
  void retryWithFreshToken(Refused refused);
  QCoro::Task<> refreshToken();
  // A listen the server ended with `event`: asked for again behind a fresh token, or ended.
  void streamRefused(qint64 id, const std::shared_ptr<Stream>& stream, const QJsonObject& event);
  // Pings, or drops a connection whose last ping went unanswered past kSilenceBound.
  void pingOrGiveUp();
  // The commits not answered yet, in the file.
  void keepCommit(const std::shared_ptr<Pending>& p);
  void forgetCommit(const std::shared_ptr<Pending>& p);
  void scheduleKeep();
  void writeKept();
  void restoreKept();
  Subscription addStream(bool push, QJsonObject message,
                         std::function<void(const QJsonObject&)> onEvent);
  void sendStream(qint64 id, Stream& stream);

  Options m_options;
  QWebSocket* m_socket;
  State m_state = State::Connecting;
  qint64 m_nextId = 1;
  QList<std::shared_ptr<Pending>> m_waiting;      // not sent yet, in order
  QMap<qint64, std::shared_ptr<Pending>> m_sent;  // sent, not answered, by id
  QMap<qint64, std::shared_ptr<Stream>> m_streams;
  QList<std::shared_ptr<Pending>> m_kept;  // commits not answered yet, in the order made
  bool m_keepScheduled = false;
  // Requests and listens refused as "unauthenticated" that wait for the token being made afresh.
  QList<Refused> m_afterRefresh;
  bool m_refreshing = false;
  QList<qint64> m_unsentStreams;       // not asked for since the last token was sent, in order
  std::optional<QString> m_sentToken;  // what the connection carries; none: nothing yet
  bool m_pumping = false;
  bool m_pumpAgain = false;
  bool m_accepted = false;
  QString m_refusal;
  int m_attempts = 0;
  Timer m_retry;
  Timer m_grace;
  Timer m_ping;
  // A ping not answered yet (nothing heard since it was queued), and when it left, once it has.
  bool m_pingUnanswered = false;
  std::optional<qint64> m_pingLeftAt;
  // A token fetch that failed while online is tried again after this.
  Timer m_tokenRetry;
  int m_tokenAttempts = 0;
  Timer m_stable;
  QList<QByteArray> m_outbox;  // frames waiting for the rate, in order
  MessageRate m_sendRate{kSendPerSecond, kSendBurst};
  MessageRate m_sendBytes{kSendBytesPerSecond, kSendByteBurst};
  Timer m_pace;
  bool m_pacing = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv::platform::remote
