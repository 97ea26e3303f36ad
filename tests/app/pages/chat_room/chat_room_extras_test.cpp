#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>

#include "app/pages/chat_room/chat_room_mentions.h"
#include "app/pages/chat_room/chat_room_search.h"
#include "app/pages/chat_room/chat_room_translation.h"
#include "app/pages/root/children/chats/chat_mentions.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/speech_to_text_service.h"
#include "app/services/translation_service.h"
#include "app/utils/mention_isolation.h"
#include "backend/jobs/job_runner.h"
#include "chat_room_fixture.h"
#include "support/animation_clock.h"
#include "support/loopback_web_server.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using test::ChatRoomTest;
using test::showRoom;

class ChatRoomExtrasTest : public ChatRoomTest {
 protected:
  void TearDown() override {
    harness.reset();
    ChatRoomTest::TearDown();
  }

  // A member of the backend with a document of its own.
  platform::Caller enrol(const char* name, const MapValue& document) {
    const auto caller = backend::test::enrolMember(workspace.backendFile(), name);
    MapValue data = document;
    data.insert("uid", caller.uid);
    run(store.doc("users/" + caller.uid).set(data));
    return caller;
  }
  void grabBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() +
          QStringLiteral("/chat_room_extras/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }
  QQuickItem* findOnWindow(const QString& name) const {
    return test::findItem(harness->window().contentItem(), name);
  }

  std::unique_ptr<test::QmlHarness> harness;
};

// ---- mentions ----

TEST_F(ChatRoomExtrasTest, PickedMembersGoOnTheTextAndLightTheirMentionBadge) {
  const auto carl = enrol("carl", {{"username", "  "}, {"public_id", " 李雷 "}});
  const auto dina = enrol(
      "dina", {{"username", "ليلى 🌙"}, {"photos", Value::array({"https://example.org/d.jpg"})}});
  const auto eve = enrol("eve", {{"username", " "}});  // neither name nor public id
  // Bob runs the room; a participant without a member document is not offered.
  models::Room r{.ownerId = uid("bob"), .createdAt = DateTime::now(true)};
  r.id = QStringLiteral("m");
  r.activityId = QStringLiteral("act");
  r.participants = {uid("ann"), uid("bob"), carl.uid, QString(), dina.uid, "gone", eve.uid};
  run(store.doc("rooms/m").set(models::toFirestore(r)));
  run(store.doc("users/" + uid("bob")).update({{"username", "Bob 🧗"}}));

  ChatRoomLogic& ann = open("ann", r);
  ChatRoomMentions& mentions = ann.mentions();
  run(mentions.loadMentionCandidates());
  QStringList names;
  for (const QVariant& c : mentions.mentionCandidates())
    names.append(c.toMap().value("username").toString());
  EXPECT_EQ(names, QStringList({"Bob 🧗", "李雷", "ليلى 🌙", eve.uid}));
  EXPECT_EQ(mentions.mentionCandidates()[2].toMap().value("photoUrl"), "https://example.org/d.jpg");
  EXPECT_FALSE(mentions.canMentionAll());

  // The name goes in at the caret, and in place of a selection.
  ChatRoomComposer& composer = ann.composer();
  // A caret between the halves of the emoji counts as before it.
  composer.setText(QStringLiteral("Hi 👋 there"));
  composer.setCursor(4, 4);
  ASSERT_FALSE(composer.composerKeyboardArmed());
  mentions.toggleMentionPerson(carl.uid);
  EXPECT_EQ(composer.text(), QStringLiteral("Hi @李雷 👋 there"));
  EXPECT_TRUE(composer.composerKeyboardArmed()) << "the member types on after the name";
  composer.setCursor(10, 15);
  mentions.toggleMentionPerson(dina.uid);
  EXPECT_EQ(composer.text(), QStringLiteral("Hi @李雷 👋 @ليلى 🌙 "));
  // A second tap unpicks and leaves the text.
  mentions.toggleMentionPerson(carl.uid);
  EXPECT_EQ(composer.text(), QStringLiteral("Hi @李雷 👋 @ليلى 🌙 "));
  EXPECT_EQ(mentions.mentionUids(), QStringList{dina.uid});
  mentions.toggleMentionPerson(carl.uid);
  QStringList chips;
  for (const QVariant& c : mentions.chips()) chips.append(c.toMap().value("label").toString());
  EXPECT_EQ(chips, QStringList({"@ليلى 🌙", "@李雷"}));

  // The backend's jobs follow what is written after they first run.
  backend::JobRunner jobs(workspace.backendFile());
  run(jobs.runOnce());
  // The picks go even when the names were edited away; a sent text clears them.
  composer.setText(QStringLiteral("see you at 6"));
  composer.send();
  run(ann.settled());
  EXPECT_FALSE(mentions.hasMentions());
  const QuerySnapshot sent = run(store.collection("rooms/m/messages").get());
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent.docs().front().data().value("mention_uids"), Value::array({dina.uid, carl.uid}));
  // A text without picks carries no list of them (nothing, not an empty list).
  composer.setText(QStringLiteral("谢谢 🙏"));
  composer.send();
  run(ann.settled());
  const QuerySnapshot both = run(store.collection("rooms/m/messages").get());
  for (const DocumentSnapshot& doc : both.docs()) {
    if (doc.data().value("content").toString() == QStringLiteral("谢谢 🙏")) {
      EXPECT_TRUE(doc.data().value("mention_uids").isNull());
    }
  }

  // The backend writes their mention items; Carl's chat list counts it for the room.
  run(jobs.runOnce());
  run(jobs.runOnce());
  DocumentStore carlStore(std::make_shared<backend::SqliteBackend>(
      workspace.backendFile(), std::make_shared<platform::FixedCallerIdentity>(carl),
      backend::AccessRules::builtIn()));
  ChatMentions carlsList({.store = std::shared_ptr<DocumentStore>(&carlStore, [](auto*) {}),
                          .uid = carl.uid,
                          .openRoom = {}});
  carlsList.start();
  ASSERT_TRUE(waitFor([&] { return carlsList.unreadCount() == 1; }));
  EXPECT_EQ(carlsList.unreadByRoom().value("m"), 1);
  EXPECT_EQ(carlsList.entryList().front().senderUsername, QStringLiteral("ann"));
  carlsList.stop();
}

TEST_F(ChatRoomExtrasTest, OnlyThoseWhoRunTheRoomMayMentionEveryone) {
  const auto venueOwner = enrol("vera", {{"username", "Vera"}});
  run(store.doc("commercial_presences/v1").set({{"created_by_uid", venueOwner.uid}}));
  models::Room venueRoom{.ownerId = "someone", .createdAt = DateTime::now(true)};
  venueRoom.id = models::Room::presenceRoomDocId("v1");
  venueRoom.presenceId = QStringLiteral("v1");
  venueRoom.participants = {uid("ann"), uid("bob"), venueOwner.uid};
  run(store.doc("rooms/" + *venueRoom.id).set(models::toFirestore(venueRoom)));
  run(store.doc("rooms/r/roles/" + uid("bob")).set({{"role", "Admin"}}));
  run(store.doc("rooms/r/roles/" + uid("ann")).set({{"role", "member"}}));

  ChatRoomLogic& inActivity = open("ann");
  ChatRoomLogic& inVenue = open("ann", venueRoom);
  const struct {
    ChatRoomLogic* room;
    QString uid;
    bool may;
  } cases[] = {
      {&inActivity, uid("ann"), true},                                    // the owner
      {&inActivity, uid("bob"), true},                                    // "Admin" by role
      {&inActivity, "nobody", false},  {&inVenue, venueOwner.uid, true},  // the venue's creator
      {&inVenue, uid("bob"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(c.room->mentions().canMentionAll(c.uid)), c.may) << c.uid.toStdString();

  // Everyone is picked with its name in the text and its chip first.
  ChatRoomMentions& mentions = inActivity.mentions();
  run(mentions.loadMentionCandidates());
  EXPECT_TRUE(mentions.canMentionAll());
  mentions.toggleMentionAll();
  EXPECT_EQ(inActivity.composer().text(), QStringLiteral("@所有人 "));
  EXPECT_EQ(mentions.chips().front().toMap().value("label"), mrv::tr("chatMentionAll"));
  mentions.clearMentions();
  EXPECT_FALSE(mentions.hasMentions());
}

TEST_F(ChatRoomExtrasTest, TheMentionPickerAndItsChips) {
  run(store.doc("users/" + uid("bob")).update({{"username", "Bob 🧗"}, {"public_id", "bob_42"}}));
  const auto carl = enrol("carl", {{"username", "李雷"}});
  run(store.doc("rooms/r").update(
      {{"participants", Value::array({uid("ann"), uid("bob"), carl.uid})}}));
  room.participants = {uid("ann"), uid("bob"), carl.uid};
  ChatRoomLogic& ann = open("ann");
  harness = showRoom(ann);
  harness->click(harness->find("mentionButton"));
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionRow_" + carl.uid) != nullptr; }));
  harness->waitForFrame();
  EXPECT_TRUE(findOnWindow("mentionAllRow")->isVisible()) << "Ann owns the room";
  harness->click(findOnWindow("mentionRow_" + carl.uid));
  ASSERT_TRUE(waitFor([&] { return ann.mentions().mentionUids() == QStringList{carl.uid}; }));
  grabBoth("mention_picker");
  harness->click(findOnWindow("mentionDone"));
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionPickerSheet") == nullptr; }));
  ASSERT_TRUE(harness->find("mentionChip_0"));
  EXPECT_TRUE(harness->find("mentionChip_0")->isVisible());
  grabBoth("mention_chips");
  harness->click(harness->find("mentionChipDelete_0"));
  EXPECT_TRUE(waitFor([&] { return !ann.mentions().hasMentions(); }));
  EXPECT_EQ(ann.composer().text(), QStringLiteral("@李雷 ")) << "the name stays";

  // The picker's clear drops every pick, everyone included, and closes the sheet.
  harness->click(harness->find("mentionButton"));
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionRow_" + carl.uid) != nullptr; }));
  harness->waitForFrame();
  harness->click(findOnWindow("mentionRow_" + carl.uid));
  harness->click(findOnWindow("mentionAllRow"));
  ASSERT_TRUE(waitFor([&] { return ann.mentions().mentionAll(); }));
  harness->click(findOnWindow("mentionClear"));
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionPickerSheet") == nullptr; }));
  EXPECT_FALSE(ann.mentions().hasMentions());
  EXPECT_TRUE(ann.mentions().mentionUids().isEmpty());
  QQuickItem* chip = harness->find("mentionChip_0");
  EXPECT_TRUE(!chip || !chip->isVisible());
}

// The chips wrap within the composer: 6 apart in a line, lines 4 apart, nothing hanging past
// the strip's edge or below its last line.
TEST_F(ChatRoomExtrasTest, MentionChipsSitSixApartInLinesFourApart) {
  QStringList everyone{uid("ann"), uid("bob")};
  const QStringList names{"Bob 🧗 the climber", "李雷 和 韩梅梅",       "ليلى 🌙 الجميلة",
                          "Ωmega 🚲 rider",        "Zoë 🌿 from the ridge", "山田 太郎 🏔"};
  for (int i = 0; i < names.size(); ++i) {
    const QString id = QStringLiteral("member%1").arg(i);
    run(store.doc("users/" + id).set({{"uid", id}, {"username", names[i]}}));
    everyone.append(id);
  }
  run(store.doc("rooms/r").update({{"participants", Value(everyone)}}));
  room.participants = everyone;
  ChatRoomLogic& ann = open("ann");
  run(ann.mentions().loadMentionCandidates());
  ann.mentions().toggleMentionAll();
  for (int i = 0; i < names.size(); ++i)
    ann.mentions().toggleMentionPerson(QStringLiteral("member%1").arg(i));
  harness = showRoom(ann);
  harness->waitForFrame();
  QQuickItem* flow = harness->find("mentionChips");
  ASSERT_TRUE(flow && flow->isVisible());
  QList<QRectF> chips;  // each chip's drawn body, in the strip's coordinates
  for (int i = 0; i <= names.size(); ++i) {
    QQuickItem* chip = harness->find(QStringLiteral("mentionChip_%1").arg(i));
    ASSERT_TRUE(chip) << i;
    QQuickItem* body = chip->childItems().first();
    chips.append(QRectF(body->mapToItem(flow, QPointF(0, 0)), body->size()));
  }
  int lines = 1;
  for (qsizetype i = 1; i < chips.size(); ++i) {
    const QRectF& before = chips[i - 1];
    const QRectF& chip = chips[i];
    if (chip.top() == before.top()) {
      EXPECT_DOUBLE_EQ(chip.left() - before.right(), 6) << i;
    } else {
      ++lines;
      EXPECT_DOUBLE_EQ(chip.left(), 0) << i;
      EXPECT_DOUBLE_EQ(chip.top() - before.bottom(), 4) << i;
    }
    EXPECT_LE(chip.right(), flow->width()) << i;
  }
  EXPECT_GE(lines, 3);
  EXPECT_DOUBLE_EQ(flow->height(), chips.last().bottom());
  grabBoth("mention_chips_lines");
}

// A long list of members fills the picker up to 70 % of the window's height and scrolls there,
// the done button staying in view.
TEST_F(ChatRoomExtrasTest, TheMentionPickerGrowsToSevenTenthsOfTheWindow) {
  QStringList everyone{uid("ann"), uid("bob")};
  for (int i = 0; i < 16; ++i) {
    const QString id = QStringLiteral("member%1").arg(i);
    run(store.doc("users/" + id).set({{"uid", id}, {"username", "成员 " + QString::number(i)}}));
    everyone.append(id);
  }
  run(store.doc("rooms/r").update({{"participants", Value(everyone)}}));
  room.participants = everyone;
  ChatRoomLogic& ann = open("ann");
  harness = showRoom(ann);
  harness->click(harness->find("mentionButton"));
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionRow_member15") != nullptr; }));
  QTest::qWait(400);  // the sheet slides in
  const double window = harness->window().height();
  QQuickItem* panel = findOnWindow("bottomSheetPanel");
  EXPECT_LE(panel->height(), 0.7 * window + 0.5);
  EXPECT_GT(panel->height(), 0.6 * window) << "the list is not held at a fixed height";
  QQuickItem* done = findOnWindow("mentionDone");
  EXPECT_LE(done->mapToScene(QPointF(0, done->height())).y(), window + 0.5);
  EXPECT_GT(findOnWindow("mentionList")->height(), 360);
  grabBoth("mention_picker_long");
  harness->click(done);
  ASSERT_TRUE(waitFor([&] { return findOnWindow("mentionPickerSheet") == nullptr; }));
}

TEST_F(ChatRoomExtrasTest, ADirectRoomHasNoMentionButton) {
  models::Room direct{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
  direct.id = QStringLiteral("d");
  direct.participants = {uid("ann"), uid("bob")};
  run(store.doc("rooms/d").set(models::toFirestore(direct)));
  harness = showRoom(open("ann", direct));
  EXPECT_FALSE(harness->find("mentionButton")->isVisible());
}

// ---- search ----

TEST_F(ChatRoomExtrasTest, SearchFindsTextsAndCaptionsNewestFirstAndStepsAround) {
  put("t1", "bob", "Climbing at 9?", 50);
  putMessage("img",
             {.senderId = uid("ann"),
              .type = models::MessageType::image,
              .content = "https://example.org/1.jpg",
              .caption = "our CLIMBING wall 🧗"},
             40);
  putMessage("voice",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://example.org/climbing.m4a"},
             30);
  putMessage(
      "sys",
      {.senderId = std::nullopt, .type = models::MessageType::system, .content = "climbing pinned"},
      25);
  put("t2", "ann", "攀岩 climbing 明天", 20);
  put("t3", "bob", "no match here", 10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 6; }));
  ChatRoomSearch& search = ann.search();
  ann.actions().selectMessage("t3");
  ann.composer().toggleMenu(2);
  search.enterSearch();
  EXPECT_EQ(ann.actions().selectedMessageId(), QString());
  EXPECT_EQ(ann.composer().menuIndex(), 0);

  QSignalSpy scrolled(&ann.timeline(), &ChatRoomTimeline::scrollToIndexRequested);
  search.onSearchQueryChanged(QStringLiteral("  CLIMB "));
  EXPECT_TRUE(scrolled.isEmpty()) << "the list moves after the next frame";
  ASSERT_TRUE(waitFor([&] { return !scrolled.isEmpty(); }));
  EXPECT_EQ(scrolled.last().at(0).toInt(), ann.timeline().messageList().indexOf("t2"));
  EXPECT_EQ(search.searchQuery(), QStringLiteral("CLIMB"));
  EXPECT_EQ(search.searchMatchIds(), QStringList({"t2", "img", "t1"}));
  EXPECT_EQ(search.counterText(), mrv::tr("chatSearchMatchCount", {"1", "3"}));
  const struct {
    void (ChatRoomSearch::*step)();
    QString current;
  } steps[] = {
      {&ChatRoomSearch::goToNewerSearchMatch, "t1"},  // newer from the first wraps to the oldest
      {&ChatRoomSearch::goToOlderSearchMatch, "t2"},  // older from the last wraps to the newest
      {&ChatRoomSearch::goToOlderSearchMatch, "img"},
  };
  for (const auto& s : steps) {
    (search.*s.step)();
    EXPECT_EQ(search.currentMatchId(), s.current);
  }
  // The same query typed again (other blanks) starts again from the newest match.
  search.onSearchQueryChanged(QStringLiteral("CLIMB  "));
  EXPECT_EQ(search.currentMatchId(), QStringLiteral("t2"));
  // Nothing is selected while searching.
  ann.actions().selectMessage("t3");
  EXPECT_EQ(ann.actions().selectedMessageId(), QString());

  search.onSearchQueryChanged(QStringLiteral("tennis"));
  EXPECT_TRUE(search.searchMatchIds().isEmpty());
  EXPECT_EQ(search.counterText(), mrv::tr("chatSearchNoResults"));
  search.onSearchQueryChanged(QStringLiteral("   "));
  EXPECT_EQ(search.counterText(), QString());

  search.exitSearch();
  EXPECT_FALSE(search.isSearching());
  EXPECT_EQ(search.searchQuery(), QString());
  ann.actions().selectMessage("t3");
  EXPECT_EQ(ann.actions().selectedMessageId(), QStringLiteral("t3"));
}

// A marked row shows every character as it was sent (markup a member typed stays text, a line
// break stays), its mentions isolated as the unmarked bubble has them and its direction set as
// that one reads, with a mark wherever the query occurs, case aside, also across a mention's end.
TEST_F(ChatRoomExtrasTest, AMarkedTextKeepsItsCharactersAndMarksEachPlaceTheQueryOccurs) {
  const struct {
    const char* text;
    const char* query;
    QStringList marks;
    Qt::LayoutDirection direction;
  } cases[] = {
      {"<b>@bob</b> & hi", "b", {"b", "b", "b", "b"}, Qt::LeftToRight},
      {"ask @بلال about it", "بلال A", {"بلال a"}, Qt::LeftToRight},
      {"@Ann مرحبا\nمرحبا @ann", "ann", {"Ann", "ann"}, Qt::RightToLeft},
  };
  ChatRoomSearch& search = open("ann").search();
  search.enterSearch();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const QString text = QString::fromUtf8(c.text);
    search.onSearchQueryChanged(QString::fromUtf8(c.query));
    QTextDocument doc;
    doc.setHtml(search.markedText(text, QStringLiteral("yellow"), QStringLiteral("black"), false));
    EXPECT_EQ(doc.toPlainText(), withIsolatedMentions(text));
    EXPECT_EQ(doc.firstBlock().blockFormat().layoutDirection(), c.direction);
    QStringList marks;
    bool inMark = false;
    for (QTextBlock block = doc.firstBlock(); block.isValid(); block = block.next()) {
      for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment part = it.fragment();
        const bool marked = part.charFormat().background().color() == QColor(Qt::yellow);
        const QString shown = part.text().remove(QChar(0x2068)).remove(QChar(0x2069));
        if (marked && inMark)
          marks.last() += shown;
        else if (marked)
          marks << shown;
        inMark = marked;
      }
      inMark = false;
    }
    EXPECT_EQ(marks, c.marks);
  }
}

TEST_F(ChatRoomExtrasTest, SteppingToAHitThatIsNoLongerLoadedReadsItByIdNotByPaging) {
  for (int i = 0; i < 60; ++i)
    put(QStringLiteral("m%1").arg(i, 2, 10, QChar('0')), "bob",
        i == 12 ? "the key is here" : "chat", 60 - i);
  put("near", "bob", "another key", 0.5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  ASSERT_TRUE(ann.timeline().hasOlder());
  const qsizetype loaded = ann.timeline().messageList().size();
  ann.search().enterSearch();
  ann.search().onSearchQueryChanged(QStringLiteral("key"));
  ASSERT_EQ(ann.search().searchMatchIds(), QStringList({"near", "m12"}));
  // The hit's row leaves the loaded ones (as a page the view let go of would).
  MessageListModel& model = ann.timeline().messageList();
  model.takeAt(model.indexOf("m12"));
  QSignalSpy scrolled(&ann.timeline(), &ChatRoomTimeline::scrollToIndexRequested);
  ann.search().goToOlderSearchMatch();
  ASSERT_TRUE(waitFor([&] { return model.indexOf("m12") >= 0; }));
  run(ann.settled());
  EXPECT_EQ(model.size(), loaded) << "only the hit came back";
  EXPECT_TRUE(ann.timeline().hasOlder()) << "no older page was read";
  ASSERT_FALSE(scrolled.isEmpty());
  EXPECT_EQ(scrolled.last().at(0).toInt(), model.indexOf("m12"));
  EXPECT_EQ(ann.timeline().highlightedMessageId(), QString()) << "a search step does not flash";
}

// The room keeps what each row reported of its height, with the 8 to the next row, and counts a
// row that never reported as 96; a report that moves less than half a pixel keeps the old value,
// and a message that leaves takes its height with it.
TEST_F(ChatRoomExtrasTest, TheRoomKeepsTheReportedRowHeights) {
  for (int i = 0; i < 3; ++i) put(QStringLiteral("m%1").arg(i), "bob", "text", 3 - i);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 3; }));
  ChatRoomTimeline& timeline = ann.timeline();
  ASSERT_EQ(ids(ann), QStringList({"m2", "m1", "m0"}));
  const struct {
    const char* id;
    double height;
    std::optional<double> kept;  // m2's extent afterwards
  } reports[] = {
      {"m2", 40, 48}, {"m2", 40.4, 48},  // rounding, not a change
      {"m2", 41, 49}, {"m2", 0, 49},    {"m2", -5, 49}, {"m2", std::nan(""), 49}, {"", 60, 49},
  };
  for (const auto& r : reports) {
    timeline.reportMessageExtent(r.id, r.height);
    EXPECT_EQ(timeline.messageExtent("m2"), r.kept) << r.id << " " << r.height;
  }
  EXPECT_EQ(timeline.messageExtent(""), std::nullopt);
  timeline.reportMessageExtent("m0", 100);
  const struct {
    int index;
    double offset;
  } offsets[] = {{-1, 0}, {0, 0}, {1, 49}, {2, 49 + 96}, {3, 49 + 96 + 108}, {9, 49 + 96 + 108}};
  for (const auto& o : offsets)
    EXPECT_EQ(timeline.estimatedOffsetForIndex(o.index), o.offset) << o.index;

  run(store.doc("rooms/r/messages/m2").remove());
  ASSERT_TRUE(waitFor([&] { return timeline.messageList().indexOf("m2") < 0; }));
  EXPECT_EQ(timeline.messageExtent("m2"), std::nullopt);
  EXPECT_EQ(timeline.estimatedOffsetForIndex(2), 96 + 108);
}

// Every row on screen tells its laid-out height once it is drawn and again when its size changes
// (a narrower window wraps a long text onto more lines).
TEST_F(ChatRoomExtrasTest, RowsReportTheirHeightsOnceDrawnAndWhenTheyChange) {
  const QString longText =
      QStringLiteral("明天见 see you at the crag 🧗 نلتقي غدا ").repeated(4);
  for (int i = 0; i < 8; ++i)
    put(QStringLiteral("m%1").arg(i), "bob", i % 2 ? QStringLiteral("line %1").arg(i) : longText,
        8 - i);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 8; }));
  harness = showRoom(ann);
  harness->waitForFrame();
  test::AnimationClock animations;
  animations.advance(std::chrono::milliseconds(32));
  const auto extentMatches = [&](const QString& id) {
    QQuickItem* row = harness->find("messageRow_" + id);
    return row && ann.timeline().messageExtent(id) == row->height() + 8;
  };
  EXPECT_TRUE(extentMatches("m7"));
  ASSERT_TRUE(extentMatches("m6")) << "a long text";
  const double wide = *ann.timeline().messageExtent("m6");
  harness->root()->setSize(QSizeF(300, 880));
  harness->waitForFrame();
  animations.advance(std::chrono::milliseconds(32));
  EXPECT_TRUE(extentMatches("m6"));
  EXPECT_GT(*ann.timeline().messageExtent("m6"), wide) << "more lines";
}

// A jump to a far row is one eased scroll of 260 ms that ends with the row in the middle, and
// only a jump that scrolled offers the way back; under reduce motion the list is there at once.
TEST_F(ChatRoomExtrasTest, AJumpScrollsEasedToTheMiddleAndOnlyAScrollOffersTheWayBack) {
  for (int i = 0; i < 40; ++i)
    put(QStringLiteral("m%1").arg(i, 2, 10, QChar('0')), "bob", QStringLiteral("line %1").arg(i),
        40 - i);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 40; }));
  harness = showRoom(ann);
  harness->waitForFrame();
  test::AnimationClock animations;
  QQuickItem* view = harness->find("view");
  auto* list = view->findChild<QQuickItem*>("messageList");
  ASSERT_TRUE(list);
  // How far the row's middle is from the list's middle.
  const auto offCentre = [&](const QString& id) {
    QQuickItem* row = harness->find("messageRow_" + id);
    if (!row) return 1e9;
    const QPointF middle = row->mapToItem(list, QPointF(row->width() / 2, row->height() / 2));
    return std::abs(middle.y() - list->height() / 2);
  };
  using std::chrono::milliseconds;
  const qreal start = list->property("contentY").toReal();
  ann.timeline().jumpToMessage("m05", true, true);
  animations.advance(milliseconds(64));
  const qreal early = list->property("contentY").toReal();
  EXPECT_NE(early, start) << "on its way";
  EXPECT_TRUE(ann.timeline().jumpBackVisible());
  animations.advance(milliseconds(260 + 120 + 64));
  EXPECT_LT(offCentre("m05"), list->height() / 4) << "about the middle";
  grabBoth("jump_landed");

  // The row is in the middle already: no scroll, and nothing to go back to. (Settled first: rows
  // measured during the scroll may still move it a little.)
  ann.timeline().jumpToMessage("m05", false, false);
  animations.advance(milliseconds(500));
  ann.timeline().dismissJumpBackChip();
  const qreal landed = list->property("contentY").toReal();
  ann.timeline().jumpToMessage("m05", true, true);
  animations.advance(milliseconds(400));
  EXPECT_EQ(list->property("contentY").toReal(), landed);
  EXPECT_FALSE(ann.timeline().jumpBackVisible());

  systemAppearance().setReducedMotion(true);
  ann.timeline().jumpToMessage("m20", false, true);
  animations.advance(milliseconds(16));
  EXPECT_LT(offCentre("m20"), list->height() / 4) << "at once";
  systemAppearance().setReducedMotion(false);

  // Back at the oldest end, a jump to a newer row that is not built finds it as well.
  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  animations.advance(milliseconds(32));
  ann.timeline().jumpToMessage("m30", false, false);
  animations.advance(milliseconds(260 + 120 + 64));
  EXPECT_LT(offCentre("m30"), list->height() / 4);
}

TEST_F(ChatRoomExtrasTest, TheSearchBarMarksMatchesAndBackClosesItFirst) {
  put("a", "bob", "Bring <b>rope</b> and a rope bag", 20);
  putMessage("p",
             {.senderId = uid("bob"),
              .type = models::MessageType::image,
              .content = "https://example.org/1.jpg",
              .caption = "<i>ROPE</i> 🧗 حبل"},
             15);
  put("b", "ann", "Rope is in my car 🚗", 10);
  put("c", "bob", "ok", 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  harness = showRoom(ann);
  QSignalSpy backs(harness->find("view"), SIGNAL(backRequested()));
  ASSERT_TRUE(backs.isValid());

  harness->click(harness->find("chatRoomMenuButton"));
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* item = findOnWindow("chatRoomMenuSearch");
    return item && item->isVisible();
  }));
  harness->click(findOnWindow("chatRoomMenuSearch"));
  ASSERT_TRUE(waitFor([&] { return ann.search().isSearching(); }));
  QQuickItem* field = harness->find("chatSearchField");
  ASSERT_TRUE(waitFor([&] { return field->hasActiveFocus(); })) << "the field takes the keyboard";
  // The arrows are tapped where the bar has slid to.
  ASSERT_TRUE(waitFor([&] { return harness->find("chatSearchBar")->x() == 0; }));
  EXPECT_FALSE(harness->find("chatSearchOlder")->isEnabled());
  harness->typeText(QStringLiteral("rope"));
  ASSERT_TRUE(waitFor([&] {
    return ann.search().searchMatchIds() == QStringList({"b", "p", "a"});
  }));
  EXPECT_EQ(harness->find("chatSearchCounter")->property("text").toString(),
            mrv::tr("chatSearchMatchCount", {"1", "3"}));
  EXPECT_TRUE(harness->find("chatSearchOlder")->isEnabled());
  // Matches are marked in texts and captions alike; what the member typed stays text, and the
  // current match is bold.
  const auto shown = [&](const char* bubble, const char* text) {
    return test::findItem(harness->find(QString::fromLatin1(bubble)), QString::fromLatin1(text))
        ->property("text")
        .toString();
  };
  const QString marked = shown("bubble_a", "bubbleText");
  EXPECT_EQ(marked.count("background-color"), 2) << marked.toStdString();
  EXPECT_TRUE(marked.contains("&lt;b&gt;")) << marked.toStdString();
  QString caption = shown("imageBubble_p", "imageCaption");
  EXPECT_EQ(caption.count("background-color"), 1) << caption.toStdString();
  EXPECT_TRUE(caption.contains("&lt;i&gt;")) << caption.toStdString();
  EXPECT_FALSE(caption.contains("<b>")) << "not the current match";
  harness->click(harness->find("chatSearchOlder"));
  EXPECT_EQ(ann.search().currentMatchId(), QStringLiteral("p"));
  caption = shown("imageBubble_p", "imageCaption");
  EXPECT_TRUE(caption.contains("<b>ROPE</b>")) << caption.toStdString();
  QTest::qWait(500);  // two taps, not a double click
  harness->click(harness->find("chatSearchOlder"));
  EXPECT_EQ(ann.search().currentMatchId(), QStringLiteral("a"));
  QTest::qWait(300);  // the field slides in
  grabBoth("search_marks");

  // Back closes the search and keeps the room; a second back leaves it.
  harness->click(harness->find("chatRoomBack"));
  EXPECT_FALSE(ann.search().isSearching());
  EXPECT_EQ(backs.count(), 0);
  EXPECT_FALSE(test::findItem(harness->find("bubble_a"), "bubbleText")
                   ->property("text")
                   .toString()
                   .contains("background-color"));
  QTest::qWait(500);  // two taps, not a double click
  harness->click(harness->find("chatRoomBack"));
  EXPECT_EQ(backs.count(), 1);
}

// The field slides over the title in 220 ms and back out to the right. Escape closes the search
// before anything else that is open (here the attachments panel), and only later leaves the room.
TEST_F(ChatRoomExtrasTest, TheSearchSlidesInAndEscapeClosesItFirst) {
  put("a", "bob", QStringLiteral("rope 🧗 حبل"), 5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  harness = showRoom(ann);
  QSignalSpy backs(harness->find("view"), SIGNAL(backRequested()));
  ASSERT_TRUE(backs.isValid());
  QQuickItem* bar = harness->find("chatSearchBar");
  // Out of sight past the title's right edge from the first frame: the room's opening does not
  // sweep it across the title.
  const double away = bar->width() * 1.15;
  ASSERT_GT(away, 0);
  EXPECT_NEAR(bar->x(), away, 0.01);
  EXPECT_FALSE(bar->isVisible());
  const auto escape = [&] { QTest::keyClick(&harness->window(), Qt::Key_Escape); };
  {
    test::AnimationClock animations;
    ann.search().enterSearch();
    animations.advance(std::chrono::milliseconds(112));
    EXPECT_GT(bar->x(), 0);
    EXPECT_LT(bar->x(), away);
    animations.advance(std::chrono::milliseconds(108));
    EXPECT_EQ(bar->x(), 0);
    ASSERT_TRUE(waitFor([&] { return harness->find("chatSearchField")->hasActiveFocus(); }));

    ann.composer().toggleMenu(1);
    escape();
    EXPECT_FALSE(ann.search().isSearching());
    EXPECT_EQ(ann.composer().menuIndex(), 1) << "the panel is next";
    animations.advance(std::chrono::milliseconds(112));
    EXPECT_GT(bar->x(), 0);
    EXPECT_LT(bar->x(), away);
    animations.advance(std::chrono::milliseconds(108));
    EXPECT_NEAR(bar->x(), away, 0.01);
  }
  escape();
  EXPECT_EQ(ann.composer().menuIndex(), 0);
  EXPECT_EQ(backs.count(), 0);
  escape();
  EXPECT_EQ(backs.count(), 1);
}

// ---- translation ----

// Rooms with the translation endpoint on a loopback server, and speech through a stand-in for the
// backend's step.
class ChatRoomTranslationTest : public ChatRoomExtrasTest {
 protected:
  void SetUp() override {
    ChatRoomExtrasTest::SetUp();
    Translator::instance().locale().set(TranslationLocale{"en", "US"});
    ServiceRegistry::instance().put(
        std::make_shared<TranslationService>(TranslationService::Dependencies{
            .network = std::make_shared<QNetworkAccessManager>(),
            .endpoint = [this] { return endpointSet ? web.url(QString()) : QUrl(); },
            .preferences = [] { return std::shared_ptr<platform::Preferences>(); },
            .time = nullptr}));
    ServiceRegistry::instance().put(std::make_shared<SpeechToTextService>(
        [this](QString, QVariantMap payload) -> QCoro::Task<QVariant> {
          heard.append(payload);
          if (speechGate) co_await *speechGate;
          if (speechFails) throw *speechFails;
          co_return speechAnswer;
        }));
  }
  void TearDown() override {
    OverlayService::instance().clear();
    ChatRoomExtrasTest::TearDown();
  }
  void answer(const QString& text, const QString& source, const QByteArray& json) {
    web.pages.insert(TranslationService::requestUrl(web.url(QString()), source, "en", text)
                         .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                     {.status = 200, .contentType = "application/json", .body = json});
  }
  QVariantMap state(ChatRoomLogic& logic, const QString& id) {
    return logic.translation().stateOf(id);
  }

  bool endpointSet = true;
  test::LoopbackWebServer web;
  QList<QVariantMap> heard;
  // What the backend's step answers: the answer, an error, or nothing until the gate opens.
  QVariant speechAnswer = QVariantMap{{"text", "see you at the gate"}, {"language", "english"}};
  std::optional<Error> speechFails;
  std::optional<Completer<>> speechGate;
};

TEST_F(ChatRoomTranslationTest, AReceivedTextIsTranslatedShownSavedAndCopied) {
  put("fr", "bob", "Ça va très bien", 20);
  put("en", "bob", "See you soon", 15);
  put("own", "ann", "Ça roule", 10);
  putMessage("pic",
             {.senderId = uid("bob"),
              .type = models::MessageType::image,
              .content = "https://example.org/1.jpg"},
             5);
  answer("Ça va très bien", "fr", R"([[["It is going ","x"],["very well","y"]],null,"fr"])");
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 4; }));
  const struct {
    const char* id;
    bool visible;
  } shown[] = {{"fr", true}, {"en", false}, {"own", false}, {"pic", false}};
  for (const auto& s : shown)
    EXPECT_EQ(state(ann, s.id).value("visible").toBool(), s.visible) << s.id;
  endpointSet = false;
  EXPECT_FALSE(state(ann, "fr").value("visible").toBool()) << "no endpoint, no button";
  endpointSet = true;

  run(ann.translation().translateNow("fr"));
  EXPECT_EQ(state(ann, "fr").value("translatedText"), QStringLiteral("It is going very well"));
  EXPECT_EQ(state(ann, "fr").value("tooltip"), QStringLiteral("Translate again"));
  run(ann.settled());
  EXPECT_EQ(run(store.doc("rooms/r/messages/fr").get()).data().value("translated_text"),
            Value("It is going very well"));

  // The bubble's long press selects the translation; copying copies it, not the message.
  ann.translation().selectBubble("fr");
  EXPECT_TRUE(ann.actions().translationSelected());
  EXPECT_TRUE(ann.actions().selectedCanCopy());
  ann.actions().copySelected();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("It is going very well"));

  harness = showRoom(ann);
  ASSERT_TRUE(waitFor([&] {
    return harness->find("translationBubble_fr") &&
           harness->find("translationBubble_fr")->isVisible();
  }));
  grabBoth("translated");
}

TEST_F(ChatRoomTranslationTest,
       AFailingEndpointShowsTheTextUnchangedAndASavedResultInAnotherLanguageIsHidden) {
  put("de", "bob", "Grüße aus München", 20);
  // Saved by a member whose language is Japanese: not shown here, the button offers anew.
  putMessage("old",
             {.senderId = uid("bob"),
              .type = models::MessageType::text,
              .content = "Привет",
              .translatedText = "こんにちは"},
             10);
  putMessage("mine",
             {.senderId = uid("bob"),
              .type = models::MessageType::text,
              .content = "Привет!",
              .translatedText = "Hello!"},
             5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 3; }));
  EXPECT_FALSE(state(ann, "old").value("shown").toBool());
  EXPECT_TRUE(state(ann, "old").value("visible").toBool());
  EXPECT_EQ(state(ann, "mine").value("translatedText"), QStringLiteral("Hello!"));

  // No page for the request: the endpoint answers 404.
  run(ann.translation().translateNow("de"));
  EXPECT_EQ(state(ann, "de").value("translatedText"), QStringLiteral("Grüße aus München"));
  EXPECT_FALSE(state(ann, "de").value("translating").toBool());
}

TEST_F(ChatRoomTranslationTest, AnUploadedVoiceMessageIsTranscribedThenTranslated) {
  putMessage(
      "local",
      {.senderId = uid("bob"), .type = models::MessageType::audio, .content = "/tmp/audio_1.m4a"},
      20);
  putMessage("up",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/abc"},
             10);
  putMessage("legacy",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/def",
              .transcribedText = "语音转写失败"},
             5);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 3; }));
  EXPECT_FALSE(state(ann, "local").value("visible").toBool()) << "not uploaded yet";
  EXPECT_TRUE(state(ann, "up").value("visible").toBool());
  EXPECT_FALSE(state(ann, "legacy").value("shown").toBool()) << "an old error text is no result";

  // English speech for an English member: the transcript is the result.
  run(ann.translation().translateNow("up"));
  ASSERT_EQ(heard.size(), 1);
  EXPECT_EQ(heard[0].value("message_id"), QStringLiteral("up"));
  EXPECT_EQ(state(ann, "up").value("translatedText"), QStringLiteral("see you at the gate"));
  EXPECT_EQ(state(ann, "up").value("label"), QStringLiteral("Transcript"));
  run(ann.settled());
  const MapValue saved = run(store.doc("rooms/r/messages/up").get()).data();
  EXPECT_EQ(saved.value("transcribed_text"), Value("see you at the gate"));
  // The old error text is transcribed again.
  run(ann.translation().translateNow("legacy"));
  EXPECT_EQ(heard.size(), 2);
}

// A voice message that carries a saved transcript offers its result before it is uploaded. A tap
// on the bubble of a voice message whose translation differs from its transcript opens the
// transcript under the translation, and a second tap closes it again.
TEST_F(ChatRoomTranslationTest, ASavedTranscriptShowsBeforeUploadAndTheBubbleOpensIt) {
  putMessage("local",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "/tmp/audio_2.m4a",
              .transcribedText = "see you at the gate"},
             20);
  putMessage("both",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/ghi",
              .transcribedText = "门口见 🧗 نلتقي",
              .translatedText = "See you at the gate"},
             10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
  EXPECT_TRUE(state(ann, "local").value("visible").toBool()) << "a saved transcript is enough";
  EXPECT_EQ(state(ann, "local").value("translatedText"), QStringLiteral("see you at the gate"));
  EXPECT_FALSE(state(ann, "local").value("canExpand").toBool()) << "nothing more to show";
  EXPECT_EQ(state(ann, "both").value("label"), QStringLiteral("Translation"));

  harness = showRoom(ann);
  QQuickItem* bubble = nullptr;
  ASSERT_TRUE(waitFor([&] {
    bubble = harness->find("translationBubble_both");
    return bubble && bubble->isVisible() && harness->find("translationBubble_local") &&
           harness->find("translationBubble_local")->isVisible();
  }));
  QQuickItem* transcript = test::findItem(bubble, "translationTranscript");
  QQuickItem* mark = test::findItem(bubble, "translationExpandMark");
  ASSERT_TRUE(transcript && mark);
  EXPECT_FALSE(transcript->isVisible());
  EXPECT_TRUE(mark->isVisible());
  EXPECT_EQ(mark->property("codePoint").toInt(), 0xe5cf) << "the expand mark";
  const qreal closedHeight = bubble->height();

  harness->click(bubble);
  ASSERT_TRUE(waitFor([&] { return transcript->isVisible() && bubble->height() > closedHeight; }));
  EXPECT_EQ(test::findItem(transcript, "translationTranscriptText")->property("text"),
            QStringLiteral("门口见 🧗 نلتقي"));
  EXPECT_EQ(test::findItem(bubble, "translationText")->property("text"),
            QStringLiteral("See you at the gate"));
  EXPECT_EQ(mark->property("codePoint").toInt(), 0xe5ce) << "the collapse mark";
  grabBoth("translation_transcript");

  harness->click(bubble);
  EXPECT_TRUE(
      waitFor([&] { return !transcript->isVisible() && bubble->height() == closedHeight; }));
  EXPECT_EQ(mark->property("codePoint").toInt(), 0xe5cf);

  // The transcript is the result itself: a tap opens nothing.
  harness->click(harness->find("translationBubble_local"));
  EXPECT_FALSE(state(ann, "local").value("showTranscript").toBool());
  EXPECT_FALSE(test::findItem(harness->find("translationBubble_local"), "translationTranscript")
                   ->isVisible());
}

// With the app in Chinese the button and the bubbles speak Chinese: "translate again" once a
// result shows, the label of a translation that differs from the transcript, of a transcript that
// is the result itself, and of the transcript opened under a translation.
TEST_F(ChatRoomTranslationTest, InAChineseAppTheButtonAndTheBubblesSpeakChinese) {
  Translator::instance().locale().set(TranslationLocale{"zh", "CN"});
  putMessage("both",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/ghi",
              .transcribedText = "see you at the gate 🧗",
              .translatedText = "门口见 🧗"},
             20);
  putMessage("heard",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/jkl",
              .transcribedText = "明天见"},
             10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 2; }));
  const struct {
    const char* id;
    const char* label;
  } cases[] = {{"both", "译文（应用语言）"}, {"heard", "语音转文字"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const QVariantMap shown = state(ann, c.id);
    ASSERT_TRUE(shown.value("shown").toBool());
    EXPECT_EQ(shown.value("label").toString(), QString::fromUtf8(c.label));
    EXPECT_EQ(shown.value("tooltip").toString(), QStringLiteral("重新翻译"));
    EXPECT_EQ(shown.value("transcriptLabel").toString(), QStringLiteral("识别原文"));
  }
  harness = showRoom(ann);
  QQuickItem* bubble = nullptr;
  ASSERT_TRUE(waitFor([&] {
    bubble = harness->find("translationBubble_both");
    return bubble && bubble->isVisible();
  }));
  harness->click(bubble);
  QQuickItem* transcript = test::findItem(bubble, "translationTranscript");
  ASSERT_TRUE(transcript);
  ASSERT_TRUE(waitFor([&] { return transcript->isVisible(); }));
  const auto texts = [](QQuickItem* item) {
    QStringList out;
    for (QQuickItem* child : item->findChildren<QQuickItem*>())
      if (const QVariant text = child->property("text"); text.isValid()) out << text.toString();
    return out;
  };
  EXPECT_TRUE(texts(bubble).contains(QStringLiteral("译文（应用语言）")))
      << texts(bubble).join('|').toStdString();
  EXPECT_TRUE(texts(transcript).contains(QStringLiteral("识别原文")));
  grabBoth("translation_chinese");
  Translator::instance().locale().set(TranslationLocale{"en", "US"});
}

// Every way a voice message's transcription can fail ends in its own toast and leaves the button
// ready for another tap; nothing is shown or saved.
TEST_F(ChatRoomTranslationTest, AFailedTranscriptionSaysWhyAndLeavesTheButtonReady) {
  putMessage("up",
             {.senderId = uid("bob"),
              .type = models::MessageType::audio,
              .content = "https://files.example/rooms/r/abc"},
             10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  const struct {
    const char* name;
    std::optional<Error> fails;
    QVariant answer;
    bool hangs;
    bool noService;
    QString toast;
  } cases[] = {
      {"the step's own words",
       Error(errc::kUnavailable, QStringLiteral("识别服务维护中 🛠")),
       {},
       false,
       false,
       "识别服务维护中 🛠"},
      {"too many requests",
       Error(errc::kResourceExhausted, QString()),
       {},
       false,
       false,
       "语音转写请求过于频繁，请稍后再试"},
      {"an old error text as the words", std::nullopt, QVariantMap{{"text", "语音转写失败"}}, false,
       false, "未能识别出语音内容，请稍后重试"},
      {"no answer within 45 seconds", std::nullopt, {}, true, false, "语音转写超时，请稍后重试"},
      {"no speech service", std::nullopt, {}, false, true, "翻译失败，请稍后重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayService::instance().clear();
    speechFails = c.fails;
    speechAnswer = c.answer;
    if (c.hangs) speechGate = Completer<>();
    if (c.noService) ServiceRegistry::instance().remove<SpeechToTextService>();
    ann.translation().translate("up");
    if (c.hangs) {
      ASSERT_TRUE(waitFor([&] { return !heard.isEmpty(); }));
      m_clock.advance(ChatRoomTranslation::kTranscribeLimit - std::chrono::milliseconds(1));
      EXPECT_TRUE(state(ann, "up").value("translating").toBool());
      m_clock.advance(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(waitFor([&] { return test::toastTexts().contains(c.toast); }))
        << test::toastTexts().join(" | ").toStdString();
    EXPECT_FALSE(state(ann, "up").value("translating").toBool());
    EXPECT_FALSE(state(ann, "up").value("shown").toBool());
    if (c.hangs) speechGate->complete();
    speechGate.reset();
    heard.clear();
  }
  run(ann.settled());
  EXPECT_TRUE(run(store.doc("rooms/r/messages/up").get()).data().value("translated_text").isNull());
}

// A translation that has not answered after 12 seconds shows the text as it is (the endpoint's
// own limit runs on a clock of its own here, so that only the button's can end the wait); a
// message that does not name its room is shown but not written back.
TEST_F(ChatRoomTranslationTest, ASlowTranslationShowsTheTextAndAMessageWithoutItsRoomIsNotSaved) {
  FakeClock standingStill;
  ServiceRegistry::instance().remove<TranslationService>();
  ServiceRegistry::instance().put(
      std::make_shared<TranslationService>(TranslationService::Dependencies{
          .network = std::make_shared<QNetworkAccessManager>(),
          .endpoint = [this] { return web.url(QString()); },
          .preferences = [] { return std::shared_ptr<platform::Preferences>(); },
          .time = &standingStill}));
  web.pages.insert(TranslationService::requestUrl(web.url(QString()), "fr", "en", "Très bien")
                       .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                   {.silent = true});
  put("slow", "bob", "Très bien", 10);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  ann.translation().translate("slow");
  ASSERT_TRUE(waitFor([&] { return web.requests.size() == 1; }));
  m_clock.advance(ChatRoomTranslation::kTranslateLimit - std::chrono::milliseconds(1));
  EXPECT_TRUE(state(ann, "slow").value("translating").toBool());
  m_clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return !state(ann, "slow").value("translating").toBool(); }));
  EXPECT_EQ(state(ann, "slow").value("translatedText"), QStringLiteral("Très bien"));
  run(ann.settled());
  EXPECT_EQ(run(store.doc("rooms/r/messages/slow").get()).data().value("translated_text"),
            Value("Très bien"));

  // The same room's message without its room's name: translated and shown, never written.
  answer("Ça va", "fr", R"([[["Fine","x"]],null,"fr"])");
  models::Message roomless{.senderId = uid("bob"),
                           .content = "Ça va",
                           .createdAt = DateTime::fromMicros(clock().nowMicros(), true),
                           .status = models::MessageStatus::sent};
  MapValue stored = models::toFirestore(roomless);
  stored.remove("room_id");
  run(store.doc("rooms/r/messages/roomless").set(stored));
  ASSERT_TRUE(waitFor([&] { return ann.timeline().row("roomless").has_value(); }));
  run(ann.translation().translateNow("roomless"));
  EXPECT_EQ(state(ann, "roomless").value("translatedText"), QStringLiteral("Fine"));
  run(ann.settled());
  EXPECT_TRUE(
      run(store.doc("rooms/r/messages/roomless").get()).data().value("translated_text").isNull());
}

// A result made for the member's language turns stale (the refresh icon) once the member picks
// another app language; translating again makes it fresh.
TEST_F(ChatRoomTranslationTest, AResultGetsTheRefreshIconWhenTheAppLanguageChanges) {
  put("fr", "bob", "Ça va très bien", 20);
  answer("Ça va très bien", "fr", R"([[["It is going very well","x"]],null,"fr"])");
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  run(ann.translation().translateNow("fr"));
  harness = showRoom(ann);
  QQuickItem* icon = nullptr;
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* button = harness->find("translateButton_fr");
    icon = button ? test::findItem(button, "translateIcon") : nullptr;
    return icon && icon->isVisible();
  }));
  EXPECT_EQ(icon->property("codePoint").toInt(), 0xe8e2) << "the translate icon";
  Translator::instance().locale().set(TranslationLocale{"de", "DE"});
  EXPECT_TRUE(state(ann, "fr").value("stale").toBool());
  EXPECT_TRUE(waitFor([&] { return icon->property("codePoint").toInt() == 0xe5d5; }))
      << "the view follows the language without any other change";
  grabBoth("translation_stale");
  Translator::instance().locale().set(TranslationLocale{"en", "US"});
  EXPECT_TRUE(waitFor([&] { return icon->property("codePoint").toInt() == 0xe8e2; }));
}

}  // namespace
}  // namespace mrv
