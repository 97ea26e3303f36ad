/*
 * Checks the parts a chat room is built from: turning message text into markup, share cards and
 * previews, the row list, reading a picture's shape, and the recording-style ticker that counts to
 * a limit. Text and link checks run through tables of input and expected result, printing the
 * input on a mismatch. Picture checks build their JPEG bytes by hand with two helpers, so frame
 * size, orientation and byte order can be chosen per case, then write them to a temporary
 * workspace for the reader. The list test carries one model through a chain of edits, and the
 * ticker runs on a fake clock.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>

#include "app/pages/chat_room/image_shape_reader.h"
#include "app/pages/chat_room/message_list_model.h"
#include "app/pages/chat_room/message_text.h"
#include "app/pages/chat_room/timer_builder.h"
#include "engine/fake_clock.h"
#include "support/temp_workspace.h"

namespace mrv {
namespace {

// The label of a web link drops the scheme, while its href keeps it, and `&` is escaped in both. A
// full stop closing the sentence stays outside the link, and a double quote ends the address, so
// what follows it comes out as escaped text rather than as part of the href.
TEST(MessageText, IsEscapedAndOnlyItsLinksAreMarkup) {
  const struct {
    const char* text;
    const char* rich;
  } cases[] = {
      {"<b>bold</b> & \"q\"", "&lt;b&gt;bold&lt;/b&gt; &amp; &quot;q&quot;"},
      {"see https://example.org/a?b=1&c=2.",
       "see <a href=\"https://example.org/a?b=1&amp;c=2\">"
       "example.org/a?b=1&amp;c=2</a>."},
      {"http://x.io", "<a href=\"http://x.io\">x.io</a>"},
      {"mail ann@example.com now",
       "mail <a href=\"mailto:ann@example.com\">ann@example.com</a> now"},
      {"javascript:alert(1) and ftp://host/x", "javascript:alert(1) and ftp://host/x"},
      {"https://e.org/\"><img src=x>",
       "<a href=\"https://e.org/\">e.org/</a>&quot;&gt;&lt;img "
       "src=x&gt;"},
      {"two\nlines", "two<br>lines"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chat::messageRichText(QString::fromUtf8(c.text)), QString::fromUtf8(c.rich))
        << c.text;
}

TEST(MessageText, OnlyWebAndMailLinksOpen) {
  const struct {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://example.org", true},
      {"http://example.org/x", true},
      {"mailto:ann@example.com", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"marovine://auth/action", false},
      {"https://", false},
      {"data:text/html,hi", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chat::isOpenableMessageLink(QUrl(QString::fromLatin1(c.url))), c.opens) << c.url;
}

// What a text shows besides its words: own share links become live cards under the bubble and
// leave the words (a profile link too: its card is resolved live), but stay when no card stands
// for them; a stored preview of a foreign page stands inside the bubble when it has something to
// show.
TEST(MessageText, OwnShareLinksBecomeCardsAndForeignPreviewsStayInTheBubble) {
  using models::MessageLinkPreview;
  // The two foreign previews differ only in the title: with one there is something to show, with a
  // bare address there is not.
  const MessageLinkPreview foreign{.url = "https://news.example/a", .title = "A title"};
  const MessageLinkPreview blank{.url = "https://news.example/b"};
  // An own link held only in the stored preview still yields a card: the words are just "look",
  // yet the venue is `v9`.
  MessageLinkPreview ownStored{.url = "https://marovine.app/p/v9", .title = "Venue"};
  MessageLinkPreview hostedActivity{.url = "https://news.example/c", .title = "T"};
  // The spaces around the id must be trimmed, as `act7` is expected. An activity id on a foreign
  // page's preview also takes the place of the preview itself, despite its title, while the
  // foreign link stays in the words.
  hostedActivity.activityId = " act7 ";
  const struct {
    const char* content;
    std::optional<MessageLinkPreview> stored;
    bool hide;
    const char* words;
    const char* activity;
    const char* venue;
    bool preview;
  } cases[] = {
      {"https://marovine.app/a/act1", std::nullopt, false, "", "act1", "", false},
      {"join us https://www.marovine.app/p/v1 tonight", std::nullopt, false, "join us tonight", "",
       "v1", false},
      {"a profile https://marovine.app/u/pub1", std::nullopt, false, "a profile", "", "", false},
      {"https://marovine.app.evil.example/a/x", std::nullopt, false,
       "https://marovine.app.evil.example/a/x", "", "", false},
      {"https://marovine.app/a/act1", std::nullopt, true, "https://marovine.app/a/act1", "", "",
       false},
      {"read https://news.example/a", foreign, false, "read https://news.example/a", "", "", true},
      {"https://news.example/b", blank, false, "https://news.example/b", "", "", false},
      {"https://news.example/a", foreign, true, "https://news.example/a", "", "", false},
      {"look", ownStored, false, "look", "", "v9", false},
      {"https://news.example/c", hostedActivity, false, "https://news.example/c", "act7", "",
       false},
  };
  for (const auto& c : cases) {
    const models::Message m{.content = QString::fromUtf8(c.content),
                            .linkPreview = c.stored,
                            .hideLinkPreview = c.hide};
    // The shares are worked out first because their `cardLink` tells the next call which link may
    // leave the words. With `hide` set there is no card and no preview, so even an own link has to
    // stay readable. Removing a link from mid-sentence leaves one space: "join us tonight".
    const chat::MessageShares shares = chat::messageShares(m);
    EXPECT_EQ(chat::withoutOwnShareLinks(*m.content, shares.cardLink), QString::fromUtf8(c.words))
        << c.content;
    EXPECT_EQ(shares.activityId, QString::fromUtf8(c.activity)) << c.content;
    EXPECT_EQ(shares.venueId, QString::fromUtf8(c.venue)) << c.content;
    EXPECT_EQ(shares.preview.has_value(), c.preview) << c.content;
  }
}

TEST(MessageText, APreviewCardNamesItsSiteAndMarksVideoPages) {
  EXPECT_EQ(chat::fallbackSite("https://WWW.Example.org/x"), "example.org");
  EXPECT_EQ(chat::fallbackSite("https://blog.example.org"), "blog.example.org");
  EXPECT_EQ(chat::fallbackSite("not a url"), "");
  const struct {
    const char* url;
    bool badge;
  } cases[] = {
      {"https://youtu.be/x", true},          {"https://m.youtube.com/watch?v=1", true},
      {"https://www.YouTube.com/x", true},   {"https://notyoutube.com/x", true},
      {"https://youtube.com.evil/x", false}, {"https://vimeo.com/1", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chat::showsPlayBadge(QString::fromLatin1(c.url)), c.badge) << c.url;
}

// A JPEG segment: its marker and its length-prefixed payload.
QByteArray segment(quint8 marker, const QByteArray& payload) {
  // A JPEG segment length counts its own two bytes but not the marker. A 5-byte payload therefore
  // gives 7, written high byte first as 00 07, whatever byte order an Exif payload uses inside.
  const int length = int(payload.size()) + 2;
  return QByteArray("\xFF", 1)
             .append(char(marker))
             .append(char(length >> 8))
             .append(char(length & 0xFF)) +
         payload;
}

// A JPEG of `width` × `height` whose Exif block (in the byte order `order`) holds `orientation`;
// `between` stands between the Exif block and the frame header.
QByteArray jpeg(int width, int height, std::optional<int> orientation, char order = 'M',
                quint8 frameCode = 0xC0, const QByteArray& between = {}) {
  QByteArray out("\xFF\xD8", 2);
  if (orientation) {
    // The size is given because the text holds zero bytes, at which a plain C string would end.
    QByteArray exif("Exif\0\0", 6);
    const bool big = order == 'M';
    const auto put16 = [&](int v) {
      exif.append(char(big ? (v >> 8) & 0xFF : v & 0xFF));
      exif.append(char(big ? v & 0xFF : (v >> 8) & 0xFF));
    };
    // The two halves must swap along with the bytes in them: 8 becomes 00 00 00 08 for `M` and 08
    // 00 00 00 otherwise.
    const auto put32 = [&](int v) {
      put16(big ? v >> 16 : v & 0xFFFF);
      put16(big ? v & 0xFFFF : v >> 16);
    };
    // Offsets inside the block count from this byte-order mark, not from the "Exif" prefix: 2
    // bytes of mark, 2 for the 42 and 4 for the offset itself make the 8 written below.
    exif.append(order).append(order);
    put16(42);
    put32(8);  // IFD0 right after the header
    put16(1);  // one entry
    put16(0x0112);
    put16(3);
    put32(1);
    // A 16-bit value sits in the first two bytes of the four-byte value field in either byte
    // order, with padding after it. Writing it with `put32` would move it to the last two bytes
    // for `M`.
    put16(*orientation);
    put16(0);
    out.append(segment(0xE1, exif));
  }
  out.append(between);
  // The length 11 covers itself (2), the sample precision (1), height and width (2 each) and the
  // four filler bytes. Height comes before width in a frame header, so swapping the next two lines
  // would invert the ratios.
  out.append(char(0xFF)).append(char(frameCode)).append(char(0)).append(char(11)).append(char(8));
  out.append(char(height >> 8)).append(char(height & 0xFF));
  out.append(char(width >> 8)).append(char(width & 0xFF));
  out.append(QByteArray(4, '\0'));
  out.append("\xFF\xD9", 2);
  return out;
}

ChatRow chatRow(const QString& id, const QString& text) {
  models::Message m{.content = text};
  m.id = id;
  return ChatRow{m, {}};
}

// The room finds rows by id on every change; the list answers from an index that follows rows
// coming at either end, in the middle, going, and changing their id.
TEST(MessageListModel, FindsEveryRowByItsIdAsRowsComeAndGo) {
  MessageListModel model;
  // Looks up each row's id and expects its present position, so an index entry not shifted after
  // an edit fails here, with the step named.
  const auto expectFound = [&](const char* step) {
    for (qsizetype i = 0; i < model.size(); ++i)
      EXPECT_EQ(model.indexOf(model.at(i).id()), i) << step << " row " << i;
    EXPECT_EQ(model.indexOf(QStringLiteral("nowhere")), -1) << step;
  };
  model.insertBlock(0, {chatRow("e", "5"), chatRow("d", "4")});
  expectFound("first page");
  model.insertBlock(2, {chatRow("c", "3"), chatRow("b", "2"), chatRow("a", "1")});
  expectFound("older page");
  model.insert(0, chatRow("f", "6"));
  expectFound("newest");
  // The rows now run f, e, d, x, c, b, a; the removals below leave e, d, c, b.
  model.insert(3, chatRow("x", "middle"));
  expectFound("in the middle");
  EXPECT_EQ(model.takeAt(0).id(), "f");
  expectFound("newest gone");
  EXPECT_EQ(model.takeAt(model.size() - 1).id(), "a");
  expectFound("oldest gone");
  EXPECT_EQ(model.takeAt(2).id(), "x");
  expectFound("middle gone");
  EXPECT_EQ(model.indexOf("x"), -1);
  // Replacing a row under another id must add the new id to the index and also drop the old one,
  // which is checked separately because `expectFound` only asks for ids still in the list.
  model.replace(1, chatRow("d2", "four"));
  expectFound("new id");
  EXPECT_EQ(model.indexOf("d"), -1);
  EXPECT_EQ(model.data(model.index(1), MessageListModel::RichTextRole).toString(), "four")
      << "a changed row shows its new text";
  model.insert(0, chatRow("g", "7"));
  model.insert(model.size(), chatRow("z", "0"));
  expectFound("both ends again");
}

TEST(PictureAspectRatio, ReadsHeadersAndTurnsByTheExifOrientation) {
  test::TempWorkspace workspace;
  // The file object goes out of scope on return, which closes it and flushes the bytes before the
  // reader opens the path.
  const auto file = [&](const QString& name, const QByteArray& bytes) {
    const QString path = workspace.path(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
  };
  QImage png(1000, 500, QImage::Format_RGB32);
  png.fill(Qt::red);
  QByteArray pngBytes;
  QBuffer buffer(&pngBytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "PNG");
  QImage small(30, 60, QImage::Format_RGB32);
  small.fill(Qt::blue);
  QByteArray bmp;
  QBuffer bmpBuffer(&bmp);
  bmpBuffer.open(QIODevice::WriteOnly);
  small.save(&bmpBuffer, "BMP");

  // Orientations 6 and 8 are quarter turns, so 4000 × 3000 is shown as 3000 × 4000, a ratio of
  // 0.75; orientation 1 leaves it at 4000/3000. The lossless segment spells height 0x0190 = 400
  // and width 0x0064 = 100. The truncated file stops inside the frame's length field and must give
  // no ratio.
  const struct {
    const char* name;
    QByteArray bytes;
    std::optional<double> ratio;
  } cases[] = {
      {"a.png", pngBytes, 2.0},
      {"plain.jpg", jpeg(4000, 3000, std::nullopt), 4000.0 / 3000},
      {"upright.jpg", jpeg(4000, 3000, 1), 4000.0 / 3000},
      {"turned.jpg", jpeg(4000, 3000, 6), 0.75},
      {"little.jpg", jpeg(4000, 3000, 8, 'I'), 0.75},
      {"progressive.jpg", jpeg(200, 100, std::nullopt, 'M', 0xC2), 2.0},
      // A lossless frame (code 195) is passed over like any other segment: the frame after it
      // counts. Its own size would give 0.25.
      {"lossless-first.jpg",
       jpeg(200, 100, std::nullopt, 'M', 0xC0,
            segment(0xC3, QByteArray("\x08\x01\x90\x00\x64", 5))),
       2.0},
      // An XMP block after the Exif one leaves the Exif orientation as it was.
      {"xmp.jpg",
       jpeg(4000, 3000, 6, 'M', 0xC0,
            segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41))),
       0.75},
      {"truncated.jpg", QByteArray("\xFF\xD8\xFF\xC0\x00", 5), std::nullopt},
      {"other.bmp", bmp, 0.5},
  };
  for (const auto& c : cases) {
    const auto got = chat::readAspectRatio(file(c.name, c.bytes));
    // Stops the test on a mismatch, so that below both values are known to exist before they are
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.ratio.has_value()) << c.name;
    if (got) {
      EXPECT_NEAR(*got, *c.ratio, 1e-9) << c.name;
    }
  }
  EXPECT_FALSE(chat::readAspectRatio(workspace.path("missing.png")));
  // Length is not enough: a payload without the Exif prefix has no orientation.
  EXPECT_FALSE(chat::jpegExifOrientation(QByteArray("XMP data that is long enough")));
}

TEST(TimerBuilder, TicksEverySecondAndEndsOnceAtTheLimit) {
  FakeClock fake;
  // Declared before the ticker so that the ticker starts on the fake clock and is destroyed while
  // that clock is still in place.
  ClockOverride use(fake);
  TimerBuilder ticker;
  QSignalSpy finished(&ticker, &TimerBuilder::finished);
  ticker.start();
  EXPECT_EQ(ticker.elapsed(), 0);
  EXPECT_EQ(ticker.text(), "00:00");
  // Stops one second short of the limit, to show that the end is not signalled early; the 60th
  // second then brings the signal, carrying 60,000 milliseconds.
  for (int i = 0; i < 59; ++i) fake.advance(std::chrono::seconds(1));
  EXPECT_EQ(ticker.text(), "00:59");
  EXPECT_EQ(finished.size(), 0);
  fake.advance(std::chrono::seconds(1));
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.first().first().toInt(), 60'000);
  fake.advance(std::chrono::seconds(5));
  EXPECT_EQ(ticker.elapsed(), 60'000) << "no tick follows";
  EXPECT_EQ(finished.size(), 1);

  // Held by pointer so that it can be destroyed in mid-run, at 30 of its 60 seconds.
  auto early = std::make_unique<TimerBuilder>();
  QSignalSpy earlyFinished(early.get(), &TimerBuilder::finished);
  early->start();
  fake.advance(std::chrono::seconds(30));
  early.reset();
  // The count covers the whole fake clock, so the first ticker must have left no timer behind
  // after its limit either.
  EXPECT_EQ(fake.pendingTimers(), 0) << "going away ends it";
}

}  // namespace
}  // namespace mrv
