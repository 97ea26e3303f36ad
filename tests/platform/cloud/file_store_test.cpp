/*
 * Exercises object storage from the client's references down to the files on disk. The storage
 * client adds the signed-in caller to its calls to the file store, which checks the ID token and
 * the folder's rules before it touches an object; tests of the rules call the store directly with
 * callers of their own. Downloads take another way: a URL with a token goes through a network
 * access manager to the store's download server, which needs no caller. The warm-up tests add a
 * local HTTP server, so that pictures from elsewhere and the shared disk cache can be checked too.
 * Accounts, rooms and objects share one temporary backend file.
 */
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkReply>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QUuid>

#include "backend/file_store.h"
#include "backend/sqlite_backend.h"
#include "backend/storage_rules.h"
#include "cloud_fixture.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/store/document_store.h"
#include "support/file_modes.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"

namespace mrv::backend::test {
namespace {

using namespace platform::files;

// Starts with the default member signed in, so tests through the storage client act as that member
// unless they say otherwise. The store is made without special rights, so the rules apply to its
// callers.
class FileStoreTest : public CloudTest {
 protected:
  FileStoreTest() { signIn(); }

  QString memberPath(const QString& name) {
    return QStringLiteral("users/%1/%2").arg(member().uid, name);
  }

  // A room document, written with the backend's own rights.
  void makeRoom(const QString& roomId, const QStringList& participants) {
    // Replaces the whole document, so calling it again with other uids also removes participants.
    // A later test relies on this to let a member leave a room.
    platform::store::ArrayValue uids;
    for (const QString& uid : participants) uids.append(uid);
    platform::store::DocumentStore documents(
        std::make_shared<SqliteBackend>(workspace.backendFile()));
    run(documents.doc(QStringLiteral("rooms/") + roomId)
            .set(platform::store::MapValue{{QStringLiteral("participants"), uids}}));
  }

  // What the app's network access answers for a URL: status and body.
  std::pair<int, QByteArray> download(const QString& url) {
    // A new manager for each call. It is declared before the reply, so the reply is destroyed
    // first.
    StorageNetworkAccessManager network(store->downloadServer());
    std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
    // A reply that has already finished sends no further signal, and waiting for one would run
    // into the time limit.
    if (!reply->isFinished()) {
      QSignalSpy finished(reply.get(), &QNetworkReply::finished);
      EXPECT_TRUE(finished.wait(5000));
    }
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
  }

  std::shared_ptr<FileStore> store = std::make_shared<FileStore>(workspace.backendFile());
  FileStorage storage{store, identity};
};

// Gives an encoded picture of one colour. The size matters to the QML test, which recognises the
// loaded picture by its width and height.
QByteArray pngBytes(QColor colour, QSize size = QSize(8, 6)) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST_F(FileStoreTest, PutReadUrlAndDelete) {
  const auto ref = storage.ref(memberPath(QStringLiteral("abc")));
  const QByteArray bytes("first version");
  // The metadata is given in the order content type, cache control, custom values.
  const UploadSnapshot snapshot =
      run(ref.putData(bytes, {QStringLiteral("image/webp"),
                              QStringLiteral("private, max-age=604800"),
                              {{QStringLiteral("owner_id"), member().uid}}}));
  EXPECT_EQ(snapshot.state, TaskState::Success);
  EXPECT_EQ(snapshot.totalBytes, bytes.size());
  EXPECT_EQ(snapshot.ref->fullPath(), ref.fullPath());

  const ObjectMetadata meta = run(ref.getMetadata());
  EXPECT_EQ(meta.name, QStringLiteral("abc"));
  EXPECT_EQ(meta.size, bytes.size());
  EXPECT_EQ(meta.contentType, QStringLiteral("image/webp"));
  EXPECT_EQ(meta.cacheControl, QStringLiteral("private, max-age=604800"));
  EXPECT_EQ(meta.customMetadata.value(QStringLiteral("owner_id")), member().uid);
  // The clock has not moved since the start, so the creation time is exactly the fake clock's
  // default.
  EXPECT_EQ(meta.timeCreatedMicros, FakeClock::kDefaultStartMicros);

  const QString url = run(ref.getDownloadUrl());
  EXPECT_TRUE(url.startsWith(QStringLiteral("https://files.marovine.localhost/")))
      << url.toStdString();
  EXPECT_EQ(storage.refFromUrl(url).fullPath(), ref.fullPath());
  EXPECT_EQ(download(url), std::make_pair(200, bytes));

  // A new upload replaces the bytes but keeps the URL handed out before, and its creation time.
  fakeClock.advance(std::chrono::seconds(5));
  // Uploaded with empty metadata on purpose: the old metadata is replaced and not merged, so the
  // type falls back to the general one and the custom values are gone.
  run(ref.putData("second", {}));
  const ObjectMetadata replaced = run(ref.getMetadata());
  // The generation counts uploads to the same path, while the creation time stays that of the
  // first one.
  EXPECT_EQ(replaced.generation, meta.generation + 1);
  EXPECT_EQ(replaced.timeCreatedMicros, meta.timeCreatedMicros);
  EXPECT_EQ(replaced.contentType, QStringLiteral("application/octet-stream"));
  EXPECT_TRUE(replaced.customMetadata.isEmpty());
  EXPECT_EQ(run(ref.getDownloadUrl()), url);
  EXPECT_EQ(download(url).second, QByteArray("second"));
  // The replaced bytes do not linger on disk.
  EXPECT_EQ(QDir(store->folder()).entryList(QDir::Files).size(), 1);

  run(ref.remove());
  EXPECT_EQ(errorOf(ref.getMetadata()), QStringLiteral("object-not-found"));
  EXPECT_EQ(errorOf(ref.getDownloadUrl()), QStringLiteral("object-not-found"));
  // Removing an object that is already gone is an error, not a silent success.
  EXPECT_EQ(errorOf(ref.remove()), QStringLiteral("object-not-found"));
  // The URL outlived a new upload, but it does not outlive the object.
  EXPECT_EQ(download(url).first, 404);
  EXPECT_TRUE(QDir(store->folder()).entryList(QDir::Files).isEmpty());
}

TEST_F(FileStoreTest, PutsAFileAndServesOnlyWithItsToken) {
  const QString local = workspace.path(QStringLiteral("voice.m4a"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const QByteArray audio(300 * 1024, 'v');
  file.write(audio);
  file.close();
  // The room has to exist with the member in it before the upload, as the rules read its
  // participants.
  makeRoom(QStringLiteral("r1"), {member().uid});
  const auto ref = storage.ref(QStringLiteral("rooms/r1/voicehash"));
  const UploadSnapshot snapshot = run(ref.putFile(local, {QStringLiteral("audio/mp4"), {}, {}}));
  EXPECT_EQ(snapshot.metadata.size, audio.size());
  const QString url = run(ref.getDownloadUrl());
  EXPECT_EQ(download(url), std::make_pair(200, audio));

  QUrl forged(url);
  QUrlQuery query(forged);
  query.removeAllQueryItems(QStringLiteral("token"));
  // Without a token the object is refused with 403 and not 404, since its path does exist.
  forged.setQuery(query);
  EXPECT_EQ(download(forged.toString()).first, 403);
  // Added to the query whose token was removed above, so the URL carries this one token and no
  // second.
  query.addQueryItem(QStringLiteral("token"), QStringLiteral("0000"));
  forged.setQuery(query);
  EXPECT_EQ(download(forged.toString()).first, 403);

  // The local file does not exist. The upload fails with a code of its own, and the check after it
  // makes sure that no empty object was left behind.
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/r1/other"))
                        .putFile(workspace.path(QStringLiteral("missing")))),
            QStringLiteral("unknown"));
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/r1/other")).getMetadata()),
            QStringLiteral("object-not-found"));
}

// Stored bytes are the member's alone, from bytes or from a file that others may read.
TEST_F(FileStoreTest, StoredBytesAndTheirFolderAreOwnerOnly) {
  const mrv::test::UmaskScope umask;
  const QString local = workspace.path(QStringLiteral("shared.bin"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("shared");
  file.close();
  // The source may be read by group and others. If its permissions were copied along with its
  // bytes, the blob would not have mode 0600 below.
  ASSERT_TRUE(QFile::setPermissions(local, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther | QFileDevice::ReadGroup));
  run(storage.ref(memberPath(QStringLiteral("from-bytes"))).putData(QByteArray("bytes")));
  run(storage.ref(memberPath(QStringLiteral("from-file"))).putFile(local));

  EXPECT_EQ(mrv::test::modeOf(store->folder()), 0700);
  const QStringList blobs = QDir(store->folder()).entryList(QDir::Files);
  // Two uploads, two blobs. Asserted so that the loop below cannot pass over an empty list.
  ASSERT_EQ(blobs.size(), 2);
  for (const QString& blob : blobs)
    EXPECT_EQ(mrv::test::modeOf(store->folder() + QLatin1Char('/') + blob), 0600)
        << blob.toStdString();
}

// Who may write, read and delete what, as the ID token proves it: members their own folders,
// participants their room's files, guests a photo once.
TEST_F(FileStoreTest, RulesDecideByTheVerifiedCaller) {
  const platform::Caller owner = member();
  const platform::Caller other = newMember(QStringLiteral("other"));
  const platform::Caller visitor;
  // Carries the owner's real uid with a token that proves nothing, so a store that went by the uid
  // alone would let it in. The next caller does the same with no token at all.
  const platform::Caller forged{owner.uid, QStringLiteral("junk")};
  const platform::Caller untokened{owner.uid, {}};
  makeRoom(QStringLiteral("r1"), {owner.uid});
  const QString mine = memberPath(QStringLiteral("photo"));
  const QString cover = QStringLiteral("activity_covers/%1/a1/h").arg(owner.uid);
  const QString roomFile = QStringLiteral("rooms/r1/pic");
  const QString guest = QStringLiteral("guest_avatars/pf_Abc123.jpg");
  enum Op { Put, Read, Delete };
  // The cases run in this order on one store and build on each other: the owner's write comes
  // before the reads and refused deletions of the same path, and the deletions that succeed come
  // last. A caller without a valid token is unauthenticated in a member's folder, but merely
  // unauthorized when it writes or deletes a guest photo, where no member has that right either.
  const struct {
    const char* what;
    platform::Caller caller;
    Op op;
    QString path;
    QString error;  // empty: allowed
  } cases[] = {
      {"owner writes its folder", owner, Put, mine, {}},
      {"another member writes it", other, Put, mine, "unauthorized"},
      {"a forged token writes it", forged, Put, mine, "unauthenticated"},
      {"a uid without token writes it", untokened, Put, mine, "unauthenticated"},
      {"a visitor writes it", visitor, Put, mine, "unauthenticated"},
      {"another member reads it", other, Read, mine, {}},
      {"a visitor reads it", visitor, Read, mine, "unauthenticated"},
      {"a forged token reads it", forged, Read, mine, "unauthenticated"},
      {"another member deletes it", other, Delete, mine, "unauthorized"},
      {"a forged token deletes it", forged, Delete, mine, "unauthenticated"},
      {"owner writes a cover", owner, Put, cover, {}},
      {"another member writes the cover", other, Put, cover, "unauthorized"},
      {"a participant writes a room file", owner, Put, roomFile, {}},
      {"another member writes it", other, Put, roomFile, "unauthorized"},
      {"another member deletes it", other, Delete, roomFile, "unauthorized"},
      {"another member reads it", other, Read, roomFile, {}},
      {"a room that does not exist", owner, Put, QStringLiteral("rooms/nowhere/pic"),
       "unauthorized"},
      {"a visitor writes a guest photo", visitor, Put, QStringLiteral("guest_avatars/Abc.jpg"),
       "unauthorized"},
      {"a visitor replaces one", visitor, Put, guest, "unauthorized"},
      {"a member replaces it", other, Put, guest, "unauthorized"},
      {"a visitor deletes it", visitor, Delete, guest, "unauthorized"},
      {"a member deletes it", owner, Delete, guest, "unauthorized"},
      {"a visitor reads it", visitor, Read, guest, {}},
      {"a guest photo of another name", visitor, Put, QStringLiteral("guest_avatars/a/b.jpg"),
       "unauthorized"},
      {"an unknown folder", owner, Put, QStringLiteral("elsewhere/x"), "unauthorized"},
      {"the owner deletes its file", owner, Delete, mine, {}},
      {"a participant deletes a room file", owner, Delete, roomFile, {}},
  };
  // Guests' photos come from the guest step, with the backend's rights, once per name.
  FileStore steps(workspace.backendFile(), FileStore::Rights::Backend);
  // Has to come before the table, because its cases replace, delete and read this photo. The
  // second write shows that even the backend's rights do not allow a name to be used twice.
  run(steps.put({}, guest, QByteArray("bytes"), {}, {}));
  EXPECT_EQ(errorOf(steps.put({}, guest, QByteArray("again"), {}, {})),
            QStringLiteral("unauthorized"));
  for (const auto& c : cases) {
    const QString error = [&] {
      switch (c.op) {
        case Put:
          return errorOf(store->put(c.caller, c.path, QByteArray("bytes"), {}, {}));
        case Read:
          return errorOf(store->metadata(c.caller, c.path));
        case Delete:
          return errorOf(store->remove(c.caller, c.path));
      }
      // Not reached by the three operations, which return inside the switch; the lambda still
      // needs a value on every path.
      return QString();
    }();
    EXPECT_EQ(error, c.error) << c.what << " " << c.path.toStdString();
  }
  // A store that has read no room yet decides a deletion the same.
  run(store->put(owner, roomFile, QByteArray("again"), {}, {}));
  // The file was deleted by the last case and has just been written again, so there is something
  // to delete. The temporary store lives until the end of the whole expression, which covers the
  // run of its task.
  EXPECT_EQ(errorOf(FileStore(workspace.backendFile()).remove(other, roomFile)),
            QStringLiteral("unauthorized"));
  EXPECT_EQ(errorOf(FileStore(workspace.backendFile()).remove(owner, roomFile)), QString());
  // A participant who left writes no more.
  makeRoom(QStringLiteral("r1"), {other.uid});
  // This store has read the room before, with the owner in it. The refusal shows that it goes by
  // the present participants and not by those it saw then.
  EXPECT_EQ(errorOf(store->put(owner, roomFile, QByteArray("x"), {}, {})),
            QStringLiteral("unauthorized"));
  EXPECT_EQ(errorOf(store->put(other, roomFile, QByteArray("x"), {}, {})), QString());
  // An ID token ends an hour after it was made.
  fakeClock.advance(std::chrono::milliseconds(Accounts::kIdTokenLifetimeMillis));
  // The clock moved by exactly the lifetime since the token was made, so a token is already
  // invalid at that moment.
  EXPECT_EQ(errorOf(store->put(owner, mine, QByteArray("x"), {}, {})),
            QStringLiteral("unauthenticated"));
}

TEST_F(FileStoreTest, EachFolderCapsTheSizeOfItsObjects) {
  makeRoom(QStringLiteral("r1"), {member().uid});
  // 10 << 20 is 10,485,760 bytes and 20 << 20 is 20,971,520.
  const struct {
    QString path;
    qint64 cap;
  } folders[] = {
      {QStringLiteral("rooms/r1/voice"), 10 << 20},
      {memberPath(QStringLiteral("photo")), 20 << 20},
  };
  for (const auto& f : folders) {
    EXPECT_EQ(storageSizeLimit(f.path), f.cap) << f.path.toStdString();
    // One byte over the cap is refused and the cap itself is accepted, so the limit is inclusive.
    // The refusal has the same code as one by the folder's rules.
    EXPECT_EQ(errorOf(storage.ref(f.path).putData(QByteArray(f.cap + 1, 'x'))),
              QStringLiteral("unauthorized"))
        << f.path.toStdString();
    EXPECT_EQ(errorOf(storage.ref(f.path).putData(QByteArray(f.cap, 'x'))), QString())
        << f.path.toStdString();
  }
  // The guest step's own writes keep the cap of the guests' folder.
  const QString guest = QStringLiteral("guest_avatars/Abc.jpg");
  EXPECT_EQ(storageSizeLimit(guest), 2 << 20);
  FileStore steps(workspace.backendFile(), FileStore::Rights::Backend);
  // The refused write goes first on purpose. A guest name can be written once, so the accepted
  // write after it also shows that a refusal does not use up the name.
  EXPECT_EQ(errorOf(steps.put({}, guest, QByteArray((2 << 20) + 1, 'x'), {}, {})),
            QStringLiteral("unauthorized"));
  EXPECT_EQ(errorOf(steps.put({}, guest, QByteArray(2 << 20, 'x'), {}, {})), QString());
  // From a file too: refused before its bytes are copied.
  QFile big(workspace.path(QStringLiteral("big.m4a")));
  // Resizing gives the file its length, one byte over the room's cap, without writing ten
  // megabytes of content.
  ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize((10 << 20) + 1));
  big.close();
  // Counted before and after the refused upload, so a copy left on disk would show as one blob
  // more.
  const qsizetype blobs = QDir(store->folder()).entryList(QDir::Files).size();
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/r1/big")).putFile(big.fileName())),
            QStringLiteral("unauthorized"));
  EXPECT_EQ(QDir(store->folder()).entryList(QDir::Files).size(), blobs);
}

// The object comes from its file in pieces as the reader asks; one replaced meanwhile is read to
// its end as it was.
TEST_F(FileStoreTest, ADownloadIsReadInPiecesFromTheObject) {
  const auto ref = storage.ref(memberPath(QStringLiteral("large")));
  QByteArray original(3 << 20, Qt::Uninitialized);
  // The values repeat every 251 bytes, which does not divide the piece size: 65,536 leaves a
  // remainder of 25. Pieces next to each other therefore start at different values, and a piece
  // that was lost, doubled or swapped shows in the comparison.
  for (qsizetype i = 0; i < original.size(); ++i) original[i] = char(i * 7 % 251);
  run(ref.putData(original));
  const QString url = run(ref.getDownloadUrl());

  // Asks the download server directly, without a network manager, so that the test alone decides
  // when the body is read.
  const auto download = storage.downloadServer()->fetch(QUrl(url));
  ASSERT_EQ(download.status, 200);
  ASSERT_TRUE(download.body);
  EXPECT_EQ(download.body->size(), original.size());
  constexpr qint64 kPiece = 64 * 1024;
  QByteArray got = download.body->read(kPiece);
  EXPECT_EQ(download.body->pos(), kPiece) << "read as far as asked, no further";
  // Replaced after one of 48 pieces has been read. The other 47 must still come from the old
  // bytes, although a replaced object does not stay in the folder.
  run(ref.putData("replaced"));
  while (!download.body->atEnd()) got += download.body->read(kPiece);
  EXPECT_EQ(got, original);

  StorageNetworkAccessManager network(storage.downloadServer());
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(QUrl(url))));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(reply->isFinished() || finished.wait(5000));
  // The new content, "replaced", has eight bytes. Reading four must leave the other four waiting
  // in the reply.
  EXPECT_EQ(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(), 8);
  EXPECT_EQ(reply->read(4), QByteArray("repl"));
  EXPECT_EQ(reply->bytesAvailable(), 4);
  EXPECT_EQ(reply->readAll(), QByteArray("aced"));
}

// An upload tells how far it has come, piece by piece on the interface thread, from bytes and
// from a file alike; a refused one tells nothing once it has ended.
TEST_F(FileStoreTest, AnUploadTellsHowFarItHasCome) {
  const QByteArray bytes(1 << 20, 'p');
  const QString local = workspace.path(QStringLiteral("clip.bin"));
  QFile file(local);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  // Both ways of uploading have to tell the same story. The list and the flag are made anew in
  // each round.
  for (const bool fromFile : {false, true}) {
    SCOPED_TRACE(fromFile ? "file" : "bytes");
    QList<std::pair<qint64, qint64>> told;
    bool offThread = false;
    const UploadProgress progress = [&](qint64 sent, qint64 total) {
      // Once true it stays true, so a single call from another thread is enough to fail the round.
      offThread = offThread || QThread::currentThread() != qApp->thread();
      told.append({sent, total});
    };
    const auto ref = storage.ref(memberPath(fromFile ? QStringLiteral("f") : QStringLiteral("b")));
    const UploadSnapshot put =
        fromFile ? run(ref.putFile(local, {}, progress)) : run(ref.putData(bytes, {}, progress));
    EXPECT_EQ(put.metadata.size, bytes.size());
    ASSERT_GE(told.size(), 3) << "more than a start and an end";
    EXPECT_EQ(told.first(), std::make_pair(qint64(0), qint64(bytes.size())));
    EXPECT_EQ(told.last(), std::make_pair(qint64(bytes.size()), qint64(bytes.size())));
    // Equal neighbours are allowed; what has been sent must just never go back.
    for (qsizetype i = 1; i < told.size(); ++i) EXPECT_GE(told[i].first, told[i - 1].first);
    EXPECT_FALSE(offThread);
  }
  // Counts calls over the whole upload, not just after its end. The room does not exist, so the
  // upload is refused and the count has to stay at zero.
  int afterEnd = 0;
  EXPECT_EQ(errorOf(storage.ref(QStringLiteral("rooms/none/x"))
                        .putData(bytes, {}, [&](qint64, qint64) { ++afterEnd; })),
            QStringLiteral("unauthorized"));
  // Lets calls that were still queued for this thread arrive before the count is checked.
  QTest::qWait(50);
  EXPECT_EQ(afterEnd, 0);
}

TEST_F(FileStoreTest, PathsThatCouldLeaveTheFolderAreRefused) {
  // Covers empty, absolute and climbing paths, empty and dot segments, backslashes and control
  // characters. The last entry has no fault but its length of 1100 characters.
  const QStringList bad = {
      QString(),
      QStringLiteral("/etc/passwd"),
      QStringLiteral("../outside"),
      QStringLiteral("users/../../outside"),
      QStringLiteral("users/./x"),
      QStringLiteral("users//x"),
      QStringLiteral("users/x/"),
      QStringLiteral("users\\..\\x"),
      QStringLiteral("users/x") + QChar(0) + QStringLiteral("y"),
      QStringLiteral("users/x\ny"),
      QString(1100, QLatin1Char('a')),
  };
  for (const QString& path : bad) {
    // The client refuses when the reference is made, before there is a task. The store, called
    // directly, reports the same paths through its task.
    EXPECT_THROW(storage.ref(path), Error) << path.toStdString();
    // Straight to the backend too, past the client's check.
    EXPECT_EQ(errorOf(store->put(member(), path, QByteArray("x"), {}, {})),
              QStringLiteral("invalid-argument"))
        << path.toStdString();
  }
  // A child path is checked as well, so a valid reference cannot be used to climb out.
  EXPECT_THROW(storage.ref(memberPath(QStringLiteral("a"))).child(QStringLiteral("../../b")),
               Error);
  // URLs of other hosts, and crafted URLs of ours, name no object.
  for (const QString& url :
       {QStringLiteral("https://example.com/o/users%2Fx?token=a"),
        QStringLiteral("http://files.marovine.localhost/o/users%2Fx?token=a"),
        QStringLiteral("https://files.marovine.localhost/o/..%2F..%2Fetc?token=a"),
        QStringLiteral("https://files.marovine.localhost/o/users/x?token=a")}) {
    // In order: another host, http in place of https, encoded dot segments, and a path whose slash
    // is not encoded.
    EXPECT_THROW(storage.refFromUrl(url), Error) << url.toStdString();
  }
  // The download server answers such a URL with a plain 404, where the client's parsing throws.
  EXPECT_EQ(download(QStringLiteral(
                         "https://files.marovine.localhost/o/..%2F..%2Fbackend.sqlite?token=a"))
                .first,
            404);
  // Nothing was written outside the blob folder.
  EXPECT_FALSE(QFileInfo::exists(workspace.path(QStringLiteral("outside"))));
}

// A picture warmed ahead is kept on disk: a view's network access (a manager of its own) then
// loads it without asking the network again. A warm-up that fails is only logged.
TEST_F(FileStoreTest, AWarmedPictureIsLoadedFromTheSharedDiskCache) {
  const QByteArray png = pngBytes(Qt::darkGreen);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  // Counts the requests that reach the server, which is how the test tells a load from the cache
  // from one over the network.
  int asked = 0;
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
      if (!socket->readAll().contains("\r\n\r\n")) return;
      ++asked;
      // The max-age makes the answer one that a cache may keep; the test rests on that.
      socket->write(
          "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nCache-Control: max-age=3600\r\n"
          "Content-Length: " +
          QByteArray::number(png.size()) + "\r\n\r\n" + png);
    });
  });
  // A path of this run's own: the cache folder outlives the test.
  const QString url = QStringLiteral("http://127.0.0.1:%1/%2.png")
                          .arg(server.serverPort())
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
  ImageWarmer warmer(storage.downloadServer(), QStringLiteral("warm fail: "));
  warmer.warm(url);
  // A warm-up gives nothing to await here, so its end is seen by the count of pending ones falling
  // to zero.
  ASSERT_TRUE(QTest::qWaitFor([&] { return warmer.pending() == 0; }, 5000));
  EXPECT_EQ(asked, 1);

  // A manager separate from the warmer's, so the picture can reach it without the network just
  // through the cache on disk.
  StorageNetworkAccessManager view(storage.downloadServer());
  QNetworkRequest request{QUrl(url)};
  // PreferCache takes the cached copy if there is one and would go to the network otherwise, which
  // the count of requests would then show.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
  std::unique_ptr<QNetworkReply> reply(view.get(request));
  QSignalSpy finished(reply.get(), &QNetworkReply::finished);
  ASSERT_TRUE(reply->isFinished() || finished.wait(5000));
  EXPECT_EQ(reply->readAll(), png);
  EXPECT_TRUE(reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool());
  EXPECT_EQ(asked, 1) << "served from the disk cache";

  mrv::test::LogCapture log(false);
  server.close();
  warmer.warm(QStringLiteral("http://127.0.0.1:%1/gone.png").arg(server.serverPort()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return warmer.pending() == 0; }, 5000));
  // The warm-up ends without an error for its caller, and the prefix given to the warmer marks the
  // line in the log.
  EXPECT_TRUE(log.contains(QStringLiteral("warm fail: "))) << log.text().toStdString();
}

// The awaited warm-up: it ends once the picture is on disk and has decoded, and fails for a body
// that is no picture or an address that answers nothing.
TEST_F(FileStoreTest, AnAwaitedWarmUpFailsForWhatIsNoPicture) {
  const QByteArray png = pngBytes(Qt::darkBlue);
  QTcpServer server;
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  QObject::connect(&server, &QTcpServer::newConnection, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
      const QByteArray request = socket->readAll();
      if (!request.contains("\r\n\r\n")) return;
      // The space after .png is the one that ends the path in the request line, so just a path
      // with that ending gets the picture. Other paths get HTML, also with status 200, so it is
      // the decoding that has to notice.
      const QByteArray body = request.contains(".png ") ? png : QByteArray("<html>no</html>");
      socket->write("HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
  });
  const QString base = QStringLiteral("http://127.0.0.1:%1/%2")
                           .arg(server.serverPort())
                           .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
  ImageWarmer warmer(storage.downloadServer(), QStringLiteral("warm fail: "));
  EXPECT_NO_THROW(run(warmer.load(base + ".png")));
  EXPECT_EQ(errorOf(warmer.load(base + ".html")), QLatin1String(errc::kDataLoss));
  // An address without a scheme or host is refused as an argument.
  EXPECT_EQ(errorOf(warmer.load(QStringLiteral("photo.png"))),
            QLatin1String(errc::kInvalidArgument));
  QTcpServer gone;
  ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
  // Read while the server still listens, as serverPort() gives 0 once it is closed. Nothing
  // answers on this port afterwards.
  const quint16 port = gone.serverPort();
  gone.close();
  EXPECT_EQ(errorOf(warmer.load(QStringLiteral("http://127.0.0.1:%1/a.png").arg(port))),
            QLatin1String(errc::kUnavailable));
  // Loads that failed must be counted off as well, or a caller waiting for zero would wait
  // forever.
  EXPECT_EQ(warmer.pending(), 0);
}

TEST_F(FileStoreTest, AQmlImageLoadsFromItsDownloadUrl) {
  const auto ref = storage.ref(memberPath(QStringLiteral("photo")));
  run(ref.putData(pngBytes(Qt::red, QSize(12, 7)), {QStringLiteral("image/png"), {}, {}}));
  const QString url = run(ref.getDownloadUrl());

  // The engine does not own the factory. Declared before the harness, it is destroyed after the
  // engine that uses it.
  StorageNetworkAccessManagerFactory factory(storage.downloadServer());
  mrv::test::QmlHarness harness;
  // Set before any QML is loaded, so that the images' requests already go through the storage's
  // network access.
  harness.engine().setNetworkAccessManagerFactory(&factory);
  // The second image has the same URL with its last four characters replaced, which spoils the
  // token and leaves the object's path as it was.
  ASSERT_TRUE(
      harness.loadData(QStringLiteral("import QtQuick\nItem {\n"
                                      "  Image { objectName: \"good\"; source: \"%1\" }\n"
                                      "  Image { objectName: \"forged\"; source: \"%2\" }\n}\n")
                           .arg(url, url.left(url.size() - 4) + QStringLiteral("beef"))
                           .toUtf8()))
      << harness.errors().toStdString();
  QQuickItem* good = harness.find(QStringLiteral("good"));
  QQuickItem* forged = harness.find(QStringLiteral("forged"));
  // The values of Image.Ready and Image.Error in QML; the status is read as a number because the
  // items are known here as plain QQuickItems.
  constexpr int kReady = 1;
  constexpr int kError = 3;
  // Images from a network address load in the background, so the status is waited for and not read
  // at once.
  ASSERT_TRUE(waitFor([&] { return good->property("status").toInt() == kReady; }))
      << good->property("status").toInt();
  // The implicit size is that of the decoded picture, 12 by 7, which shows that the stored bytes
  // arrived and not just some answer.
  EXPECT_EQ(good->property("implicitWidth").toInt(), 12);
  EXPECT_EQ(good->property("implicitHeight").toInt(), 7);
  EXPECT_TRUE(waitFor([&] { return forged->property("status").toInt() == kError; }));
}

}  // namespace
}  // namespace mrv::backend::test
