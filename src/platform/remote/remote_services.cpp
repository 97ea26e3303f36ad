/*
 * Puts the accounts, steps, files, pushes and configuration interfaces of the app on one shared
 * RemoteConnection. A call packs its arguments into a JSON message named by "op", hands it to the
 * connection with a Kind, and decodes the answer into the type the interface promises. The Kind is
 * the choice that matters: it decides whether a request that loses its connection is sent again or
 * fails. Downloads differ from the rest, since they block the reader's thread instead of
 * suspending a coroutine. Little state is kept here beyond the connection: the place and current
 * piece of an open download, and the number of the last push told.
 */
#include "platform/remote/remote_services.h"

#include <QBuffer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "engine/error.h"
#include "platform/files/download_urls.h"
#include "platform/remote/remote_connection.h"
#include "platform/remote/wire.h"

namespace mrv::platform::remote {

using Kind = RemoteConnection::Kind;

namespace {
// Drops the answer's value but not its failure: an Error from the server is thrown again at the
// co_await and reaches the caller. The task is taken by value, so it lives in this coroutine's
// frame until the answer is in.
QCoro::Task<> ignoreAnswer(QCoro::Task<QJsonValue> answer) {
  co_await std::move(answer);
}
}  // namespace

// ---- accounts

RemoteAuthBackend::RemoteAuthBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)) {}

// The common path of all account requests. Kind::Account sends them without waiting for an ID
// token, which getIdToken depends on: it comes through here too, and could not wait for the token
// it is asked to fetch.
QCoro::Task<QJsonValue> RemoteAuthBackend::ask(const char* method, QJsonObject args) {
  QCoro::Task<QJsonValue> reply = m_connection->request(
      {{QStringLiteral("op"), QStringLiteral("auth.") + QLatin1String(method)},
       {QStringLiteral("args"), args}},
      Kind::Account);
  co_return co_await std::move(reply);
}

// For requests that the server answers with the user as they stand after the change, so callers
// can replace their copy without a second request.
QCoro::Task<auth::User> RemoteAuthBackend::askUser(const char* method, QJsonObject args) {
  QCoro::Task<QJsonValue> reply = ask(method, std::move(args));
  co_return decodeRecord<auth::User>(co_await std::move(reply));
}

QCoro::Task<auth::Session> RemoteAuthBackend::createUserWithEmail(QString email, QString password) {
  QCoro::Task<QJsonValue> reply =
      ask("createUserWithEmail",
          {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
  co_return decodeRecord<auth::Session>(co_await std::move(reply));
}

QCoro::Task<auth::Session> RemoteAuthBackend::signIn(auth::AuthCredential credential) {
  QCoro::Task<QJsonValue> reply =
      ask("signIn", {{QStringLiteral("credential"), encodeRecord(credential)}});
  co_return decodeRecord<auth::Session>(co_await std::move(reply));
}

// Has two different ways of not giving a user: a null answer becomes nullopt, while a request that
// fails throws. Callers must not treat a connection that is down as a session that has ended.
QCoro::Task<std::optional<auth::User>> RemoteAuthBackend::resume(QString session) {
  QCoro::Task<QJsonValue> reply = ask("resume", {{QStringLiteral("session"), session}});
  const QJsonValue user = co_await std::move(reply);
  if (user.isNull()) co_return std::nullopt;
  co_return decodeRecord<auth::User>(user);
}

// Not a coroutine itself: the message is built from the arguments before this returns, and the
// task handed back is that of ignoreAnswer. The other methods that return ignoreAnswer or askUser
// directly work the same way.
QCoro::Task<> RemoteAuthBackend::signOut(QString session) {
  return ignoreAnswer(ask("signOut", {{QStringLiteral("session"), session}}));
}

QCoro::Task<auth::User> RemoteAuthBackend::reload(QString session) {
  return askUser("reload", {{QStringLiteral("session"), session}});
}

QCoro::Task<auth::User> RemoteAuthBackend::reauthenticate(QString session,
                                                          auth::AuthCredential credential) {
  return askUser("reauthenticate", {{QStringLiteral("session"), session},
                                    {QStringLiteral("credential"), encodeRecord(credential)}});
}

QCoro::Task<auth::User> RemoteAuthBackend::link(QString session, auth::AuthCredential credential) {
  return askUser("link", {{QStringLiteral("session"), session},
                          {QStringLiteral("credential"), encodeRecord(credential)}});
}

QCoro::Task<auth::User> RemoteAuthBackend::unlink(QString session, QString providerId) {
  return askUser(
      "unlink", {{QStringLiteral("session"), session}, {QStringLiteral("providerId"), providerId}});
}

QCoro::Task<auth::User> RemoteAuthBackend::updateProfile(QString session,
                                                         auth::ProfileUpdate update) {
  QJsonObject args{{QStringLiteral("session"), session}};
  // A field that is not set is left out of the message, which keeps it apart from one set to an
  // empty text: that one is still sent, as an empty string.
  if (update.displayName) args.insert(QStringLiteral("displayName"), *update.displayName);
  if (update.photoUrl) args.insert(QStringLiteral("photoUrl"), *update.photoUrl);
  return askUser("updateProfile", args);
}

QCoro::Task<auth::User> RemoteAuthBackend::updatePassword(QString session, QString newPassword) {
  return askUser("updatePassword",
                 {{QStringLiteral("session"), session}, {QStringLiteral("password"), newPassword}});
}

QCoro::Task<auth::User> RemoteAuthBackend::updatePhoneNumber(QString session,
                                                             auth::AuthCredential phoneCredential) {
  return askUser("updatePhoneNumber",
                 {{QStringLiteral("session"), session},
                  {QStringLiteral("credential"), encodeRecord(phoneCredential)}});
}

QCoro::Task<> RemoteAuthBackend::deleteUser(QString session) {
  return ignoreAnswer(ask("deleteUser", {{QStringLiteral("session"), session}}));
}

// Goes out as an account request, so it works while the connection carries no token yet. The
// expiry comes back in milliseconds and is passed on unchanged.
QCoro::Task<auth::IdToken> RemoteAuthBackend::getIdToken(QString session) {
  QCoro::Task<QJsonValue> reply = ask("getIdToken", {{QStringLiteral("session"), session}});
  const QJsonObject token = (co_await std::move(reply)).toObject();
  co_return auth::IdToken{textField(token, "token"), integerField(token, "expiresAtMillis")};
}

QCoro::Task<> RemoteAuthBackend::sendEmailVerification(QString session, QString language) {
  return ignoreAnswer(ask("sendEmailVerification", {{QStringLiteral("session"), session},
                                                    {QStringLiteral("language"), language}}));
}

QCoro::Task<> RemoteAuthBackend::verifyBeforeUpdateEmail(QString session, QString newEmail,
                                                         QString language) {
  return ignoreAnswer(ask("verifyBeforeUpdateEmail", {{QStringLiteral("session"), session},
                                                      {QStringLiteral("email"), newEmail},
                                                      {QStringLiteral("language"), language}}));
}

QCoro::Task<> RemoteAuthBackend::sendPasswordResetEmail(QString email, QString language) {
  return ignoreAnswer(ask("sendPasswordResetEmail", {{QStringLiteral("email"), email},
                                                     {QStringLiteral("language"), language}}));
}

QCoro::Task<auth::PhoneCodeSent> RemoteAuthBackend::sendPhoneCode(QString phoneNumber,
                                                                  QString resendToken,
                                                                  QString language) {
  QCoro::Task<QJsonValue> reply =
      ask("sendPhoneCode", {{QStringLiteral("phoneNumber"), phoneNumber},
                            {QStringLiteral("resendToken"), resendToken},
                            {QStringLiteral("language"), language}});
  // The two fields are read differently: the verification id goes through textField as a required
  // one, while a missing resendToken simply becomes an empty string.
  const QJsonObject sent = (co_await std::move(reply)).toObject();
  co_return auth::PhoneCodeSent{textField(sent, "verificationId"),
                                sent.value(QStringLiteral("resendToken")).toString()};
}

QCoro::Task<> RemoteAuthBackend::applyActionCode(QString code) {
  return ignoreAnswer(ask("applyActionCode", {{QStringLiteral("code"), code}}));
}

QCoro::Task<> RemoteAuthBackend::confirmPasswordReset(QString code, QString newPassword) {
  return ignoreAnswer(ask("confirmPasswordReset", {{QStringLiteral("code"), code},
                                                   {QStringLiteral("password"), newPassword}}));
}

// ---- steps

RemoteFunctionsBackend::RemoteFunctionsBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)) {}

// The caller argument is not used, because the connection itself proves who the member is. The
// payload travels as JSON text inside a string, not as a nested object, and the result comes back
// the same way, so neither is parsed here. Sent as Once: a step whose connection is lost under it
// fails with "unavailable" rather than risk running twice, and the caller cannot tell whether it
// ran.
QCoro::Task<QByteArray> RemoteFunctionsBackend::invoke(Caller, QString name,
                                                       QByteArray payloadJson) {
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("call")},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("payload"), QString::fromUtf8(payloadJson)}},
                            Kind::Once);
  co_return (co_await std::move(reply)).toString().toUtf8();
}

// ---- files

namespace {

// How much of a file one download request asks for.
constexpr qint64 kDownloadPiece = 1024 * 1024;

// A download's bytes, fetched from the server a piece at a time as they are read, on the
// reader's thread (which blocks while a piece travels).
class RemoteDownload final : public QIODevice {
 public:
  // Takes the piece that came with the first answer, which starts at offset 0 as m_pieceStart and
  // m_at do. A file no longer than one piece is thus read without a further request.
  RemoteDownload(std::shared_ptr<RemoteConnection> connection, QUrl url, qint64 size,
                 QByteArray first)
      : m_connection(std::move(connection)),
        m_url(std::move(url)),
        m_size(size),
        m_piece(std::move(first)) {
    // Unbuffered, so the position the reader sees is the one the pieces are fetched from.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }
  // Random access: readers may ask for the size and jump about, which seek and the fetch by offset
  // support.
  bool isSequential() const override { return false; }
  qint64 size() const override { return m_size; }
  // Only moves the position; nothing is fetched until the next read. The end itself is a valid
  // place, where a read gives 0 bytes: with a size of 10, seek(10) succeeds and seek(11) fails.
  // The base class keeps a position of its own, so both must move together.
  bool seek(qint64 pos) override {
    if (pos < 0 || pos > m_size) return false;
    m_at = pos;
    return QIODevice::seek(pos);
  }

 protected:
  // Fills what the reader asks for, fetching piece after piece: a short read would end a readAll.
  qint64 readData(char* data, qint64 maxSize) override {
    qint64 copied = 0;
    while (copied < maxSize && m_at < m_size) {
      // The piece at hand covers m_pieceStart up to, but not including, m_pieceStart +
      // m_piece.size(). A position outside it, before or after, fetches a new piece that starts
      // exactly there and not at a multiple of the piece size: after a seek to 1500000 it covers
      // 1500000 to 2548575.
      if (m_at < m_pieceStart || m_at >= m_pieceStart + m_piece.size()) {
        // Bytes already copied are reported before the failure is. The next read then tries the
        // same piece again, and gives -1 if that fails with nothing copied.
        if (!fetchPiece()) return copied > 0 ? copied : -1;
      }
      // At least 1 here, as m_at lies inside the piece, so the loop moves on each round. For 4096
      // bytes at 1048000 with the first piece of 1048576 loaded, the first round copies 576 and,
      // in a file long enough, the second fetches at 1048576 and copies 3520.
      const qint64 n = std::min(maxSize - copied, m_pieceStart + m_piece.size() - m_at);
      std::memcpy(data + copied, m_piece.constData() + (m_at - m_pieceStart), size_t(n));
      m_at += n;
      copied += n;
    }
    return copied;
  }
  // Replaces the piece with the one that starts at m_at. It blocks until the answer, so it must
  // not run on the connection's own thread, which has to be free to receive it. Offset and length
  // go as decimal text, so 64-bit values do not depend on how JSON numbers are held.
  bool fetchPiece() {
    try {
      const QJsonObject reply =
          m_connection
              ->requestBlocking({{QStringLiteral("op"), QStringLiteral("files.fetch")},
                                 {QStringLiteral("url"), m_url.toString()},
                                 {QStringLiteral("offset"), QString::number(m_at)},
                                 {QStringLiteral("length"), QString::number(kDownloadPiece)}})
              .toObject();
      // A missing status reads as 0 and so fails too. The old piece and its start are still
      // untouched at this point, and remain usable for a seek back.
      if (reply.value(QStringLiteral("status")).toInt() != 200) return false;
      m_piece = QByteArray::fromBase64(reply.value(QStringLiteral("bytes")).toString().toLatin1());
      m_pieceStart = m_at;
    } catch (const Error&) {
      // The Error stops here and becomes a plain false, which readData reports the way a QIODevice
      // does, since its readers expect a return value and no exception.
      return false;
    }
    // An empty piece counts as a failure. Taken as success it would leave m_at outside the piece,
    // and readData would ask for the same offset without end.
    return !m_piece.isEmpty();
  }
  // The base class requires this one; the device is opened for reading only.
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<RemoteConnection> m_connection;
  QUrl m_url;
  // As the first answer gave it; later pieces do not change it, and reading stops there.
  qint64 m_size;
  // Only the latest piece is held, so memory stays at about one piece however large the file.
  // Jumping back and forth between distant places fetches each time.
  QByteArray m_piece;
  // Where in the file the first byte of m_piece lies. It must change together with m_piece, or
  // readData copies from the wrong place.
  qint64 m_pieceStart = 0;
  // The offset in the file of the next byte to read, moved by readData and seek.
  qint64 m_at = 0;
};

// Answers a download with its first piece, which also brings the status, headers and size. The
// rest is fetched by the RemoteDownload in the body as it is read, so a large file is never waited
// for as a whole before its headers are known.
class RemoteDownloadServer final : public files::DownloadServer {
 public:
  explicit RemoteDownloadServer(std::shared_ptr<RemoteConnection> connection)
      : m_connection(std::move(connection)) {}
  bool handles(const QUrl& url) const override { return files::isDownloadUrl(url); }
  Download fetch(const QUrl& url) const override {
    try {
      const QJsonObject reply =
          m_connection
              ->requestBlocking({{QStringLiteral("op"), QStringLiteral("files.fetch")},
                                 {QStringLiteral("url"), url.toString()},
                                 {QStringLiteral("offset"), QStringLiteral("0")},
                                 {QStringLiteral("length"), QString::number(kDownloadPiece)}})
              .toObject();
      Download out;
      // An answer without a status is taken as not found.
      out.status = reply.value(QStringLiteral("status")).toInt(404);
      out.contentType = reply.value(QStringLiteral("contentType")).toString();
      out.cacheControl = reply.value(QStringLiteral("cacheControl")).toString();
      // Only a 200 has a body; with another status it stays empty, so callers must look at the
      // status first. The size comes as text, and one that is no number reads as 0, which makes
      // the body end at once.
      if (out.status == 200)
        out.body = std::make_shared<RemoteDownload>(
            m_connection, url, reply.value(QStringLiteral("size")).toString().toLongLong(),
            QByteArray::fromBase64(reply.value(QStringLiteral("bytes")).toString().toLatin1()));
      return out;
    } catch (const Error&) {
      // A request that fails, as when the connection is down, becomes a 503 with nothing else
      // filled in, not an exception on the reader's thread.
      return {503, {}, {}, {}};
    }
  }

 private:
  std::shared_ptr<RemoteConnection> m_connection;
};

}  // namespace

// The pointer is copied and not moved, since the second initializer still needs it.
RemoteStorageBackend::RemoteStorageBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(connection), m_downloads(std::make_shared<RemoteDownloadServer>(connection)) {}

// Uploads in three steps: start names the path, size and metadata and gets an upload id and a
// piece size, the pieces follow one at a time, and finish returns the metadata of the stored
// object. The whole content is in memory throughout.
QCoro::Task<files::ObjectMetadata> RemoteStorageBackend::put(Caller, QString path,
                                                             std::optional<QByteArray> bytes,
                                                             QString sourceFile,
                                                             files::SettableMetadata metadata) {
  // The file is read only when no bytes were given; bytes that are present but empty are content,
  // and upload an empty object. The file is closed again at the end of this block, before the
  // first request.
  if (!bytes) {
    QFile file(sourceFile);
    if (!file.open(QIODevice::ReadOnly))
      throw Error(QLatin1String(errc::kUnknown),
                  QStringLiteral("cannot read the file to upload: %1").arg(sourceFile));
    bytes = file.readAll();
  }
  // In pieces that each fit a message (the server names their size): a piece whose answer is lost
  // with the connection is sent again after the reconnect, and the server answers with what it
  // holds, so the upload goes on from there. Starting and finishing run once.
  QCoro::Task<QJsonValue> starting =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("files.upload.start")},
                             {QStringLiteral("path"), path},
                             {QStringLiteral("size"), QString::number(bytes->size())},
                             {QStringLiteral("metadata"), encodeRecord(metadata)}},
                            Kind::Once);
  const QJsonObject started = (co_await std::move(starting)).toObject();
  const QString upload = textField(started, "upload");
  const qint64 piece = integerField(started, "piece");
  // How many bytes the server has said it holds, which is also the offset of the next piece. An
  // empty upload skips the loop and goes from start straight to finish.
  qint64 held = 0;
  while (held < bytes->size()) {
    QCoro::Task<QJsonValue> sending = m_connection->request(
        {{QStringLiteral("op"), QStringLiteral("files.upload.piece")},
         {QStringLiteral("upload"), upload},
         {QStringLiteral("offset"), QString::number(held)},
         {QStringLiteral("bytes"), QString::fromLatin1(bytes->mid(held, piece).toBase64())}},
        Kind::Read);
    // The next offset is the server's and not held + piece, which is what lets a piece sent twice
    // do no harm. With 2500 bytes and pieces of 1000, the offsets sent are 0, 1000 and 2000; the
    // last piece has 500 bytes, and the answer 2500 ends the loop.
    const qint64 now = integerField((co_await std::move(sending)).toObject(), "offset");
    // An answer that does not go beyond held would have the same piece sent forever, so it fails
    // the upload instead.
    if (now <= held || piece <= 0)
      throw Error(QLatin1String(errc::kUnknown), QStringLiteral("the upload made no progress"));
    held = now;
  }
  // The upload id lives only in this call, so if finishing fails, a new put starts over from the
  // first byte.
  QCoro::Task<QJsonValue> finishing =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("files.upload.finish")},
                             {QStringLiteral("upload"), upload}},
                            Kind::Once);
  co_return decodeRecord<files::ObjectMetadata>(co_await std::move(finishing));
}

// Changes nothing on the server, so it goes as Read: it waits a little for a reconnect and may be
// sent again.
QCoro::Task<files::ObjectMetadata> RemoteStorageBackend::metadata(Caller, QString path) {
  QCoro::Task<QJsonValue> reply = m_connection->request(
      {{QStringLiteral("op"), QStringLiteral("files.metadata")}, {QStringLiteral("path"), path}},
      Kind::Read);
  co_return decodeRecord<files::ObjectMetadata>(co_await std::move(reply));
}

QCoro::Task<QString> RemoteStorageBackend::downloadUrl(Caller, QString path) {
  QCoro::Task<QJsonValue> reply = m_connection->request(
      {{QStringLiteral("op"), QStringLiteral("files.downloadUrl")}, {QStringLiteral("path"), path}},
      Kind::Read);
  co_return (co_await std::move(reply)).toString();
}

// Sent as Once: if the connection is lost under it, it fails with "unavailable", and the object
// may or may not be gone.
QCoro::Task<> RemoteStorageBackend::remove(Caller, QString path) {
  QCoro::Task<QJsonValue> reply = m_connection->request(
      {{QStringLiteral("op"), QStringLiteral("files.remove")}, {QStringLiteral("path"), path}},
      Kind::Once);
  co_await std::move(reply);
}

// Worked out from the URL alone, without asking the server.
std::optional<QString> RemoteStorageBackend::pathOfUrl(const QUrl& url) const {
  return files::objectPathOfDownloadUrl(url);
}

// The same server object on each call, shared with the caller; it holds the connection itself and
// so can outlive this backend.
std::shared_ptr<files::DownloadServer> RemoteStorageBackend::downloadServer() const {
  return m_downloads;
}

// ---- pushes

RemotePushBackend::RemotePushBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)) {}

// The common path of the four token and topic requests. They go as Read, so one can reach the
// server twice around a lost connection and must leave the same result when repeated.
QCoro::Task<> RemotePushBackend::ask(const char* op, messaging::DeviceToken device, QString topic) {
  QJsonObject message{{QStringLiteral("op"), QLatin1String(op)},
                      {QStringLiteral("device"), encodeRecord(device)}};
  // Null, not empty, marks a request without a topic: an empty text that is not null would still
  // be sent.
  if (!topic.isNull()) message.insert(QStringLiteral("topic"), topic);
  QCoro::Task<QJsonValue> reply = m_connection->request(message, Kind::Read);
  co_await std::move(reply);
}

QCoro::Task<> RemotePushBackend::registerToken(Caller, messaging::DeviceToken device) {
  return ask("push.register", device);
}

QCoro::Task<> RemotePushBackend::unregisterToken(Caller, messaging::DeviceToken device) {
  return ask("push.unregister", device);
}

QCoro::Task<> RemotePushBackend::subscribe(Caller, messaging::DeviceToken device, QString topic) {
  return ask("push.subscribe", device, topic);
}

QCoro::Task<> RemotePushBackend::unsubscribe(Caller, messaging::DeviceToken device, QString topic) {
  return ask("push.unsubscribe", device, topic);
}

Subscription RemotePushBackend::receive(Caller, messaging::DeviceToken device,
                                        MessageCallback onMessage) {
  // The server hands a push again until it is acknowledged (its first acknowledgement may have
  // been lost with a connection): one already told is acknowledged again, not told twice.
  auto lastTold = std::make_shared<qint64>(0);
  // The callback holds the connection weakly because the connection holds the callback; a strong
  // pointer would keep both alive for good. lastTold lives as long as the callback, so it carries
  // over reconnects, but starts at 0 again with a new receive.
  return m_connection->receivePushes(
      {{QStringLiteral("device"), encodeRecord(device)}},
      [connection = std::weak_ptr<RemoteConnection>(m_connection), device, lastTold,
       onMessage = std::move(onMessage)](const QJsonObject& event) {
        // Other events of the stream are passed over without an acknowledgement.
        if (event.value(QStringLiteral("event")).toString() != QLatin1String("push")) return;
        try {
          const qint64 seq = integerField(event, "seq");
          // Numbers must grow for a push to be told. If 5 was told and its acknowledgement lost, 5
          // comes again, is not greater than 5, and is only acknowledged. The number is noted
          // before the message is decoded, so one that fails to decode is not tried again either.
          if (seq > *lastTold) {
            *lastTold = seq;
            // Has its own try so that an Error from decoding or from onMessage still goes on to
            // the acknowledgement below; in the outer one it would skip it, and the server would
            // keep handing over the same push.
            try {
              onMessage(messaging::RemoteMessage::fromJson(
                            event.value(QStringLiteral("message")).toString().toUtf8()),
                        event.value(QStringLiteral("waited")).toBool());
            } catch (const Error&) {
              // A push that is no message is dropped where it enters (and acknowledged).
            }
          }
          // Comes after onMessage has returned, so a push is not acknowledged if the app ends
          // while handling it. When the connection is gone or down nothing is sent, and the
          // server's next handing over of the push brings another chance.
          if (const auto link = connection.lock())
            link->post({{QStringLiteral("op"), QStringLiteral("push.ack")},
                        {QStringLiteral("device"), encodeRecord(device)},
                        {QStringLiteral("seq"), QString::number(seq)}});
        } catch (const Error&) {
          // An event without its number is dropped.
        }
      });
}

// ---- configuration

RemoteConfigBackend::RemoteConfigBackend(std::shared_ptr<RemoteConnection> connection)
    : m_connection(std::move(connection)) {}

// Gives all published values as text, leaving it to the caller to read them as numbers or flags.
// An answer that is no object gives an empty map, while a failed request throws.
QCoro::Task<QMap<QString, QString>> RemoteConfigBackend::fetchPublished() {
  QCoro::Task<QJsonValue> reply =
      m_connection->request({{QStringLiteral("op"), QStringLiteral("config.fetch")}}, Kind::Read);
  const QJsonObject values = (co_await std::move(reply)).toObject();
  QMap<QString, QString> out;
  // A value that is not a string keeps its key but gets an empty text.
  for (auto it = values.begin(); it != values.end(); ++it)
    out.insert(it.key(), it.value().toString());
  co_return out;
}

}  // namespace mrv::platform::remote
