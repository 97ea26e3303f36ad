/*
 * Sends pictures from local files through the chat room's image logic and checks the result on
 * three sides: the timeline row, the message document and the stored object. A typical test writes
 * files with picture(), runs sendImagesNow to its end, reads the newest row at index 0, and
 * follows its id into the store and its content URL into the storage. Two compressors take the
 * place of the usual one where a test needs missing results or a count of parallel work; they are
 * registered before the room is opened. The last two tests cover the viewer's picture list and the
 * saving of an album.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QImageReader>

#include "app/i18n/translator.h"
#include "app/pages/chat_room/chat_room_images.h"
#include "app/pages/invitation_detail/activity_media_viewer_logic.h"
#include "backend/file_store.h"
#include "chat_room_images_fixture.h"
#include "support/heic_bytes.h"

namespace mrv {
namespace {

using models::Message;
using models::MessageStatus;

// A picture that goes out: the message written once its pictures are stored, the row on screen
// from the first moment, and nothing lost when a file cannot be sent.
class ChatRoomImagesTest : public test::ChatRoomImagesTest {};

// Decodes without applying an orientation tag, as QImageReader leaves that off by default. The
// size is therefore that of the stored pixels, which shows whether a turn was really made in the
// picture. Bytes that cannot be read give a null image.
QImage storedPicture(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.read();
}

// The cases go through one room in turn, so the row at index 0 belongs to the case at hand. A file
// that can be sent must end as a sent row, a document and a stored object; a refused one must end
// as a failed row that still names its local file.
TEST_F(ChatRoomImagesTest, EachKindOfFileIsSentRightOrRefusedWithItsRowKept) {
  struct Case {
    const char* name;
    QByteArray bytes;
    bool sent;
    double ratio;      // 0: none read
    QSize storedSize;  // as shown, after its orientation
    bool storedAlpha;
  };
  QImage alpha(QSize(40, 20), QImage::Format_ARGB32);
  alpha.fill(QColor(10, 200, 30, 90));
  const QByteArray jpeg = test::encoded(test::noise(QSize(400, 300)), "JPEG");
  // Orientation 6 is a quarter turn, so the 400 x 300 JPEG is shown as 300 x 400 and its ratio is
  // 300 / 400 = 0.75. The 30000 x 30000 file is refused, yet its ratio of 1.0 is still expected on
  // the row.
  const QList<Case> cases{
      {"jpeg turned by its exif",
       test::withExifOrientation(jpeg, 6),
       true,
       0.75,
       {300, 400},
       false},
      {"png with alpha", test::encoded(alpha, "PNG"), true, 2.0, {40, 20}, true},
      {"damaged heic",
       QByteArray("\0\0\0\x18"
                  "ftypheic",
                  12) +
           QByteArray(300, 'x'),
       false,
       0,
       {},
       false},
      {"empty file", QByteArray(), false, 0, {}, false},
      {"30000 x 30000 bomb", test::pngClaimingSize(30000, 30000), false, 1.0, {}, false},
      {"truncated jpeg", jpeg.left(jpeg.size() / 2), false, 0, {}, false},
  };
  ChatRoomLogic& logic = open("ann");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = picture(QString::fromLatin1(c.name) + ".img", c.bytes);
    run(logic.images().sendImagesNow({path}, QString()));
    // Rows of earlier cases stay in the list, so the size is checked from below.
    ASSERT_GE(logic.timeline().messageList().size(), 1);
    const Message m = logic.timeline().messageList().at(0).message;
    EXPECT_EQ(m.status, c.sent ? MessageStatus::sent : MessageStatus::failed);
    // A ratio of 0 in the table skips this check; it does not demand that the message has none.
    if (c.ratio > 0) {
      ASSERT_TRUE(m.aspectRatio.has_value());
      EXPECT_NEAR(*m.aspectRatio, c.ratio, 1e-9);
    }
    const auto doc = run(store.doc("rooms/r/messages/" + *m.id).get());
    EXPECT_EQ(doc.exists(), c.sent);
    if (!c.sent) {
      // Nothing lost: the row keeps its file, and says why it was refused instead of offering a
      // retry that would fail the same way.
      EXPECT_EQ(m.content, path);
      EXPECT_EQ(logic.images().outgoingImageLocalPath(*m.id), path);
      // The ratio also picks the expected reason: the oversized picture is the one refused case
      // with 1.0, and the others have 0. A new refused case with a different ratio would be
      // expected to give chatImageUnreadable.
      EXPECT_EQ(logic.images().refusals().value(*m.id).toString(),
                tr(c.ratio == 1.0 ? "chatImageTooLarge" : "chatImageUnreadable"));
      // Read just before the retry, so that equality afterwards shows the retry uploaded nothing.
      const int putsBefore = storage->puts;
      run(logic.images().retryNow(*m.id));
      EXPECT_EQ(logic.timeline().messageList().at(0).message.status, MessageStatus::failed);
      EXPECT_EQ(storage->puts, putsBefore);
      continue;
    }
    EXPECT_TRUE(m.content->startsWith("https://"));
    EXPECT_EQ(doc.data().value("content").toString(), *m.content);
    EXPECT_EQ(doc.data().value("status").toString(), "sent");
    const QByteArray kept = storedBytes(*m.content);
    // Stored without what the file said of itself (its EXIF block, turned into the picture).
    EXPECT_FALSE(kept.contains("Exif") || kept.contains("EXIF") || kept.contains("XMP "));
    const QImage stored = storedPicture(kept);
    EXPECT_EQ(stored.size(), c.storedSize);
    EXPECT_EQ(stored.hasAlphaChannel(), c.storedAlpha);
    // Refused cases have left the loop body by now, so this holds for sent pictures: the room must
    // point at the new message as its last one.
    const auto room = run(store.doc("rooms/r").get());
    EXPECT_EQ(room.data().value("last_message_id").toString(), *m.id);
  }
}

// A phone's HEIC photo goes out like any other, at its shape read by the app's HEIF decoder.
TEST_F(ChatRoomImagesTest, AHeicPhotoIsSentAtItsShape) {
  const QByteArray heic = test::heicBytes(test::noise(QSize(160, 80)));
  if (heic.isEmpty()) GTEST_SKIP() << "this libheif has no HEVC encoder to make a HEIC file with";
  ChatRoomLogic& logic = open("ann");
  run(logic.images().sendImagesNow({picture("phone.heic", heic)}, QString()));
  const Message m = logic.timeline().messageList().at(0).message;
  EXPECT_EQ(m.status, MessageStatus::sent);
  ASSERT_TRUE(m.aspectRatio.has_value());
  // 160 / 80 = 2.0, and the stored picture must keep the full size as well as the ratio.
  EXPECT_NEAR(*m.aspectRatio, 2.0, 1e-9);
  EXPECT_EQ(storedPicture(storedBytes(*m.content)).size(), QSize(160, 80));
}

TEST_F(ChatRoomImagesTest, TheStoredObjectIsNamedByItsBytesAndKeptPrivate) {
  ChatRoomLogic& logic = open("ann");
  const QString path = picture("one.jpg", test::jpegBytes(QSize(64, 48)));
  run(logic.images().sendImagesNow({path}, QString()));
  const Message m = logic.timeline().messageList().at(0).message;
  const QByteArray bytes = storedBytes(*m.content);
  // The expected name is the hex SHA-1 of the bytes fetched back from the storage. The picked JPEG
  // is stored as WebP, so a hash of the local file would give another name.
  const QString name =
      QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
  EXPECT_EQ(storage->lastPath, "rooms/r/" + name);
  EXPECT_EQ(storage->lastMetadata.contentType, "image/webp");
  // The age is in seconds: 604800 / 86400 = 7 days.
  EXPECT_EQ(storage->lastMetadata.cacheControl, "private, max-age=604800");
  EXPECT_EQ(storage->lastMetadata.customMetadata.value("owner_id"), uid("ann"));
}

// Follows one album through a failed send, a retry that succeeds and a second retry that must do
// nothing. At the end the local path of item 5 is asked for, past the three pictures, and the
// answer must be the first file.
TEST_F(ChatRoomImagesTest, AFailedUploadKeepsTheBubbleAndTheRetrySendsTheSameFiles) {
  ChatRoomLogic& logic = open("ann");
  // Three colours give three different sets of bytes. Stored objects are named by a hash of their
  // bytes, so equal pictures would share one name.
  const QStringList paths{picture("a.jpg", test::jpegBytes(QSize(64, 48), Qt::red)),
                          picture("b.jpg", test::jpegBytes(QSize(64, 48), Qt::green)),
                          picture("c.jpg", test::jpegBytes(QSize(64, 48), Qt::blue))};
  // The second picture's upload throws: the whole album fails and nothing is written.
  storage->failOnPut = 2;
  // The caption has a space at each end, and the row must hold it trimmed.
  run(logic.images().sendImagesNow(paths, QStringLiteral(" 三张 📷 ")));
  Message m = logic.timeline().messageList().at(0).message;
  ASSERT_EQ(m.status, MessageStatus::failed);
  // The failed row lists local paths and no download URLs, even though one put had gone through
  // before the second threw.
  EXPECT_EQ(m.media, paths);
  EXPECT_EQ(m.caption, QStringLiteral("三张 📷"));
  EXPECT_FALSE(run(store.doc("rooms/r/messages/" + *m.id).get()).exists());

  // The failed round has already raised the count, so the retry is measured as a difference. It
  // must be 3: a picture stored in the first round goes up again too. failOnPut is still 2 but no
  // longer matches, as the count has passed it.
  const int putsBefore = storage->puts;
  run(logic.images().retryNow(*m.id));
  m = logic.timeline().messageList().at(0).message;
  EXPECT_EQ(m.status, MessageStatus::sent);
  EXPECT_EQ(storage->puts - putsBefore, 3);
  ASSERT_TRUE(m.media.has_value());
  EXPECT_EQ(m.media->size(), 3);
  EXPECT_EQ(m.content, m.media->first());
  EXPECT_EQ(logic.timeline().messageList().size(), 1);
  // The uploaded album leaves nothing for a second retry.
  const int putsAfter = storage->puts;
  run(logic.images().retryNow(*m.id));
  EXPECT_EQ(storage->puts, putsAfter);
  // The local files stay known for the rows that show them while the uploaded copies load.
  EXPECT_EQ(logic.images().outgoingImageLocalPath(*m.id, 5), paths.first());
}

// Checks how number and caption decide the split. Two pictures with a caption make one album,
// while two or three without one go out singly; four make an album even without a caption. A
// caption of spaces counts as none.
TEST_F(ChatRoomImagesTest, PicturesGoOutAsSinglesOrAsOneAlbum) {
  struct Case {
    const char* name;
    int files;
    QString caption;
    QList<int> messages;  // pictures per message, oldest first
  };
  const QList<Case> cases{
      {"one with a caption", 1, "hi", {1}}, {"two with a caption", 2, "hi", {2}},
      {"two without", 2, "", {1, 1}},       {"three with spaces only", 3, "   ", {1, 1, 1}},
      {"four without", 4, "", {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own room, named after it with underscores for spaces, so the list holds
    // just the messages of that case.
    const models::Room r = roomNamed(QString::fromLatin1(c.name).replace(' ', '_'));
    ChatRoomLogic& logic = open("ann", r);
    QStringList paths;
    // The widths run 10, 11, 12 and so on, so the files of a case differ in their bytes.
    for (int i = 0; i < c.files; ++i)
      paths << picture(QStringLiteral("%1_%2.png").arg(*r.id).arg(i),
                       test::pngBytes(QSize(10 + i, 10)));
    run(logic.images().sendImagesNow(paths, c.caption));
    const MessageListModel& list = logic.timeline().messageList();
    ASSERT_EQ(list.size(), c.messages.size());
    for (qsizetype k = 0; k < list.size(); ++k) {
      // The list is newest first, so this index walks it from the oldest message. With two
      // singles, k = 0 reads row 1 and k = 1 reads row 0.
      const Message& m = list.at(list.size() - 1 - k).message;
      EXPECT_EQ(m.imageItems().size(), c.messages.at(k));
      // The caption belongs on the oldest message, and one that is blank after trimming must leave
      // the field unset.
      EXPECT_EQ(m.caption.has_value(), !c.caption.trimmed().isEmpty() && k == 0);
    }
    // Singles keep the picked order a millisecond apart.
    for (qsizetype k = 0; k + 1 < list.size(); ++k) {
      // Row k is newer than row k + 1, so the difference is positive: 1000 microseconds. An album
      // is one row and does not enter the loop.
      EXPECT_EQ(list.at(k).message.createdAt->microsSinceEpoch() -
                    list.at(k + 1).message.createdAt->microsSinceEpoch(),
                1000);
    }
    close(r);
  }
}

// A compressor that gives nothing for every picture after the first, as for pictures it cannot
// turn into bytes.
class FirstOnlyCompressor : public platform::images::ImageCompressor {
 public:
  // The real work is in compressBytes. This entry point and compressImage give nothing, so a send
  // that took one of them would end without a stored picture and fail the test.
  QCoro::Task<QByteArray> compressFile(QString, platform::images::CompressRequest) override {
    co_return {};
  }
  QCoro::Task<QByteArray> compressBytes(QByteArray bytes,
                                        platform::images::CompressRequest request) override {
    // The count rises before the comparison, so call 1 is passed on and call 2 and later ones
    // return empty bytes for as long as the object lives.
    if (++calls > 1) co_return {};
    co_return co_await m_real.compressBytes(bytes, request);
  }
  QCoro::Task<QByteArray> compressImage(QImage, platform::images::CompressRequest) override {
    co_return {};
  }
  int calls = 0;

 private:
  platform::images::QtImageCompressor m_real;
};

// An album of which only one picture could be stored goes out as that one picture; while nobody
// is signed in nothing goes out at all.
TEST_F(ChatRoomImagesTest, AnAlbumWithOneStoredPictureIsThatPictureAndNothingGoesOutSignedOut) {
  // Uses the same plugin name as SetUp and comes before the room is opened, so the sends below
  // meet this compressor.
  PluginRegistry::instance()
      .registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(std::make_shared<FirstOnlyCompressor>());
  ChatRoomLogic& ann = open("ann");
  QStringList album;
  for (int i = 0; i < 3; ++i)
    album << picture(QStringLiteral("part_%1.png").arg(i), test::pngBytes(QSize(12 + i, 10)));
  run(ann.images().sendImagesNow(album, QStringLiteral("trio")));
  ASSERT_EQ(ann.timeline().messageList().size(), 1);
  const Message m = ann.timeline().messageList().at(0).message;
  EXPECT_EQ(m.status, MessageStatus::sent);
  EXPECT_TRUE(m.content->startsWith("https://"));
  // With one picture left the message takes the form of a single: the address in content and no
  // media, with the album's caption kept.
  EXPECT_FALSE(m.media.has_value());
  EXPECT_EQ(m.caption, QStringLiteral("trio"));
  const auto stored = run(store.doc("rooms/r/messages/" + *m.id).get()).data();
  EXPECT_EQ(stored.value("content").toString(), *m.content);
  EXPECT_TRUE(stored.value("media").isNull());

  const models::Room other = roomNamed("signed_out");
  // Built by hand over Ann's store with a member callback that returns nobody, so the missing
  // member is what stops the send.
  auto signedOut = std::make_shared<ChatRoomLogic>(
      other, std::nullopt,
      ChatRoomLogic::Dependencies{.member = [] { return std::optional<models::Person>(); },
                                  .store = members["ann"].store});
  // The album above has already raised the count, so the check is made against its value at this
  // point.
  const int putsBefore = storage->puts;
  run(signedOut->images().sendImagesNow({album.first()}, QString()));
  EXPECT_EQ(signedOut->timeline().messageList().size(), 0);
  EXPECT_EQ(storage->puts, putsBefore);
  EXPECT_TRUE(run(store.collection("rooms/signed_out/messages").get()).isEmpty());
}

// A compressor that notes how many pictures it holds at once, each for a moment of real time.
class CountingCompressor : public platform::images::ImageCompressor {
 public:
  QCoro::Task<QByteArray> compressFile(QString, platform::images::CompressRequest) override {
    co_return {};
  }
  QCoro::Task<QByteArray> compressBytes(QByteArray bytes,
                                        platform::images::CompressRequest request) override {
    // The peak is taken on entry, with this call already counted. The sleep then gives control
    // back to the event loop, so other pictures can enter before this one leaves; without it calls
    // could follow one another and the peak might stay at 1.
    most = std::max(most, ++holding);
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    // Leaves the count before the real compression, so the peak measures the calls that wait
    // together and not the work of m_real.
    --holding;
    co_return co_await m_real.compressBytes(bytes, request);
  }
  QCoro::Task<QByteArray> compressImage(QImage, platform::images::CompressRequest) override {
    co_return {};
  }
  int holding = 0;
  int most = 0;

 private:
  platform::images::QtImageCompressor m_real;
};

// Any number of pictures goes out, however many sends run side by side, a few decodes at a time.
TEST_F(ChatRoomImagesTest, ManyPicturesGoOutAFewDecodesAtATime) {
  auto counting = std::make_shared<CountingCompressor>();
  PluginRegistry::instance()
      .registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(counting);
  ChatRoomLogic& ann = open("ann");
  QStringList album;
  for (int i = 0; i < 12; ++i)
    album << picture(QStringLiteral("many_%1.png").arg(i), test::pngBytes(QSize(12 + i, 10)));
  const QStringList singles = album.mid(0, 3);
  // A QCoro task starts running when it is called, so both sends are under way before the first
  // run() waits. Finishing one before starting the other would not show that they share one limit.
  auto sendingAlbum = ann.images().sendImagesNow(album, QString());
  auto sendingSingles = ann.images().sendImagesNow(singles, QString());
  run(std::move(sendingAlbum));
  run(std::move(sendingSingles));
  // Equality and not an upper bound: the limit must be reached as well as kept.
  EXPECT_EQ(counting->most, ChatRoomImages::kParallelDecodes);
  const MessageListModel& list = ann.timeline().messageList();
  // One album of 12 and three singles give 4 messages and 12 + 3 = 15 pictures. The singles are
  // files of the album as well, and must still be sent again.
  ASSERT_EQ(list.size(), 4);
  int pictures = 0;
  for (qsizetype k = 0; k < list.size(); ++k) {
    EXPECT_EQ(list.at(k).message.status, MessageStatus::sent);
    pictures += static_cast<int>(list.at(k).message.imageItems().size());
  }
  EXPECT_EQ(pictures, 15) << "nothing left out";
}

// The viewer's list joins the pictures of the loaded messages from the oldest on: m1 is at 0, m2
// at 1 to 3 and m3 at 4.
TEST_F(ChatRoomImagesTest, TheViewerOpensAtTheTappedPictureAmongTheRoomsPictures) {
  putImage("m1", {"https://x/1"}, 3);
  putImage("m2", {"https://x/2a", "https://x/2b", "https://x/2c"}, 2);
  putImage("m3", {"https://x/1"}, 1);
  ChatRoomLogic& logic = open("ann");
  ASSERT_TRUE(waitFor([&] { return logic.timeline().messageList().size() == 3; }));
  const QStringList all{"https://x/1", "https://x/2a", "https://x/2b", "https://x/2c",
                        "https://x/1"};
  struct Case {
    const char* name;
    QString id;
    int item;
    QString url;
    int start;
  };
  for (const Case& c :
       QList<Case>{{"second album cell", "m2", 1, "https://x/2b", 2},
                   {"a picture sent twice, the later one", "m3", 0, "https://x/1", 4},
                   {"not loaded: its address", "gone", 0, "https://x/2c", 3}}) {
    SCOPED_TRACE(c.name);
    const QVariantMap found = logic.images().timelineImages(c.id, c.item, c.url);
    EXPECT_EQ(found.value("urls").toStringList(), all);
    EXPECT_EQ(found.value("start").toInt(), c.start);
  }
}

TEST_F(ChatRoomImagesTest, SavingAnAlbumKeepsEveryPictureThatCouldBeHad) {
  const QString folder = workspace.path("saved");
  // The folder is set by a static call and would outlast this test, which is why the last line
  // empties it again.
  ActivityMediaViewerLogic::setSaveFolderForTests(folder);
  ChatRoomLogic& ann = open("ann");
  const QStringList paths{picture("s1.png", test::pngBytes(QSize(30, 20))),
                          picture("s2.png", test::pngBytes(QSize(20, 30)))};
  // Two files without a caption go out as two singles and the next send adds a third row, so rows
  // 1 and 0 give one address each for the album built below.
  run(ann.images().sendImagesNow(paths, QString()));
  run(ann.images().sendImagesNow({paths.first()}, QString()));
  QStringList urls = ann.timeline().messageList().at(1).message.imageItems();
  ASSERT_EQ(urls.size(), 1);
  urls << ann.timeline().messageList().at(0).message.imageItems();
  // One address that answers 404 among them: the others are still saved.
  putImage("album", {urls.at(0), urls.at(0) + "missing", urls.at(1)}, 1);
  // The album was written straight to the store, so its row has to arrive through the room's
  // listener first.
  ASSERT_TRUE(waitFor([&] { return ann.timeline().row("album").has_value(); }));
  ann.actions().selectMessage("album");
  EXPECT_TRUE(ann.actions().selectedCanSaveImage());
  // Saving counts as a success although one of the three addresses fails: two files are left in
  // the folder and the selection is cleared.
  EXPECT_TRUE(run(ann.images().saveSelectedNow()));
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
  EXPECT_EQ(ann.actions().selectedMessageId(), QString());
  ActivityMediaViewerLogic::setSaveFolderForTests({});
}

}  // namespace
}  // namespace mrv
