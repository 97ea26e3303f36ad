/*
 * Drives the chat room page through its real views and checks what a member would see and what
 * ends up in the store. A typical test seeds documents, opens a ChatRoomLogic for a member, waits
 * until the timeline has the expected rows, then shows the room in a QML harness and looks items
 * up by object name. Store writes and view updates arrive asynchronously, so the checks poll a
 * condition first, and `run(...settled())` lets the logic's pending work finish before its result
 * is read. The last pair of tests runs this binary a second time as Bob's app; the two share one
 * backend file and keep in step through lines on standard output.
 */
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <cstdio>

#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/chat_room/chat_room_search.h"
#include "app/pages/chat_room/chat_room_title.h"
#include "app/pages/chat_room/chat_venue_card.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "backend/accounts.h"
#include "chat_room_fixture.h"
#include "platform/auth/auth_types.h"
#include "support/animation_clock.h"
#include "support/qml_harness.h"
#include "support/scene_graph_run.h"
#include "support/text_ink.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using test::ChatRoomTest;

using test::showRoom;

// Adds the QML window to the room fixture. The harness is empty until a test assigns the result of
// showRoom, so neither find nor grabBoth may be called before that.
class ChatRoomPageTest : public ChatRoomTest {
 protected:
  // Searches afresh on each call and gives null for an absent item. Polling lambdas rely on both:
  // they see a delegate as soon as it exists, and must test the pointer before reading a property.
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  // Saves the current screen once per theme, so grabBoth("room") writes room_light.png and
  // room_dark.png. It compares nothing with earlier pictures; it only expects that the grab
  // succeeds.
  void grabBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() + QStringLiteral("/chat_room/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    // The last pass of the loop was dark, so the steps that follow in the same test would
    // otherwise go on in dark mode.
    theme().applyMode(Theme::Mode::Light);
  }

  void TearDown() override {
    harness.reset();  // before the controllers and the theme it shows go
    ChatRoomTest::TearDown();
  }

  std::unique_ptr<test::QmlHarness> harness;
};

// One long walk through a room that holds the kinds of rows named in the test. The steps build on
// each other: the pin needs a selection, the bell needs the selection cleared, and each sheet is
// gone or replaced before the next is judged.
TEST_F(ChatRoomPageTest, ARoomWithTextsQuotesSharesReactionsPinsAndARecall) {
  put("a", "bob", "Shall we meet at the north gate? https://example.org/map", 30);
  put("b", "bob", "<b>not bold</b> — bring water", 29);
  put("c", "ann", "Sounds good, see you there!", 12);
  // The reply stores only the id of the message it quotes, so the page has to find the text of "b"
  // by itself.
  putMessage("d",
             {.senderId = uid("ann"),
              .type = models::MessageType::quote,
              .content = "I'll bring two bottles",
              .quoteId = "b"},
             11);
  // Written straight to the store with an explicit time: 10 * 60'000'000 microseconds is ten
  // minutes ago, which sorts this row between "d" at 11 minutes and the recall at 9.
  run(store.doc("rooms/r/messages/e")
          .set(models::toFirestore(models::Message{
              .roomId = "r",
              .senderId = uid("bob"),
              .type = models::MessageType::activity,
              .content = "act",
              .createdAt = DateTime::fromMicros(clock().nowMicros() - 10 * 60'000'000, true)})));
  run(store.doc("rooms/r/messages/f")
          .set(models::toFirestore(models::Message{
              .roomId = "r",
              .senderId = uid("bob"),
              .type = models::MessageType::system,
              .content = models::buildMessageRecallContent("bob"),
              .createdAt = DateTime::fromMicros(clock().nowMicros() - 9 * 60'000'000, true)})));
  // Reactions map a member's uid to one emoji, so a member can hold only one at a time. "x" and
  // "y" are bare keys that stand for two more people; Ann has no entry yet, and gets one further
  // down.
  run(store.doc("rooms/r/messages/c")
          .update({{"reactions", MapValue{{uid("bob"), "👍"}, {"x", "👍"}, {"y", "❤️"}}}}));
  // The store's Timestamp counts seconds while the clock gives microseconds, hence the division;
  // adding 86'400 puts the start one day ahead, so the shared card is an invitation and not a
  // finished activity.
  run(store.doc("activities/act")
          .update({{"icons", Value::array({"Outdoor"})},
                   {"started_at", Timestamp{clock().nowMicros() / 1'000'000 + 86'400, 0}},
                   {"duration", 7200}}));
  ChatRoomLogic& ann = open("ann");
  // Six rows are the messages "a" to "f". Waiting for all of them keeps the pin below from acting
  // on a timeline that is still filling.
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 6; }));
  ann.actions().selectMessage("a");
  // Pins whatever is selected, so the selection has to come first.
  ann.pins().pinSelected(1);
  run(ann.settled());
  // Pinning also puts a row of its own into the timeline, which makes seven. The count of pins and
  // the row are awaited together because either may arrive first.
  ASSERT_TRUE(waitFor(
      [&] { return ann.pins().pinCount() == 1 && ann.timeline().messageList().size() == 7; }));
  ASSERT_TRUE(waitFor([&] { return ann.titleBar().title() == "Climbing"; }));
  harness = showRoom(ann);
  harness->waitForFrame();

  // Texts are plain, whatever markup a member types; the link is the one piece of markup.
  QQuickItem* bubbleB = find("bubble_b");
  ASSERT_TRUE(bubbleB);
  ASSERT_TRUE(find("activityInvite"));
  EXPECT_TRUE(find("activityInvite")->isVisible());
  EXPECT_EQ(find("pinnedLabel")->property("text").toString(), tr("pinnedMessage"));
  grabBoth("room");

  // Selecting a message shows the action bar and the reaction bar.
  ann.actions().selectMessage("c");
  // The bars are bound to the selection, so a frame has to pass before their visibility means
  // anything.
  harness->waitForFrame();
  EXPECT_TRUE(find("actionDelete")->isVisible()) << "Ann's own message";
  EXPECT_TRUE(test::findItem(find("messageRow_c"), "reactionBar")->isVisible());
  grabBoth("selected");
  ann.actions().selectMessage("a");
  harness->waitForFrame();
  EXPECT_FALSE(find("actionDelete")->isVisible()) << "Bob's message";
  EXPECT_TRUE(find("actionCopy")->isVisible());
  // The action bar stands where the title was, and the bell clicked next belongs to the title;
  // with the selection left on, the click would not reach it.
  ann.actions().clearMessageSelection();
  QTest::qWait(300);  // the title slides back in

  // The mute sheet from the bell.
  harness->click(find("chatRoomBell"));
  // Two waits, because the overlay service can count the dialog before its content exists as an
  // item that find can return.
  ASSERT_TRUE(waitFor([] { return OverlayService::instance().dialogCount() == 1; }));
  ASSERT_TRUE(waitFor([&] { return find("muteSheet") != nullptr; }));
  harness->waitForFrame();
  grabBoth("mute_sheet");
  harness->click(find("muteChoice_1"));
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return ann.settings().muted(); }));

  // A tapped link: open it or copy it.
  ann.actions().showLinkActions("https://example.org/map");
  ASSERT_TRUE(waitFor([&] { return find("linkActionsSheet") != nullptr; }));
  harness->waitForFrame();
  harness->click(find("linkAction_copy"));
  run(ann.settled());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://example.org/map");
  EXPECT_EQ(test::toastTexts().last(), tr("copiedLink"));

  // Who reacted: Ann's own row takes her reaction away.
  run(store.doc("rooms/r/messages/c")
          .updatePaths({{FieldPath({"reactions", uid("ann")}), "❤️"}}));
  // The row of "c" is asked for by id, since newer messages and the pin's row stand before it and
  // its position is not its place in the seeding order.
  const int c = static_cast<int>(ann.timeline().messageList().indexOf("c"));
  ASSERT_TRUE(waitFor([&] { return role(ann, c, "myReaction").toString() == "❤️"; }));
  ann.actions().showReactionDetails("c");
  ASSERT_TRUE(waitFor([&] { return find("reactionDetailsSheet") != nullptr; }));
  grabBoth("reaction_details");
  harness->click(find("ownReaction"));
  // Asks the store and not the view, so it proves that the tap was written and not merely drawn.
  // The click returns before the write is done, which is why this polls.
  EXPECT_TRUE(waitFor([&] {
    return !run(store.doc("rooms/r/messages/c").get())
                .data()
                .value("reactions")
                .toMap()
                .contains(uid("ann"));
  }));
  // Others' reactions stay, and so does the sheet until the member sends it away.
  ASSERT_TRUE(waitFor([&] { return find("ownReaction") == nullptr; }));
  QTest::mouseClick(&harness->window(), Qt::LeftButton, {}, QPoint(20, 20));  // on the scrim
  ASSERT_TRUE(waitFor([] { return OverlayService::instance().dialogCount() == 0; }));
  run(ann.settled());
}

// Members named in emoji, CJK, Arabic and with a combining mark write in their scripts: the room
// draws through the scene graph's glyph caches as on a desktop, and shows each text whole, and
// Arabic without letter spacing (spaced, it would not join).
TEST_F(ChatRoomPageTest, NamesAndMessagesInAnyScriptShow) {
  struct Writer {
    const char* key;
    QString name;
    QString text;
  };
  const QList<Writer> writers = {
      {"alice", "Alice 🌿", "Bringing snacks 🌿🍓 for everyone"},
      {"taro", "山田太郎", "明日の集合は駅前です"},
      {"layla", "ليلى", "مرحبا، أراك غدا في الحديقة"},
      {"zoe", "Zoe\u0308", "Cafe\u0301 after? Zoe\u0308"},
  };
  // An update replaces the whole array, so it has to start from the two members who are in the
  // room already.
  ArrayValue participants{uid("ann"), uid("bob")};
  for (int i = 0; i < writers.size(); ++i) {
    const auto caller =
        backend::test::enrolMember(workspace.backendFile(), QLatin1String(writers[i].key));
    // The key is the name under which put is given the sender a few lines down, so the member has
    // to be in this table before that call.
    members.insert(QLatin1String(writers[i].key), Member{.caller = caller});
    participants.append(caller.uid);
    run(store.doc("users/" + caller.uid).set({{"uid", caller.uid}, {"username", writers[i].name}}));
    // Ages run 20, 19, 18, 17 minutes, so the four messages have distinct times and a fixed order.
    put(QLatin1String(writers[i].key), QLatin1String(writers[i].key), writers[i].text, 20 - i);
  }
  run(store.doc("rooms/r").update({{"participants", participants}}));
  ChatRoomLogic& ann = open("ann");
  // Returns nothing because a fatal assertion leaves the enclosing function with a plain return.
  // It is run twice, once as the statement checked for scene graph drawing and once for the checks
  // that follow, so it builds the view from scratch each time.
  const auto showMessages = [&] {
    ASSERT_TRUE(
        waitFor([&] { return ann.timeline().messageList().size() == int(writers.size()); }));
    harness = showRoom(ann);
    // A content width above zero means that the text has been laid out; before that the item may
    // exist with nothing measured.
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* row = find("messageRow_alice");
      QQuickItem* text = row ? test::findItem(row, QStringLiteral("bubbleText")) : nullptr;
      return text && text->property("contentWidth").toReal() > 0;
    }));
    ASSERT_TRUE(harness->waitForFrame());
  };
  // Covers how the room is drawn, while the second run below covers what the bubbles hold.
  EXPECT_DRAWS_IN_SCENE_GRAPH(showMessages());

  showMessages();
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.key);
    QQuickItem* row = find("messageRow_" + QLatin1String(writer.key));
    ASSERT_NE(row, nullptr);
    QQuickItem* text = test::findItem(row, QStringLiteral("bubbleText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), writer.text);
    EXPECT_GT(text->property("contentWidth").toReal(), 0);
    const qreal spacing = text->property("font").value<QFont>().letterSpacing();
    if (QLatin1String(writer.key) == QLatin1String("layla")) {
      EXPECT_EQ(spacing, 0) << "spaced Arabic letters do not join";
    } else {
      EXPECT_GT(spacing, 0) << "the style's spacing";
    }
  }
  grabBoth("scripts");
}

// A mention in another script leaves the direction to the words around it also where the search
// marks a bubble (rich text, which picks a paragraph's direction from its first strong letter,
// isolated or not): the marked bubble draws its words where the unmarked one does, its marked
// word aside. A reply's strip reads as the text it quotes, and a picture's caption as its words.
TEST_F(ChatRoomPageTest, AMentionLeavesTheDirectionToItsWordsInAMarkedBubbleAndAQuoteStrip) {
  // The expected direction follows the words after the mention, not the mention. "@Ann" followed
  // by Arabic reads from the right although it begins with a Latin letter, and "@דני see you at
  // ten" reads from the left although its first strong letter is Hebrew.
  const struct {
    const char* id;
    const char* text;
    const char* query;  // the last word, so that the bold of the current match moves nothing
    bool rightToLeft;
  } cases[] = {
      {"arabic", "@بلال bring your kite", "kite", false},
      {"hebrew", "@דני see you at ten", "ten", false},
      {"latin", "@Ann مرحبا بالجميع", "بالجميع", true},
      {"cjk", "@王小明 meet at noon", "noon", false},
      {"emoji", "@🎈🎉 נתראה מחר", "מחר", true},
  };
  double minutesAgo = 20;
  // The ages are 20 down to 16 minutes, so with the reply at 1 and the picture at 0.5 the seven
  // messages keep the order in which they are written.
  for (const auto& c : cases) put(c.id, "bob", QString::fromUtf8(c.text), minutesAgo--);
  putMessage("reply",
             {.senderId = uid("bob"),
              .type = models::MessageType::quote,
              .content = "Yes, and the ropes and the snacks for everyone",
              .quoteId = "arabic"},
             1);
  putMessage("picture",
             {.senderId = uid("bob"),
              .type = models::MessageType::image,
              .content = "https://127.0.0.1:9/kite.jpg",
              .aspectRatio = 4.0,
              .caption = "@بلال a kite"},
             0.5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 7; }));
  harness = showRoom(ann);
  // The voice pad has slid away below the composer, off the rows.
  ASSERT_TRUE(waitFor([&] { return !find("voicePad")->isVisible(); }));
  // Filled inside the wait condition, so it is known to be set once the assertion below has
  // passed.
  QQuickItem* quoted = nullptr;
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* reply = find("bubble_reply");
    return reply && (quoted = test::findItem(reply, "quotePreview"));
  }));
  harness->waitForFrame();

  // The strip's text starts by its bar, on the left.
  const test::TextInk strip = test::textInk(*harness, quoted);
  // Each bound guards a different mistake. A first column of at least 0 shows that there is ink at
  // all; at most 2 puts the start at the bar; and the 40 free columns at the end rule out a line
  // that merely fills the strip or is pushed to the right.
  ASSERT_GE(strip.first(), 0);
  EXPECT_LE(strip.first(), 2);
  EXPECT_LT(strip.last(), strip.width() - 40);

  // So does a picture's caption, plain and marked: from the left, by the bubble's padding.
  const auto captionStart = [&] {
    QQuickItem* picture = find("imageBubble_picture");
    return test::textInk(*harness, picture ? test::findItem(picture, "imageCaption") : nullptr)
        .first();
  };
  const int plainCaption = captionStart();
  EXPECT_GE(plainCaption, 0);
  EXPECT_LE(plainCaption, 14);

  // Gives null while the bubble is missing, so the waits below can test it; the row may be rebuilt
  // as the search moves the list.
  const auto bodyOf = [&](const char* id) {
    QQuickItem* bubble = find(QStringLiteral("bubble_") + QLatin1String(id));
    return bubble ? test::findItem(bubble, QStringLiteral("bubbleText")) : nullptr;
  };
  constexpr int kStyledText = 4;  // Text.StyledText
  // The text as drawn once the room has come to rest (the list moves to the match).
  const auto settledInk = [&](QQuickItem* body, std::optional<QRgb> paper,
                              std::optional<QRgb> marks) {
    test::TextInk last = test::textInk(*harness, body, paper, marks);
    EXPECT_TRUE(waitFor([&] {
      harness->waitForFrame();
      const test::TextInk now = test::textInk(*harness, body, paper, marks);
      return std::exchange(last, now) == now;
    }));
    return last;
  };
  ann.search().enterSearch();
  QQuickItem* field = nullptr;
  ASSERT_TRUE(waitFor([&] { return (field = find("chatSearchField")) && field->isVisible(); }));
  // Taken once for the whole loop, so the theme must not change until the last case is measured;
  // that is why the pictures are grabbed only at the very end.
  const QRgb mark = theme().tertiaryContainer().rgb();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // Emptying the search removes the previous case's marks. The change of text format back to
    // styled text is the sign that the bubble is drawn unmarked again and can serve as the
    // reference.
    field->setProperty("text", QString());
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* body = bodyOf(c.id);
      return body && body->property("textFormat").toInt() == kStyledText;
    }));
    const test::TextInk plain = settledInk(bodyOf(c.id), {}, {});
    field->setProperty("text", QString::fromUtf8(c.query));
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* body = bodyOf(c.id);
      return body && body->property("textFormat").toInt() == Qt::RichText;
    }));
    // The background found in the unmarked reading is passed on, so that both readings tell ink
    // from paper by the same colour even though the marked bubble also contains the mark's colour.
    const test::TextInk marked = settledInk(bodyOf(c.id), plain.paper, mark);
    ASSERT_GE(plain.first(), 0);
    ASSERT_GE(marked.first(), 0);

    // Each column is matched from the side the line starts on (the items' widths may differ by
    // the bold of the current match), give or take a column of anti-aliasing.
    const int plainStart = c.rightToLeft ? plain.last() : plain.first();
    const int markedStart = c.rightToLeft ? marked.last() : marked.first();
    // Tells whether a column within `reach` of x is set. The bounds are clipped to the list, so an
    // x far outside gives an empty loop and false, and callers need not check the range.
    const auto around = [](const QList<bool>& columns, int x, int reach) {
      for (int at = std::max(0, x - reach); at <= std::min(int(columns.size()) - 1, x + reach);
           ++at)
        if (columns[at]) return true;
      return false;
    };
    int differing = 0;
    int markedWordInk = 0;
    for (int x = 0; x < marked.width(); ++x) {
      // Converts a column of the marked reading to the unmarked one. With starts at 12 and 10,
      // column 30 is compared with column 28.
      const int there = x - markedStart + plainStart;
      // Columns under the mark are not compared ink for ink, as the matched word is bold there.
      // They only count towards the proof that the unmarked bubble has letters in the same place.
      if (marked.mark[x]) {
        markedWordInk += around(plain.ink, there, 0) ? 1 : 0;
      } else if (!around(marked.mark, x, 2)) {
        // Checked in both directions: ink here without ink near it there, and ink there without
        // ink near it here. A one-sided test would miss words that vanished. `value` gives false
        // for an index outside the list, which `there` can be near the ends.
        if (marked.ink[x] ? !around(plain.ink, there, 1)
                          : plain.ink.value(there) && !around(marked.ink, x, 1))
          ++differing;
      }
    }
    EXPECT_LE(differing, 3) << "the marked bubble laid its words out elsewhere";
    // Without this, a mark standing over an empty area would go unnoticed, since marked columns
    // are left out of the difference above.
    EXPECT_GT(markedWordInk, 0) << "the unmarked bubble has no word where the mark is";
  }
  // This word also stands in the picture's caption, so the caption turns into rich text and can be
  // measured in its marked form.
  field->setProperty("text", QStringLiteral("kite"));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* picture = find("imageBubble_picture");
    QQuickItem* caption = picture ? test::findItem(picture, "imageCaption") : nullptr;
    return caption && caption->property("textFormat").toInt() == Qt::RichText;
  }));
  harness->waitForFrame();
  // Exact equality is possible here because the match is the caption's last word, so its bold type
  // leaves the start of the line where it was.
  EXPECT_EQ(captionStart(), plainCaption);
  grabBoth("marked_mentions");
}

// Four messages with four kinds of link, each checked within its own row, so that a card under the
// wrong message does not pass.
TEST_F(ChatRoomPageTest, SharedVenuesActivitiesAndPagesShowAsCards) {
  // The last part of a shared link names the document: ".../p/v1" leads to this one, and
  // ".../a/act" to the activity below.
  run(store.doc("commercial_presences/v1")
          .set({{"display_name", "Harbour Cafe"}, {"address", "12 Pier Road, Oslo"}}));
  run(store.doc("activities/act")
          .update({{"icons", Value::array({"Outdoor"})},
                   {"started_at", Timestamp{clock().nowMicros() / 1'000'000 + 86'400, 0}},
                   {"duration", 7200}}));
  // Stores a message that already carries its preview, which put offers no argument for in these
  // tests. The LL suffix makes the product 64 bits wide; in 32 bits it would overflow from 36
  // minutes on.
  const auto withPreview = [&](const QString& id, const QString& who, const QString& text,
                               models::MessageLinkPreview preview, int minutesAgo) {
    run(store.doc("rooms/r/messages/" + id)
            .set(models::toFirestore(models::Message{
                .roomId = "r",
                .senderId = uid(who),
                .content = text,
                .createdAt =
                    DateTime::fromMicros(clock().nowMicros() - minutesAgo * 60'000'000LL, true),
                .status = models::MessageStatus::sent,
                .linkPreview = preview})));
  };
  put("a", "bob", "Coffee first? https://marovine.app/p/v1", 30);
  put("b", "bob", "https://marovine.app/a/act", 29);
  withPreview("c", "ann", "Route notes https://trails.example/north",
              {.url = "https://trails.example/north",
               .title = "North ridge trail",
               .description = "Six miles along the ridge, two viewpoints and a lake."},
              20);
  withPreview("d", "bob", "Watch this first https://www.youtube.com/watch?v=abc",
              {.url = "https://www.youtube.com/watch?v=abc",
               .title = "Ridge walk in 4K",
               .imageUrl = "https://img.example/ridge.png",
               .siteName = "YouTube"},
              10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  // Rows with cards are tall and each of the four is looked up below, so the window gets extra
  // height.
  harness = showRoom(ann, QSize(430, 1100));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* venue = find("venueCard");
    return venue && venue->isVisible();
  }));

  // An own venue link: a live card under the bubble, and the bubble keeps only the words.
  QQuickItem* rowA = find("messageRow_a");
  EXPECT_EQ(test::findItem(rowA, "shareCardTitle")->property("text").toString(), "Harbour Cafe");
  EXPECT_EQ(test::findItem(rowA, "shareCardSubtitle")->property("text").toString(),
            "12 Pier Road, Oslo");
  EXPECT_FALSE(
      test::findItem(rowA, "bubbleText")->property("text").toString().contains("marovine"));
  // Only an own activity link: the invite card alone, without a bubble.
  QQuickItem* rowB = find("messageRow_b");
  // The card depends on the activity document, which is read separately from the message, so the
  // row can be there before its invite.
  ASSERT_TRUE(waitFor([&] { return test::findItem(rowB, "activityInvite") != nullptr; }));
  EXPECT_TRUE(test::findItem(rowB, "activityInvite")->isVisible());
  EXPECT_EQ(test::findItem(rowB, "bubble_b"), nullptr);
  // A foreign page's stored preview: framed inside the bubble, its site from the address.
  QQuickItem* rowC = find("messageRow_c");
  EXPECT_TRUE(test::findItem(rowC, "bubblePreview")->isVisible());
  EXPECT_EQ(test::findItem(rowC, "linkPreviewSite")->property("text").toString(), "TRAILS.EXAMPLE");
  // With a picture: edge to edge, with the play badge of a video page (the picture itself is
  // fetched by the preview service, which has no network here).
  QQuickItem* rowD = find("messageRow_d");
  EXPECT_TRUE(test::findItem(rowD, "linkPreviewPlay")->isVisible());
  grabBoth("shares");
}

// Keeps one reaction sheet open while the message's reactions change beneath it: one taken away,
// one added, many at once, and at last none, which must close the sheet.
TEST_F(ChatRoomPageTest, WhoReactedFollowsTheMessageAndClosesWithItsLastReaction) {
  put("c", "ann", "Sounds good, see you there!", 5);
  // The first photo entry is empty, so the sheet has to pass over it and show the second, as the
  // check of photoUrl expects.
  run(store.doc("users/" + uid("bob"))
          .update(
              {{"username", "بوب"}, {"photos", Value::array({"", "http://127.0.0.1:9/b.jpg"})}}));
  // "z" has no member document. "😂" came in first although "👍" sorts before it.
  run(store.doc("rooms/r/messages/c")
          .update(
              {{"reactions", MapValue{{"z", "😂"}, {uid("bob"), "👍"}, {uid("ann"), "❤️"}}}}));
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return role(ann, 0, "reactions").toList().size() == 3; }));
  harness = showRoom(ann);
  ann.actions().showReactionDetails("c");
  ASSERT_TRUE(waitFor([&] { return find("reactionDetailsSheet") != nullptr; }));
  QTest::qWait(400);  // the sheet slides in
  // The panel takes 55 percent of the window's height, for example 440 in a window 800 high, with
  // one unit allowed for rounding. It is measured after the slide so that the layout has settled.
  EXPECT_NEAR(find("bottomSheetPanel")->height(), 0.55 * harness->window().height(), 1);
  ASSERT_TRUE(find("reactionTab_😂") && find("reactionTab_👍"));
  EXPECT_LT(find("reactionTab_😂")->x(), find("reactionTab_👍")->x()) << "first-seen order";
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* photo = find("reactionPerson_" + uid("bob"));
    return photo && test::findItem(photo, "reactionPhoto")->isVisible();
  }));
  EXPECT_EQ(test::findItem(find("reactionPerson_" + uid("bob")), "reactionPhoto")
                ->property("photoUrl")
                .toString(),
            "http://127.0.0.1:9/b.jpg");
  // Looks at the data behind the sheet, since the name given to a person without a document is
  // decided there.
  for (const QVariant& person : ann.actions().reactionDetails("c").value("people").toList()) {
    if (person.toMap().value("uid") == "z") {
      EXPECT_EQ(person.toMap().value("name"), QStringLiteral("·"))
          << "a member without a document is not shown by uid";
    }
  }
  grabBoth("reaction_details_people");

  // Taking one's own reaction away keeps the sheet while others remain.
  harness->click(find("ownReaction"));
  // The row goes only after the store has reported the change back, so the store can be read at
  // once afterwards.
  ASSERT_TRUE(waitFor([&] { return find("ownReaction") == nullptr; }));
  EXPECT_FALSE(run(store.doc("rooms/r/messages/c").get())
                   .data()
                   .value("reactions")
                   .toMap()
                   .contains(uid("ann")));
  EXPECT_EQ(OverlayService::instance().dialogCount(), 1);
  EXPECT_NE(find("reactionDetailsSheet"), nullptr);

  // A new person joins while the sheet is open. Ann's reaction is gone by now, so "z", Bob and "x"
  // are left, which is the 3 expected of the tab for everyone.
  run(store.doc("rooms/r/messages/c").updatePaths({{FieldPath({"reactions", "x"}), "🎉"}}));
  ASSERT_TRUE(waitFor([&] { return find("reactionTab_🎉") != nullptr; }));
  harness->waitForFrame();
  // The tab whose name ends without an emoji is the one that counts all reactions together.
  EXPECT_EQ(find("reactionTab_")->property("count").toInt(), 3) << "everyone";

  // More emojis than the sheet is wide: the tabs stay on one row that scrolls sideways.
  const QStringList many{"😀", "🎉", "🧗", "🔥", "🌶️", "🍜", "🎸", "🚲", "⛰️", "🌊", "📚", "☕"};
  MapValue crowd;
  for (qsizetype i = 0; i < many.size(); ++i) crowd.insert(QStringLiteral("p%1").arg(i), many[i]);
  // Replaces the whole map, so the earlier people are gone. Twelve people with twelve different
  // emojis give twelve tabs, and the tab for everyone makes the 13 awaited below.
  run(store.doc("rooms/r/messages/c").update({{"reactions", crowd}}));
  QQuickItem* tabs = find("reactionTabs");
  ASSERT_TRUE(waitFor([&] { return tabs->property("count").toInt() == 13; }));
  EXPECT_GT(tabs->property("contentWidth").toDouble(), tabs->width());
  EXPECT_EQ(tabs->height(), 36) << "one row";
  // Called by name because the view is only known here as a QQuickItem, which has no such method
  // in C++.
  QMetaObject::invokeMethod(tabs, "positionViewAtEnd");
  harness->waitForFrame();
  // Looked up after scrolling, as a list view may create a tab far outside its visible part only
  // when it comes near.
  QQuickItem* last = find("reactionTab_☕");
  ASSERT_TRUE(last);
  // The upper right corner of the last tab in the list's own coordinates: x within the width means
  // that it is fully scrolled in, and y at 0 means that it did not wrap to a second row.
  const QPointF end = last->mapToItem(tabs, QPointF(last->width(), 0));
  EXPECT_LE(end.x(), tabs->width() + 0.5) << "scrolled into view";
  EXPECT_EQ(end.y(), 0);
  // Removes the field altogether. Nothing is clicked after this, so the dialog can only go by
  // following the message.
  run(store.doc("rooms/r/messages/c").update({{"reactions", FieldValue::deleteField()}}));
  ASSERT_TRUE(waitFor([] { return OverlayService::instance().dialogCount() == 0; }));
}

// Follows the `reveal` property of a row, which runs from 0 for closed to 1 for fully open, for a
// message that comes in and for one that is deleted.
TEST_F(ChatRoomPageTest, ARowOpensWhenItArrivesAndClosesWhenItLeaves) {
  put("a", "bob", "first", 10);
  put("b", "ann", "mine, to recall", 9);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
  harness = showRoom(ann);
  EXPECT_DOUBLE_EQ(find("messageRow_a")->property("reveal").toDouble(), 1.0)
      << "the first page comes in without motion";

  // Sent after the room is shown, unlike the first two, which is what makes the row open with
  // motion. The first wait has to catch it below 1 before the second sees it arrive at 1.
  put("n", "bob", "just now", 0);
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* row = find("messageRow_n");
    return row && row->property("reveal").toDouble() < 1;
  }));
  ASSERT_TRUE(waitFor([&] { return find("messageRow_n")->property("reveal").toDouble() == 1; }));

  // The view destroys the row when it has closed, at a moment the test does not control. QPointer
  // turns null then, where a plain pointer would dangle.
  const QPointer<QQuickItem> leaving = find("messageRow_b");
  ASSERT_TRUE(leaving);
  ann.actions().selectMessage("b");
  ann.actions().deleteSelectedMessage();
  EXPECT_EQ(ann.timeline().messageList().indexOf("b"), -1) << "the model lets it go at once";
  ASSERT_TRUE(waitFor([&] { return leaving && leaving->property("reveal").toDouble() < 1; }))
      << "the view keeps the row while it closes";
  // Either outcome counts as closed: the row is still there at 0, or it has been destroyed already
  // between two polls.
  ASSERT_TRUE(waitFor([&] { return !leaving || leaving->property("reveal").toDouble() == 0; }));
  run(ann.settled());
}

// With the desktop's reduce-motion setting on, a deleted row leaves at once: the list keeps no
// closing row, and the row above takes its place in the same frame; an arriving row is there
// whole at once. With motion, the row stays while it closes and a new one opens from nothing
// (the frames here never move on, so both stay so).
TEST_F(ChatRoomPageTest, RowsComeAndGoAtOnceWhenTheDesktopAsksForLessMotion) {
  for (const bool reduced : {false, true}) {
    SCOPED_TRACE(reduced ? "reduced motion" : "full motion");
    // Each round has a room of its own, so the second does not start with messages or rows left by
    // the first.
    const models::Room r = roomNamed(reduced ? "calm" : "lively");
    const QString roomId = *r.id;
    put("above", "bob", QStringLiteral(u"Who brings the rope? 🧗"), 5, roomId);
    put("mine", "ann", QStringLiteral(u"I do — أنا"), 4, roomId);
    ChatRoomLogic& ann = open("ann", r);
    ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
    harness = showRoom(ann);
    // Created after the room is shown, so that the first layout is finished before the frames are
    // held. It lives to the end of the round and must outlast the checks of both rows.
    test::AnimationClock frames;
    systemAppearance().setReducedMotion(reduced);
    QQuickItem* above = find("messageRow_above");
    const QPointer<QQuickItem> leaving = find("messageRow_mine");
    ASSERT_TRUE(above && leaving);
    // Both measurements have to be taken before the removal, since the row may be gone afterwards.
    const qreal aboveY = above->mapToScene(QPointF()).y();
    // The distance the row above moves down when the lowest row goes: that row's height and one
    // spacing, so 44 for a row of 40 with a spacing of 4.
    const qreal gap =
        leaving->height() + harness->find("messageList")->property("spacing").toReal();

    // Deleted in the store and not through Ann's actions, so the row leaves because the timeline
    // hears of it, as it would after another member's deletion.
    run(store.doc("rooms/" + roomId + "/messages/mine").remove());
    ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().indexOf("mine") == -1; }));
    harness->waitForFrame();
    if (reduced) {
      // A row that is already destroyed is as good as one that never began to close; what may not
      // happen is a row still marked as leaving.
      EXPECT_TRUE(!leaving || !leaving->property("leaving").toBool());
      EXPECT_NEAR(above->mapToScene(QPointF()).y(), aboveY + gap, 1) << "the gap closes at once";
    } else {
      ASSERT_TRUE(leaving);
      EXPECT_TRUE(leaving->property("leaving").toBool());
      EXPECT_NEAR(above->mapToScene(QPointF()).y(), aboveY, 1) << "the row still holds its place";
    }
    put("new", "bob", QStringLiteral(u"On my way 🚲 في الطريق"), 0, roomId);
    ASSERT_TRUE(waitFor([&] { return find("messageRow_new") != nullptr; }));
    harness->waitForFrame();
    QQuickItem* arrived = find("messageRow_new");
    if (reduced) {
      EXPECT_EQ(arrived->property("reveal").toDouble(), 1);
      EXPECT_EQ(arrived->property("motionOpacity").toDouble(), 1);
    } else {
      EXPECT_LT(arrived->property("reveal").toDouble(), 1);
    }
    run(ann.settled());
    // The appearance object is shared by the whole process, so the setting is put back before the
    // next round and the next test.
    systemAppearance().setReducedMotion(false);
    // The window has to go before the room is closed, because its views still show the controllers
    // that the closing takes away.
    harness.reset();
    close(r);
  }
}

// A tap on a sender's avatar opens that member's profile; the member's own rows have no avatar.
TEST_F(ChatRoomPageTest, ATapOnASendersAvatarOpensTheirProfile) {
  run(store.doc("users/" + uid("bob")).update({{"username", QStringLiteral(u"بوب 🌿")}}));
  put("theirs", "bob", QStringLiteral(u"Over here, by the 北门"), 3);
  put("mine", "ann", "Coming!", 2);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
  auto session = std::make_shared<test::FakeGuardSession>();
  session->signInComplete();
  // The router goes into the shared service registry and is not handed to the page, so it has to
  // be registered before the room is shown and the tap is made.
  MarovineRouter& router =
      ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  // Gives the stack a known base of one route, which is why a depth of 2 below means that exactly
  // one was pushed.
  router.replaceAll({RootRoute()});
  harness = showRoom(ann);
  QQuickItem* own = test::findItem(find("messageRow_mine"), "avatar");
  ASSERT_TRUE(own);
  EXPECT_FALSE(own->isVisible());
  QQuickItem* avatar = test::findItem(find("messageRow_theirs"), "avatar");
  ASSERT_TRUE(avatar && avatar->isVisible());
  harness->click(avatar);
  ASSERT_EQ(router.topRouteName(), QLatin1String(UserInfoRoute::kName));
  // The index of the topmost route is depth minus one. The assertion on the name before it
  // matters: the arguments are dereferenced as this route's type.
  EXPECT_EQ(router.routeAt(router.depth() - 1).argsAs<UserInfoRouteArgs>()->uid, uid("bob"));
  EXPECT_EQ(router.depth(), 2);
  // The registry outlives the test, so the router is taken out again by hand.
  ServiceRegistry::instance().remove<MarovineRouter>();
}

// Shared activities and venues follow their documents: an activity that ends turns its invite
// into the "finished" bubble, one that ended before is finished from the start; a deleted venue
// keeps the card last read, and a venue never read draws nothing.
TEST_F(ChatRoomPageTest, SharedCardsFollowTheirDocuments) {
  run(store.doc("activities/act")
          .update({{"started_at", Timestamp{clock().nowMicros() / 1'000'000 + 3600, 0}},
                   {"duration", 7200}}));
  models::Activity past{.uid = uid("bob"),
                        .name = QStringLiteral(u"Dawn swim 🌊"),
                        .createdAt = DateTime::now(true),
                        .age = 30,
                        .gender = models::Gender::male};
  // The stored state still says scheduled. Only the times tell that it is over: it began a day ago
  // and lasted an hour, so the card must work the end out by itself.
  past.state = models::ActivityState::scheduled;
  past.startedAt = DateTime::fromMicros(clock().nowMicros() - 86'400'000'000LL, true);
  past.duration = 3600;
  past.participants = {uid("bob"), uid("ann")};
  run(store.doc("activities/past").set(models::toFirestore(past)));
  run(store.doc("commercial_presences/gone_cafe")
          .set({{"display_name", QStringLiteral(u"مقهى الميناء")}, {"address", "1 Quay"}}));
  const auto shared = [&](const QString& id, const QString& activity, int minutesAgo) {
    run(store.doc("rooms/r/messages/" + id)
            .set(models::toFirestore(models::Message{
                .roomId = "r",
                .senderId = uid("bob"),
                .type = models::MessageType::activity,
                .content = activity,
                .createdAt =
                    DateTime::fromMicros(clock().nowMicros() - minutesAgo * 60'000'000LL, true),
                .status = models::MessageStatus::sent})));
  };
  shared("live", "act", 30);
  shared("ended", "past", 20);
  put("venue", "bob", "Coffee? https://marovine.app/p/gone_cafe", 10);
  put("unknown", "bob", "Or here https://marovine.app/p/never_read_cafe", 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  harness = showRoom(ann, QSize(430, 1000));
  // Gives an empty string while the text is missing or hidden, so a wait can compare it directly
  // and a hidden "finished" bubble does not count.
  const auto finishedText = [&](const QString& id) {
    QQuickItem* text = test::findItem(find("shareCard_" + id), "bubbleText");
    return text && text->isVisible() ? text->property("text").toString() : QString();
  };
  ASSERT_TRUE(waitFor([&] { return finishedText("ended") == tr("activityFinished"); }));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* invite = test::findItem(find("shareCard_live"), "activityInvite");
    return invite && invite->isVisible();
  }));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* card = test::findItem(find("messageRow_venue"), "venueCard");
    return card && card->isVisible();
  }));
  QQuickItem* unknown = test::findItem(find("messageRow_unknown"), "venueCard");
  EXPECT_TRUE(!unknown || !unknown->isVisible()) << "a venue never read draws nothing";

  // This activity would start only in an hour, so the bubble can change here through the state
  // field alone, the opposite of the case above.
  run(store.doc("activities/act").update({{"state", "finished"}}));
  ASSERT_TRUE(waitFor([&] { return finishedText("live") == tr("activityFinished"); }));
  // The card hears of the deletion (it reads the cache then) and still shows the venue.
  QSignalSpy heard(
      test::findItem(find("messageRow_venue"), "venueShareCard_venue")->findChild<ChatVenueCard*>(),
      &ChatVenueCard::changed);
  run(store.doc("commercial_presences/gone_cafe").remove());
  ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
  // Looked up again after the notice, so that a card rebuilt by the change is the one examined.
  QQuickItem* kept = test::findItem(find("messageRow_venue"), "venueCard");
  ASSERT_TRUE(kept && kept->isVisible());
  EXPECT_EQ(test::findItem(kept, "shareCardTitle")->property("text").toString(),
            QStringLiteral(u"مقهى الميناء"));
  grabBoth("shared_cards_followed");
}

// Types and clicks as a member would, first with a send that succeeds and then with one that the
// store refuses.
TEST_F(ChatRoomPageTest, TypingAndTheSendButtonSendAndAFailedOneOffersRetry) {
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  harness = showRoom(ann);
  QQuickItem* field = find("composerField");
  ASSERT_TRUE(field);
  EXPECT_FALSE(find("sendButton")->isVisible()) << "nothing typed";
  harness->click(field);
  harness->typeText("Hello Bob");
  harness->waitForFrame();
  ASSERT_TRUE(find("sendButton")->isVisible());
  harness->click(find("sendButton"));
  run(ann.settled());
  // Index 0 is the newest message, the one just sent.
  ASSERT_TRUE(waitFor([&] { return role(ann, 0, "status").toString() == "sent"; }));
  EXPECT_EQ(role(ann, 0, "content").toString(), "Hello Bob");

  // Takes Ann out of the room's participants while her page is open, which is how the next send is
  // made to fail without disturbing the store itself.
  run(store.doc("rooms/r").update({{"participants", Value::array({uid("bob")})}}));
  harness->click(field);
  harness->typeText("Still there?");
  harness->pressKey(Qt::Key_Return);  // Enter starts a new line unless the member chose otherwise
  EXPECT_EQ(ann.composer().text(), "Still there?\n");
  harness->click(find("sendButton"));
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] { return role(ann, 0, "status").toString() == "failed"; }));
  harness->waitForFrame();
  // The button's name contains the id given to the message when it was sent, so it is read from
  // the newest row.
  QQuickItem* retry = find("retry_" + ids(ann).first());
  ASSERT_TRUE(retry && retry->isVisible());
  grabBoth("failed_send");
}

// Has the room vanish under a page that is open, and checks that the composer gives way to the
// reason and that a send by another way has no effect.
TEST_F(ChatRoomPageTest, TheRoomOfACancelledActivityTakesNoMoreMessagesAndSaysWhy) {
  put("m1", "ann", "See you at the pier", 2);
  ChatRoomLogic& bob = open("bob");
  ASSERT_TRUE(waitFor([&] { return bob.timeline().loaded() && !ids(bob).isEmpty(); }));
  harness = showRoom(bob);
  ASSERT_TRUE(find("composerField")->isVisible());
  EXPECT_FALSE(find("composerReadOnly")->isVisible());

  // Ann calls it off: the activity is a draft again and its room goes, as the cancel leaves them.
  run(store.doc("activities/act")
          .update({{"state", "notScheduled"}, {"participants", Value::array({uid("ann")})}}));
  // The message is removed before its room, and the room's disappearance is what the wait below
  // reacts to. It also leaves the collection empty for the check after the attempted send.
  run(store.doc("rooms/r/messages/m1").remove());
  run(store.doc("rooms/r").remove());
  ASSERT_TRUE(waitFor([&] { return find("composerReadOnly")->isVisible(); }));
  EXPECT_EQ(find("composerReadOnly")->property("text").toString(), tr("activityCanceled"));
  EXPECT_FALSE(find("composerField")->isVisible());
  // Goes to the composer directly because its field is hidden by now, so the refusal has to come
  // from the logic and not from the view.
  bob.composer().setText("Anyone?");
  bob.composer().send();
  run(bob.settled());
  // "m1" was removed above, so a single document here could only come from this attempt.
  EXPECT_TRUE(run(store.collection("rooms/r/messages").get()).isEmpty()) << "nothing is sent";
  EXPECT_EQ(bob.composer().text(), "Anyone?") << "nor taken from the composer as if it were";
  grabBoth("called_off");
}

// ---- two members, two processes ----

constexpr auto kPeerEnv = "MAROVINE_CHAT_PEER";

// Bob's app in another process: its screen of the room, driven through its views like Ann's.
// Started by the test below; it reads where to go from the environment.
TEST_F(ChatRoomPageTest, DISABLED_PeerProcess) {
  const QStringList peer = qEnvironmentVariable(kPeerEnv).split(QLatin1Char('|'));
  ASSERT_EQ(peer.size(), 2);  // backend file, room
  const platform::Caller caller = backend::test::signInMember(peer[0], QStringLiteral("bob"));
  const auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
  // A store of its own over the parent's file and not the fixture's workspace, which belongs to
  // this process and would never show Ann's messages. The built-in access rules apply to Bob as
  // the caller.
  auto memberStore = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(peer[0], identity, backend::AccessRules::builtIn()));
  const auto roomSnap = run(memberStore->doc("rooms/" + peer[1]).get());
  auto logic = std::make_shared<ChatRoomLogic>(
      models::fromFirestore<models::Room>(roomSnap), std::nullopt,
      ChatRoomLogic::Dependencies{.member =
                                      [caller] {
                                        return std::optional<models::Person>(
                                            models::Person{.uid = caller.uid, .username = "bob"});
                                      },
                                  .store = memberStore});
  // Registered under the room's id as the tag, before the page that shows it is created.
  ChatRoomLogic& bob = ServiceRegistry::instance().put(logic, PutOptions{.tag = peer[1]});
  harness = showRoom(bob);
  std::puts("ready");
  // Standard output is a pipe here and would be buffered in blocks, so without the flush the
  // parent might not see the line until this process ends.
  std::fflush(stdout);
  // The room starts empty, so a single row is Ann's message. The long limit allows for two
  // applications starting and drawing on a busy machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bob.timeline().messageList().size() == 1; }, 20000));
  std::printf("got %s\n", qPrintable(role(bob, 0, "content").toString()));
  std::fflush(stdout);
  harness->click(find("composerField"));
  harness->typeText("Hi Ann");
  harness->click(find("sendButton"));
  run(bob.settled());
  // The status is awaited before "sent" is printed, so the parent can take that line as proof that
  // the write was accepted.
  ASSERT_TRUE(QTest::qWaitFor([&] { return role(bob, 0, "status").toString() == "sent"; }, 20000));
  std::puts("sent");
  std::fflush(stdout);
}

// Ann's side of the exchange: it starts Bob's app, sends once he reports ready, and then checks
// his answer in her own timeline as well as his exit code.
TEST_F(ChatRoomPageTest, TwoMembersInTwoProcessesExchangeMessages) {
  // Keeps a peer from starting a peer of its own if the filter ever let this test run there.
  if (qEnvironmentVariableIsSet(kPeerEnv)) GTEST_SKIP() << "in the peer process";
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  harness = showRoom(ann);
  QProcess bobsApp;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kPeerEnv), workspace.backendFile() + "|r");
  bobsApp.setProcessEnvironment(env);
  // Bob's error output goes straight to this test's own, where failures can be read, while
  // standard output stays on the pipe for waitForLine.
  bobsApp.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The same executable again, limited to the peer test; the extra flag is needed because a filter
  // alone does not run a disabled test.
  bobsApp.start(
      QCoreApplication::applicationFilePath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ChatRoomPageTest.DISABLED_PeerProcess"});
  // Keeps everything Bob's app has printed, matched or not, so that a failed check can show the
  // full output.
  QStringList lines;
  qsizetype looked = 0;  // lines before this one were matched or passed over
  // The next line from Bob's app that starts with `prefix` ("" when the app ended without one).
  const auto waitForLine = [&](const QString& prefix) {
    QString found;
    (void)QTest::qWaitFor(
        [&] {
          while (bobsApp.canReadLine()) lines << QString::fromUtf8(bobsApp.readLine()).trimmed();
          for (; found.isEmpty() && looked < lines.size(); ++looked) {
            if (lines[looked].startsWith(prefix)) found = lines[looked];
          }
          // Ends the wait early when the process has stopped, so a crash shows up at once and not
          // after the full 30 seconds. Lines already received are searched before this is checked.
          return !found.isEmpty() || bobsApp.state() == QProcess::NotRunning;
        },
        30000);
    return found;
  };
  ASSERT_EQ(waitForLine("ready"), "ready") << lines.join('\n').toStdString();
  harness->click(find("composerField"));
  harness->typeText("Hi Bob");
  harness->click(find("sendButton"));
  EXPECT_EQ(waitForLine("got"), "got Hi Bob") << lines.join('\n').toStdString();
  // Her own message and Bob's answer make two rows, with his at index 0 as the newer one.
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }, 20000));
  EXPECT_EQ(role(ann, 0, "content").toString(), "Hi Ann");
  EXPECT_TRUE(role(ann, 0, "isReceived").toBool());
  EXPECT_EQ(waitForLine("sent"), "sent");
  EXPECT_TRUE(bobsApp.waitForFinished(20000));
  // Google Test exits with a value other than 0 when a test fails, so this brings the failed
  // checks of Bob's side into this result.
  EXPECT_EQ(bobsApp.exitCode(), 0) << lines.join('\n').toStdString();
}

}  // namespace
}  // namespace mrv
