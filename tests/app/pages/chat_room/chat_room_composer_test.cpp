#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>

#include "app/components/emoji_picker/emoji_catalog.h"
#include "app/components/emoji_picker/emoji_picker_logic.h"
#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/translator.h"
#include "app/pages/chat_room/chat_activity_card.h"
#include "app/pages/chat_room/chat_room_composer.h"
#include "app/services/fake_device_position.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/theme/theme.h"
#include "chat_room_images_fixture.h"
#include "platform/images/image_picker.h"
#include "support/animation_clock.h"
#include "support/file_dialog_driver.h"
#include "support/forwarding_store_backend.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::images::DesktopImagePicker;

// The room's screen with its composer, over the overlay host, with the member's places answered
// by steps of the test's own and the member's preferences in memory.
class ChatComposerTest : public test::ChatRoomImagesTest {
 protected:
  // The base goes first because `members` and `host` come from it. What is added here is reached
  // through registries shared by the process, so it has to be in place before a test opens a room
  // or shows its screen.
  void SetUp() override {
    ChatRoomImagesTest::SetUp();
    auto& plugins = PluginRegistry::instance();
    plugins.registrar(QStringLiteral("callable_functions")).provide(members["ann"].functions);
    // Registered under the interface type, while the test keeps its own pointer to the same
    // object. That is how a test reads back what the app wrote, such as the emoji recents, or
    // plants a value first.
    plugins.registrar(QStringLiteral("preferences")).provide<platform::Preferences>(prefs);
    // Answers from `places` and notes each id before looking it up, so a failed lookup is counted
    // too. An id that is not in `places` gets an empty map, which is how a test plays a place the
    // service does not know: `p-gone` is recorded and comes back without a name.
    host->registerStep(QStringLiteral("placeDetails"),
                       [this](backend::CallContext, QVariant data) -> QCoro::Task<QVariant> {
                         const QString id =
                             data.toMap().value(QStringLiteral("place_id")).toString();
                         detailsAsked.append(id);
                         co_return places.value(id);
                       });
    // Every point is answered with the same address and place id, but the geometry echoes the
    // asked coordinates. A map that starts at 38.7109, -9.1373 therefore stays exactly there once
    // its result arrives, and the tests can compare the shared point with the device's.
    host->registerStep(
        QStringLiteral("reverseGeocode"),
        [](backend::CallContext, QVariant data) -> QCoro::Task<QVariant> {
          const QVariantMap at = data.toMap();
          co_return QVariantMap{
              {"results", QVariantList{QVariantMap{
                              {"formatted_address", "Rua Augusta 1, Lisboa"},
                              {"place_id", "p-augusta"},
                              {"geometry", QVariantMap{{"location", QVariantMap{
                                                                        {"lat", at.value("lat")},
                                                                        {"lng", at.value("lng")},
                                                                    }}}}}}}};
        });
  }
  // Overlays and the window go before the base takes down what their items are bound to. The
  // location service is removed because tests put their own into the shared registry, and the next
  // test would otherwise find this one's device.
  void TearDown() override {
    OverlayService::instance().clear();
    harness.reset();
    ServiceRegistry::instance().remove<LocationService>();
    ChatRoomImagesTest::TearDown();
  }

  // The new harness is built before the assignment destroys the former one. A test that shows one
  // room after another resets `harness` itself first, so that two windows do not exist together.
  void show(ChatRoomLogic& logic) { harness = test::showRoom(logic); }
  QQuickItem* find(const QString& name) const { return harness->find(name); }
  // False for an item that does not exist as well as for one that exists but is hidden, itself or
  // through a parent. `find` alone tells only whether the item was created.
  bool shown(const QString& name) const {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  void grabBoth(const QString& name) {
    grabLightAndDark(*harness, QStringLiteral("chat_room"), name);
  }
  // Two clicks in a row, never taken for a double click.
  void clickAgain(QQuickItem* item) {
    // The interval is read from the platform rather than fixed, and the 50 ms on top keep the
    // second press clear of its edge.
    QTest::qWait(qApp->styleHints()->mouseDoubleClickInterval() + 50);
    harness->click(item);
  }
  // Waits until the panel in `slot` has opened all the way.
  bool panelOpen(const char* slot) {
    // A slot is fully open when it is as high as its content. The content must also have a height
    // of its own: before it is laid out, a closed slot of 0 over content of 0 would already count
    // as equal.
    return QTest::qWaitFor(
        [&] {
          QQuickItem* reveal = find(QString::fromLatin1(slot));
          return reveal && !reveal->childItems().isEmpty() &&
                 reveal->childItems().first()->height() > 0 &&
                 reveal->height() == reveal->childItems().first()->height();
        },
        3000);
  }
  // Expects the panel to be closed, since the button toggles it. The click on the entry waits for
  // the full height because the entries still move while the panel unfolds. A failed ASSERT here
  // leaves only this helper; the calling test runs on, so its next wait is what stops it.
  void openPanelEntry(const QString& entry) {
    harness->click(find("attachToggle"));
    ASSERT_TRUE(panelOpen("attachmentPanelSlot"));
    harness->waitForFrame();
    ASSERT_TRUE(find("attach_" + entry)) << entry.toStdString();
    harness->click(find("attach_" + entry));
  }
  // A room of two without an activity, which is what makes the panel offer invitations. Each call
  // stores the document again under the id `d`, so a second call names the same room and does not
  // create another.
  models::Room directRoom() {
    models::Room direct{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
    direct.id = QStringLiteral("d");
    direct.participants = {uid("ann"), uid("bob")};
    run(store.doc("rooms/d").set(models::toFirestore(direct)));
    return direct;
  }
  // Reads the store itself and not the controller's timeline, so it shows what was really written.
  // Callers do not rely on the order of the result; where two messages exist they are told apart
  // by id.
  QList<DocumentSnapshot> storedMessages(const QString& roomId = QStringLiteral("r")) {
    return run(store.collection("rooms/" + roomId + "/messages").get()).docs();
  }

  std::unique_ptr<test::QmlHarness> harness;
  std::shared_ptr<test::MemoryPreferences> prefs = std::make_shared<test::MemoryPreferences>();
  // Details by place id, as the `placeDetails` step answers them. A missing key stands for a place
  // without a result.
  QHash<QString, QVariantMap> places;
  // The ids asked for, in order and with repeats, so a comparison with a list of one also proves
  // that the lookup ran just once.
  QStringList detailsAsked;
};

// ---- quoting and the keyboard ----

TEST_F(ChatComposerTest, AReplyIsStoredAsAQuoteAndBothMembersSeeWhatItAnswers) {
  put("b", "bob", "Bring 🧗 shoes? 明天", 3);
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
  show(ann);
  // The emoji panel is opened first so that quoting has something to close; with `menuIndex()` at
  // 0 from the start, the check below would prove nothing.
  ann.composer().toggleMenu(2);
  ann.actions().selectMessage("b");
  ann.actions().beginQuoteSelected();
  harness->waitForFrame();
  EXPECT_TRUE(ann.composer().isQuoting());
  EXPECT_EQ(ann.composer().menuIndex(), 0) << "quoting closes the panel";
  EXPECT_TRUE(ann.composer().composerKeyboardArmed());
  EXPECT_TRUE(find("composerField")->hasActiveFocus()) << "and hands the member the keyboard";
  EXPECT_EQ(ann.actions().selectedMessageId(), "");
  harness->typeText(QStringLiteral("نعم yes"));
  harness->click(find("sendButton"));
  // The click only starts the send. Without this wait the store could still hold Bob's message
  // alone.
  run(ann.settled());

  const QList<DocumentSnapshot> docs = storedMessages();
  ASSERT_EQ(docs.size(), 2);
  // The reply's id is made when it is sent, so it can sort before or after `b`. The reply is
  // whichever document is not `b`.
  const DocumentSnapshot reply = docs[0].id() == "b" ? docs[1] : docs[0];
  EXPECT_EQ(reply.data().value("type").toString(), "quote");
  EXPECT_EQ(reply.data().value("quote_id").toString(), "b");
  EXPECT_EQ(reply.data().value("reply_to_message_id").toString(), "b");
  EXPECT_EQ(reply.data().value("reply_to_uid").toString(), uid("bob"));
  EXPECT_FALSE(ann.composer().isQuoting());

  // Each side's row of the reply shows what it answers, and offers no copy.
  for (const char* who : {"ann", "bob"}) {
    SCOPED_TRACE(who);
    // Bob's controller is opened only on the second pass, after Ann's has been closed at the end
    // of the first. The wait asks row 0 for the quote because the newest message comes first: the
    // reply is row 0 and the message it answers is row 1.
    ChatRoomLogic& side = QString::fromLatin1(who) == "ann" ? ann : open("bob");
    ASSERT_TRUE(waitFor([&] {
      return side.timeline().messageList().size() == 2 && role(side, 0, "hasQuote").toBool();
    }));
    EXPECT_EQ(role(side, 0, "quotePreview").toString(), QStringLiteral("Bring 🧗 shoes? 明天"));
    side.actions().selectMessage(reply.id());
    EXPECT_FALSE(side.actions().selectedCanCopy());
    side.actions().clearMessageSelection();
    if (QString::fromLatin1(who) == "ann") {
      // The screen goes before the controller it shows, and the controller's work settles before
      // the room is closed.
      harness.reset();
      run(ann.settled());
      close(room);  // one controller of a room at a time
    }
  }
}

// The strip says what a voice message, a picture or an activity is (not the activity's present
// name), in the accent of whoever sent it, and names the sender as their member document says
// now.
TEST_F(ChatComposerTest, TheQuoteStripSaysWhatItQuotesAndFollowsTheSendersName) {
  // Writes a message straight into the store, past the composer, so that shapes the composer might
  // not produce can be quoted as well: a voice message without a duration, or an album without a
  // content. What `content` holds depends on the type: a file's address, an activity's id or the
  // text itself.
  const auto stored = [&](const QString& id, const QString& sender, MessageType type,
                          std::optional<qint64> seconds, const QString& content,
                          std::optional<QStringList> media = std::nullopt) {
    Message m{.roomId = QStringLiteral("r"),
              .senderId = uid(sender),
              .type = type,
              .content = content,
              .duration = seconds,
              .createdAt = DateTime::fromMicros(clock().nowMicros(), true),
              .status = MessageStatus::sent};
    m.media = media;
    run(store.doc("rooms/r/messages/" + id).set(models::toFirestore(m)));
  };
  stored("v7", "bob", MessageType::audio, 7, "https://files.example/v7.m4a");
  stored("v0", "bob", MessageType::audio, std::nullopt, "https://files.example/v0.m4a");
  stored("p", "bob", MessageType::image, std::nullopt, "https://files.example/p.jpg");
  // An album stored without a content of its own has no thumbnail in the strip.
  stored("al", "bob", MessageType::image, std::nullopt, {},
         QStringList{"https://files.example/1.jpg", "https://files.example/2.jpg"});
  stored("a", "bob", MessageType::activity, std::nullopt, "gone_activity");
  // The fixture's activity "act" is live, named "Climbing".
  stored("live", "ann", MessageType::activity, std::nullopt, "act");
  stored("t", "ann", MessageType::text, std::nullopt, QStringLiteral("مرحبا 👋 明天"));
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 7; }));
  show(ann);
  // The strip and its parts are looked up once, before anything is quoted, and the same items are
  // read for every case. That works because the strip stays in the tree and only its values change
  // from one quote to the next.
  QQuickItem* strip = find("composerQuote");
  ASSERT_TRUE(strip);
  QQuickItem* preview = strip->findChild<QQuickItem*>("quotePreview");
  QQuickItem* thumb = strip->findChild<QQuickItem*>("quoteThumb");
  const QString invitation = "[" + mrv::tr("invitation") + "]";
  // A voice line and a picture's label take one line; any other summary up to two. The
  // member's own message has the tertiary container's accent, another's the primary colour.
  const struct {
    const char* id;
    QString shown;
    int lines;
    bool own;
    bool thumbnail;
  } cases[] = {
      {"a", invitation, 2, false, false},
      {"live", invitation, 2, true, false},
      {"v7", "7s", 1, false, false},
      {"v0", "0s", 1, false, false},
      {"al", mrv::trParams("albumPhotoCount", {{"count", "2"}}), 1, false, false},
      {"t", QStringLiteral("مرحبا 👋 明天"), 2, true, false},
      {"p", mrv::tr("image"), 1, false, true},
  };
  // The loop below checks every activity card inside the strip. Without at least one card it would
  // pass without checking anything.
  ASSERT_FALSE(strip->findChildren<ChatActivityCard*>().isEmpty());
  // Each case quotes over the one before it, with no cancel in between, so a value left from the
  // former quote would show. The picture comes last on purpose: the thumbnail, colour and name
  // checks after the loop read the strip as that case leaves it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    ann.actions().selectMessage(QString::fromLatin1(c.id));
    ann.actions().beginQuoteSelected();
    harness->waitForFrame();
    EXPECT_EQ(preview->property("text").toString(), c.shown);
    // Nor does it read the quoted activity, whose live name would take the summary's place.
    for (const ChatActivityCard* card : strip->findChildren<ChatActivityCard*>())
      EXPECT_EQ(card->activityId(), QString());
    EXPECT_EQ(preview->property("maximumLineCount").toInt(), c.lines);
    EXPECT_DOUBLE_EQ(preview->opacity(), 0.8);
    EXPECT_EQ(strip->property("accent").value<QColor>(),
              c.own ? theme().tertiaryContainer() : theme().primary());
    EXPECT_EQ(thumb->isVisible(), c.thumbnail);
  }
  EXPECT_EQ(ann.composer().quoteLook().value("thumb"), "https://files.example/p.jpg");
  // The composer's strip sits on the theme's highest surface container, in either theme.
  for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    theme().applyMode(mode);
    harness->waitForFrame();
    EXPECT_EQ(strip->property("color").value<QColor>(), theme().surfaceContainerHighest());
  }
  theme().applyMode(Theme::Mode::Light);

  run(store.doc("users/" + uid("bob")).update({{"username", QStringLiteral("بوب 🎸")}}));
  EXPECT_TRUE(waitFor([&] { return ann.composer().quoteSenderName() == "بوب 🎸"; }))
      << "the name is read live, not taken from what the room read when it opened";
  grabBoth("quote_strip_picture");
  // With the member document gone the name becomes empty; the last known name is not kept.
  run(store.doc("users/" + uid("bob")).remove());
  EXPECT_TRUE(waitFor([&] { return ann.composer().quoteSenderName().isEmpty(); }));
}

// Having the focus and taking typing are two states here. A room opens with its field focused but
// read-only; arming the keyboard lifts the read-only state, and letting go of the focus later does
// not undo the arming. The steps build on each other: the field armed by the second emoji click is
// still armed at the last tap.
TEST_F(ChatComposerTest, TheFieldTakesTypingOnlyOnceTheMemberAsksForTheKeyboard) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  QQuickItem* field = find("composerField");
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000))
      << "a room that opens focuses its composer";
  EXPECT_FALSE(ann.composer().composerKeyboardArmed());
  EXPECT_TRUE(field->property("readOnly").toBool());

  // Opening a panel takes the focus away; the keyboard toggle closes it and gives it back.
  harness->click(find("emojiToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 2);
  EXPECT_FALSE(field->hasActiveFocus());
  // The same button is clicked twice, so the pause is needed for the second click to count as a
  // toggle of its own and not as half of a double click.
  clickAgain(find("emojiToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 0);
  EXPECT_TRUE(ann.composer().composerKeyboardArmed());
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_FALSE(field->property("readOnly").toBool());
  harness->typeText(QStringLiteral("Hi"));
  EXPECT_EQ(ann.composer().text(), "Hi");

  // A tap on the room's background lets go of the field.
  clickAgain(find("attachToggle"));
  EXPECT_EQ(ann.composer().menuIndex(), 1);
  // Sent to the window at a fixed point and not to a named item, so it reaches whatever the room
  // shows there. The point has to stay clear of the open panel and of the composer.
  QTest::mouseClick(&harness->window(), Qt::LeftButton, Qt::NoModifier, QPoint(215, 300));
  EXPECT_EQ(ann.composer().menuIndex(), 0);
  EXPECT_FALSE(field->hasActiveFocus());
  // A tap on the field closes nothing more and takes the focus at once, armed as it is.
  harness->click(field);
  EXPECT_TRUE(field->hasActiveFocus());
}

TEST_F(ChatComposerTest, TheFirstTapOrKeyOnTheFieldArmsIt) {
  // Each way gets a room of its own, because a field that a tap has armed would stay armed and the
  // key would have nothing left to prove.
  for (const bool byTap : {true, false}) {
    SCOPED_TRACE(byTap ? "tap" : "key");
    ChatRoomLogic& ann = open("ann", roomNamed(byTap ? "tap" : "key"));
    show(ann);
    QQuickItem* field = find("composerField");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000));
    if (byTap) {
      harness->click(field);
      EXPECT_TRUE(ann.composer().composerKeyboardArmed());
      ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000));
    }
    // A desktop keyboard is always there: the first key typed arms the field as a tap does.
    harness->typeText(QStringLiteral("ok 👍"));
    EXPECT_TRUE(ann.composer().composerKeyboardArmed());
    EXPECT_EQ(ann.composer().text(), QStringLiteral("ok 👍"));
    harness.reset();
    close(roomNamed(byTap ? "tap" : "key"));
  }
}

// Through the field itself: Shift+Enter always breaks the line; Enter sends when the member's
// setting says so, and breaks the line otherwise.
TEST_F(ChatComposerTest, EnterSendsOrBreaksTheLineAsTheMembersSettingSays) {
  for (const bool enterSends : {true, false}) {
    SCOPED_TRACE(enterSends ? "enter sends" : "enter breaks");
    const models::Room r = roomNamed(enterSends ? "sends" : "breaks");
    // Set before the room opens, so that the controller has the member's choice from its start.
    memberSettings.pressEnterToSendMessage = enterSends;
    ChatRoomLogic& ann = open("ann", r);
    show(ann);
    QQuickItem* field = find("composerField");
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000));
    harness->typeText(QStringLiteral("مرحبا 你好"));
    QTest::keyClick(&harness->window(), Qt::Key_Return, Qt::ShiftModifier);
    harness->typeText(QStringLiteral("🙂"));
    EXPECT_EQ(ann.composer().text(), QStringLiteral("مرحبا 你好\n🙂"));
    // Both passes reach this key with the same text, two lines split by the Shift+Enter. With the
    // setting on, that text becomes one message and the field is emptied; with it off, a second
    // line break is added at the end and nothing is sent.
    harness->pressKey(Qt::Key_Return);
    run(ann.settled());
    if (enterSends) {
      ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }));
      EXPECT_EQ(ann.timeline().messageList().at(0).message.content,
                QStringLiteral("مرحبا 你好\n🙂"));
      EXPECT_EQ(ann.composer().text(), QString());
    } else {
      EXPECT_EQ(ann.composer().text(), QStringLiteral("مرحبا 你好\n🙂\n"));
      EXPECT_EQ(ann.timeline().messageList().size(), 0);
    }
    harness.reset();
    close(r);
  }
}

// Ctrl+V of a picture file's path (as a file manager copies it) offers the picture, not the text.
TEST_F(ChatComposerTest, APastedPictureFilePathOpensThePreview) {
  // A real file is written, with a name beyond ASCII, because the clipboard carries nothing but
  // its path as plain text. The picture has to be recognised from that path.
  const QString path = picture(QStringLiteral("copied 写真.png"), test::pngBytes(QSize(40, 20)));
  ChatRoomLogic& ann = open("ann");
  show(ann);
  QQuickItem* field = find("composerField");
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasActiveFocus(); }, 2000));
  QGuiApplication::clipboard()->setText(path);
  // The keys go through the window to the focused field, so the field's own handling of a paste is
  // tested and not a direct call to the controller.
  QTest::keyClick(&harness->window(), Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") != nullptr; }, 3000));
  EXPECT_EQ(find("imageSendPreview")->property("paths").toStringList(), QStringList{path});
  EXPECT_EQ(ann.composer().text(), QString()) << "the path is not pasted as text";
  harness->click(find("previewClose"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return find("imageSendPreview") == nullptr; }, 3000));
}

// ---- the attachment panel ----

TEST_F(ChatComposerTest, ThePanelOffersInvitationsOnlyInRoomsWithoutAnActivity) {
  const struct {
    const char* name;
    bool venue;
    const char* activity;
    bool invitation;
  } cases[] = {
      {"direct", false, "", true},
      {"activity", false, "act", false},
      {"venue", true, "", true},
      {"venue of an activity", true, "act", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The id tells a venue's room by its `pr_v` start, and the activity is appended to keep the
    // four apart: `x`, `xact`, `pr_v` and `pr_vact`. The expected entries follow from `activityId`
    // alone; the kind of room makes no difference.
    const QString id =
        c.venue ? QStringLiteral("pr_v%1").arg(c.activity) : QStringLiteral("x%1").arg(c.activity);
    models::Room r{.ownerId = uid("ann"), .createdAt = DateTime::now(true)};
    r.id = id;
    r.participants = {uid("ann"), uid("bob")};
    // An empty string leaves the optional unset, which is not the same as a room with an empty
    // activity id.
    if (*c.activity) r.activityId = QString::fromLatin1(c.activity);
    run(store.doc("rooms/" + id).set(models::toFirestore(r)));
    ChatRoomLogic& ann = open("ann", r);
    show(ann);
    harness->click(find("attachToggle"));
    ASSERT_TRUE(panelOpen("attachmentPanelSlot"));
    harness->waitForFrame();
    // Collected in the order of the list below and not in the panel's, so the comparison proves
    // which entries are visible but says nothing about how they are arranged.
    QStringList entries;
    for (const char* entry : {"gallery", "location", "invitation", "transfer"})
      if (shown(QStringLiteral("attach_") + entry)) entries.append(entry);
    EXPECT_EQ(entries, c.invitation ? QStringList({"gallery", "location", "invitation", "transfer"})
                                    : QStringList({"gallery", "location", "transfer"}));
    if (QString::fromLatin1(c.name) == "direct") {
      grabBoth("attachment_panel_direct");
      harness->click(find("attach_transfer"));
      EXPECT_EQ(ann.composer().menuIndex(), 1) << "the transfer entry only announces itself";
      EXPECT_EQ(test::toastTexts(), QStringList{tr("transferComingSoon")});
    }
    harness.reset();
    // Takes away the toast of the transfer entry, so that each case starts without overlays.
    OverlayService::instance().clear();
    close(r);
  }
}

// ---- sharing a place ----

TEST_F(ChatComposerTest, APlaceSavedOnTheMapIsSharedWithItsNameAndPoint) {
  auto device = std::make_shared<test::FakeDevicePosition>();
  // Where the map is to start. The service is registered before the sheet opens, since the picker
  // asks for the position on opening.
  device->position = {38.7109, -9.1373};
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  // These details carry a name but no geometry. The stored name can therefore only come from this
  // lookup, and the stored point only from the map.
  places.insert("p-augusta", {{"name", QStringLiteral("Café Augusta ☕")},
                              {"formatted_address", "Rua Augusta 1, Lisboa"}});
  ChatRoomLogic& ann = open("ann");
  show(ann);
  openPanelEntry("location");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatMapSheet"); }, 5000));
  EXPECT_EQ(ann.composer().menuIndex(), 0);
  EXPECT_FALSE(shown("bottomSheetHandle")) << "the map sheet is not dragged shut";
  // QML hands the picker out as a plain QObject, so the cast gives null when the property is empty
  // or holds another type; the check below catches both.
  auto* picker =
      qobject_cast<MapPickerLogic*>(find("chatMapSheet")->property("picker").value<QObject*>());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->context(), "chat_room_map");
  EXPECT_NEAR(picker->latitude(), 38.7109, 1e-9) << "the map starts at the device";
  // The start point is looked up: its place is what the save chip answers with.
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasResult(); }, 5000));
  harness->waitForFrame();
  grabBoth("map_sheet");
  // The picker leaves a trace of its opening in the preferences. Only its phases and its context
  // are looked for, since the rest of the text can vary.
  const QString log = prefs->getString(QStringLiteral("map_embed_diag_log")).value_or(QString());
  EXPECT_TRUE(log.contains("phase_open_start") && log.contains("phase_after_maybe_location") &&
              log.contains("chat_room_map"))
      << log.toStdString();
  harness->click(find("mapPickerSave"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find("chatMapSheet"); }, 5000));
  // The sheet closes as soon as the place is saved, while the lookup of its name and the sending
  // still run. The store is read only after both are done.
  run(ann.settled());

  // One lookup in all: finding the address of the start point does not ask for details, only
  // sharing the place does.
  EXPECT_EQ(detailsAsked, QStringList{"p-augusta"});
  const QList<DocumentSnapshot> docs = storedMessages();
  ASSERT_EQ(docs.size(), 1);
  const Message shared = models::fromFirestore<Message>(docs[0]);
  EXPECT_EQ(shared.type, MessageType::location);
  EXPECT_EQ(shared.content, QStringLiteral("Café Augusta ☕"));
  ASSERT_TRUE(shared.location);
  EXPECT_NEAR(shared.location->latitude, 38.7109, 1e-6);
  EXPECT_NEAR(shared.location->longitude, -9.1373, 1e-6);
  EXPECT_EQ(shared.senderId, uid("ann"));
  EXPECT_EQ(run(store.doc("rooms/r").get()).data().value("last_message_id").toString(),
            docs[0].id());
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 1; }))
      << "the room shows the store's copy";
}

TEST_F(ChatComposerTest, TheMapSheetClosedOrAPlaceWithoutDetailsSendsNothing) {
  auto device = std::make_shared<test::FakeDevicePosition>();
  // Two separate values: the permission as it stands, and the answer the device gives when asked
  // for it. Both must deny, or asking again would let the map have a position.
  device->permission = platform::location::LocationPermission::Denied;
  device->answer = platform::location::LocationPermission::Denied;
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  ChatRoomLogic& ann = open("ann");
  show(ann);

  openPanelEntry("location");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatMapSheet"); }, 5000));
  EXPECT_GE(device->requests, 2) << "a denial is asked about once more";
  // After the denial no position is read at all, which is why the map falls back to its own start.
  EXPECT_EQ(device->fixes, 0);
  auto* picker =
      qobject_cast<MapPickerLogic*>(find("chatMapSheet")->property("picker").value<QObject*>());
  ASSERT_TRUE(picker);
  EXPECT_NEAR(picker->latitude(), MapPickerLogic::kFallbackLatitude, 1e-9)
      << "without a position the map starts at its own place";
  harness->click(find("chatMapClose"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find("chatMapSheet"); }, 5000));
  run(ann.settled());
  // Closing the sheet without saving must not even look the place up. It also leaves the list
  // empty, so that the next check sees the direct call's id alone.
  EXPECT_TRUE(detailsAsked.isEmpty());

  // The places service answers without a result: the failure's text, and no message.
  run(ann.composer().sendLocationNow(38.7, -9.1, QStringLiteral("p-gone")));
  // Called on the composer directly, past the sheet. `p-gone` is not in `places`, so the step
  // answers with an empty map, and the composer turns that into an error instead of sending a
  // message without a name.
  EXPECT_EQ(detailsAsked, QStringList{"p-gone"});
  EXPECT_TRUE(storedMessages().isEmpty());
  ASSERT_EQ(test::toastTexts().size(), 1);
  EXPECT_TRUE(test::toastTexts().first().contains("the places service knows no such place"));
}

TEST_F(ChatComposerTest, ThePlaceSearchFindsAPlaceThatIsSharedWithItsName) {
  auto device = std::make_shared<test::FakeDevicePosition>();
  device->position = {38.7109, -9.1373};
  ServiceRegistry::instance().put(std::make_shared<LocationService>(device));
  // Unlike the plain save, these details have a geometry of their own, a little away from the
  // device: 38.7098 against 38.7109. That difference is what shows that choosing a result moves
  // the map.
  places.insert(
      "p-se",
      {{"name", QStringLiteral("Sé de Lisboa ⛪")},
       {"formatted_address", QStringLiteral("Largo da Sé, Lisboa")},
       {"geometry", QVariantMap{{"location", QVariantMap{{"lat", 38.7098}, {"lng", -9.1335}}}}}});
  QStringList asked;
  bool searchFails = false;
  // The step holds references to `asked` and `searchFails`, so changing the flag later in the test
  // changes the answers without registering it again.
  host->registerStep(
      QStringLiteral("placesSearch"),
      [&](backend::CallContext, QVariant data) -> QCoro::Task<QVariant> {
        asked.append(data.toMap().value(QStringLiteral("query")).toString());
        if (searchFails) throw Error(errc::kUnavailable, QStringLiteral("no key"));
        co_return QVariantMap{
            {"places",
             QVariantList{QVariantMap{{"place_id", "p-se"},
                                      {"description", QStringLiteral("Sé de Lisboa, Lisboa")}}}}};
      });
  ChatRoomLogic& ann = open("ann");
  show(ann);
  openPanelEntry("location");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatMapSheet"); }, 5000));
  auto* picker =
      qobject_cast<MapPickerLogic*>(find("chatMapSheet")->property("picker").value<QObject*>());
  ASSERT_TRUE(picker);
  ASSERT_TRUE(QTest::qWaitFor([&] { return picker->hasResult(); }, 5000));
  EXPECT_EQ(find("chatMapSearchField")->property("placeholderText").toString(),
            "Start typing to search");
  // The top card holds the close icon alone; the search lies under it.
  QQuickItem* topCard = find("chatMapTopCard");
  EXPECT_TRUE(test::findItem(topCard, "chatMapClose"));
  EXPECT_FALSE(test::findItem(topCard, "chatMapSearchField"));
  EXPECT_GE(find("chatMapSearchField")->mapToItem(topCard, QPointF(0, 0)).y(), topCard->height());

  // The search, while the field has the focus: what it found, then the other ways.
  harness->click(find("chatMapSearchField"));
  harness->typeText(QStringLiteral("Sé"));
  EXPECT_TRUE(asked.isEmpty()) << "nothing is asked while the member types";
  // The pause is measured on the test's clock, which moves only when it is advanced. That makes
  // the empty list above a firm result and not a matter of timing, and the two typed letters end
  // in a single request.
  m_clock.advance(MapPickerLogic::kSearchPause);
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatMapPlaceResult_0"); }, 5000));
  EXPECT_EQ(asked, QStringList{QStringLiteral("Sé")}) << "one ask once the typing pauses";
  EXPECT_TRUE(shown("chatMapOptionsTitle"));
  EXPECT_EQ(find("chatMapOptionsTitle")->property("text").toString(),
            "You can also use the following options");
  EXPECT_TRUE(shown("chatMapOptionMyLocation"));
  harness->waitForFrame();
  grabBoth("map_sheet_search");
  harness->click(find("chatMapPlaceResult_0"));
  // Choosing a result starts another lookup for the place's details. Saving before it is back
  // would still share the start point, so the test waits until the picker would answer with
  // `p-se`.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return picker->save().toMap().value("place_id").toString() == "p-se"; }, 5000));
  EXPECT_FALSE(shown("chatMapSearchPanel"));
  EXPECT_NEAR(picker->latitude(), 38.7098, 1e-9) << "the map shows the place";
  EXPECT_EQ(picker->addressText(), QStringLiteral("Largo da Sé, Lisboa"));
  harness->click(find("mapPickerSave"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find("chatMapSheet"); }, 5000));
  run(ann.settled());
  const QList<DocumentSnapshot> docs = storedMessages();
  ASSERT_EQ(docs.size(), 1);
  const Message shared = models::fromFirestore<Message>(docs[0]);
  EXPECT_EQ(shared.type, MessageType::location);
  // The name from the details, with its emoji, and not the description shown in the result list,
  // `Sé de Lisboa, Lisboa`.
  EXPECT_EQ(shared.content, QStringLiteral("Sé de Lisboa ⛪"));
  ASSERT_TRUE(shared.location);
  EXPECT_NEAR(shared.location->longitude, -9.1335, 1e-6);

  // Without a places service the search finds nothing, and the other ways stay.
  searchFails = true;
  // A new sheet comes with a new picker, so nothing of the first search can be left in it. Its
  // picker is fetched again below, as `second`, because the first pointer belongs to the sheet
  // that has closed.
  openPanelEntry("location");
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatMapSheet"); }, 5000));
  harness->click(find("chatMapSearchField"));
  harness->typeText(QStringLiteral("café"));
  m_clock.advance(MapPickerLogic::kSearchPause);
  auto* second =
      qobject_cast<MapPickerLogic*>(find("chatMapSheet")->property("picker").value<QObject*>());
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->placeSearchFailed(); }, 5000));
  harness->waitForFrame();
  EXPECT_FALSE(find("chatMapPlaceResult_0"));
  EXPECT_TRUE(shown("chatMapOptionMyLocation"));
  harness->click(find("chatMapClose"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !find("chatMapSheet"); }, 5000));
}

// ---- the gallery ----

TEST_F(ChatComposerTest, TheGalleryHandsEveryPickedPictureToThePreview) {
  const QString one = picture("one.png", test::pngBytes(QSize(30, 20)));
  const QString two = picture("two 写真.jpg", test::jpegBytes(QSize(20, 30)));
  const QString three = picture("three.jpg", test::jpegBytes(QSize(20, 20)));
  QStringList chosen;
  bool fails = false;
  auto& plugins = PluginRegistry::instance();
  // Only the chooser for several files is replaced; the one for a single file stays the app's. The
  // replacement reads `chosen` and `fails` when it is called, so each case sets them just before
  // it opens the gallery.
  plugins.registrar(QStringLiteral("photo_library"))
      .provide<platform::images::ImagePicker>(std::make_shared<DesktopImagePicker>(
          platform::images::chooseImageFileWithDialog, [&]() -> QCoro::Task<QStringList> {
            if (fails) throw Error(errc::kUnavailable, QStringLiteral("no chooser"));
            co_return chosen;
          }));
  ChatRoomLogic& ann = open("ann");
  show(ann);
  const struct {
    const char* name;
    QStringList picked;
    QString title;  // "" when no preview opens
  } cases[] = {
      {"cancelled", {}, {}},
      {"three", {one, two, three}, trParams("albumPhotoCount", {{"count", "3"}})},
      {"any number", QList<QString>(150, one), trParams("albumPhotoCount", {{"count", "150"}})},
  };
  // Three outcomes: nothing picked opens no preview, three pictures are counted in the title, and
  // 150 are counted in full. The last case repeats one path 150 times, so it shows both that there
  // is no upper limit and that equal paths are not merged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    chosen = c.picked;
    openPanelEntry("gallery");
    EXPECT_EQ(ann.composer().menuIndex(), 0);
    if (c.title.isEmpty()) {
      // There is no event to wait for when nothing should happen, so the preview gets a fixed time
      // in which it could have appeared.
      QTest::qWait(200);
      EXPECT_FALSE(find("imageSendPreview"));
      continue;
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("imageSendPreview"); }, 3000));
    harness->waitForFrame();
    EXPECT_EQ(find("previewTitle")->property("text").toString(), c.title);
    if (QString::fromLatin1(c.name) == "three") grabBoth("gallery_preview_three");
    OverlayService::instance().dismissTop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !find("imageSendPreview"); }, 3000));
  }
  fails = true;
  openPanelEntry("gallery");
  // A chooser that fails is answered with the general error text. Its own message, `no chooser`,
  // is not shown to the member.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !test::toastTexts().isEmpty(); }, 3000));
  EXPECT_EQ(test::toastTexts(), QStringList{tr("unknownError")});
  run(ann.settled());
  EXPECT_TRUE(storedMessages().isEmpty()) << "nothing picked is sent unasked";
}

// The app's own chooser: Escape opens nothing; a chosen file reaches the preview.
TEST_F(ChatComposerTest, TheGalleryGoesThroughTheAppsFileChooser) {
  const QString photo = picture("café 照片.jpg", test::jpegBytes(QSize(40, 30)));
  PluginRegistry::instance()
      .registrar(QStringLiteral("photo_library"))
      .provide<platform::images::ImagePicker>(
          std::make_shared<DesktopImagePicker>(platform::images::chooseImageFileWithDialog,
                                               platform::images::chooseImageFilesWithDialog));
  ChatRoomLogic& ann = open("ann");
  show(ann);
  // Set up before the click, so that it is ready when the dialog opens. The same driver serves
  // both openings, and the first dialog has to be closed before the second is waited for.
  test::FileDialogDriver chooser;
  openPanelEntry("gallery");
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.cancel());
  ASSERT_TRUE(chooser.waitForClosed());
  QTest::qWait(200);
  EXPECT_FALSE(find("imageSendPreview"));
  EXPECT_TRUE(test::toastTexts().isEmpty());

  openPanelEntry("gallery");
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.choose(photo));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown("imageSendPreview"); }, 5000));
  harness->waitForFrame();
  // A single picture has the plain send title; the title with a count belongs to albums.
  EXPECT_EQ(find("previewTitle")->property("text").toString(), tr("send"));
  harness->click(find("previewSend"));
  ASSERT_TRUE(waitFor([&] {
    return ann.timeline().messageList().size() == 1 &&
           ann.timeline().messageList().at(0).message.status == MessageStatus::sent;
  }));
}

// ---- how far a picture's upload has come ----

TEST_F(ChatComposerTest, ASendingPictureRowShowsHowFarItsUploadHasCome) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  // Noise hardly compresses, so these PNG files keep a real size and their uploads have something
  // to report.
  const QStringList files{picture("a.png", test::encoded(test::noise(QSize(300, 200), 1), "PNG")),
                          picture("b.png", test::encoded(test::noise(QSize(200, 300), 2), "PNG"))};
  QList<double> seen;
  bool barShown = false;
  // The bar exists only while the upload runs and is gone once `sendImagesNow` returns, so its
  // visibility has to be noted from inside the signal. An empty map is the signal that the row is
  // done, and is left out so that the last value noted is a real share.
  QObject::connect(&ann.images(), &ChatRoomImages::uploadProgressChanged, [&] {
    const QVariantMap progress = ann.images().uploadProgress();
    if (progress.isEmpty()) return;
    seen.append(progress.first().toDouble());
    if (QQuickItem* bar = find("imageUploadProgress")) barShown = barShown || bar->isVisible();
  });
  // Two pictures with a caption go out as one album: its row tells of both uploads together.
  run(ann.images().sendImagesNow(files, QStringLiteral("two")));
  ASSERT_FALSE(seen.isEmpty());
  // For two pictures the album passes through 0, then 0.5 when the first is stored, then 1. The
  // values must not fall back, as they would if each picture counted from 0 for itself.
  EXPECT_EQ(seen.first(), 0.0);
  EXPECT_EQ(seen.last(), 1.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(seen.contains(0.5)) << "the first picture stored is half the album";
  EXPECT_TRUE(barShown);
  EXPECT_TRUE(ann.images().uploadProgress().isEmpty()) << "a sent row has no bar";
  harness->waitForFrame();
  EXPECT_FALSE(shown("imageUploadProgress"));
}

// ---- sharing an activity ----

TEST_F(ChatComposerTest, TheInvitationSheetShowsFullEmptyAndFailedLists) {
  // The name holds `%1` on purpose: that is a placeholder to QString's `arg`, so a title that put
  // the name in first and the counts afterwards would replace it. The creation time lies 60
  // seconds ahead of the clock, which puts this activity before the fixture's in the list.
  models::Activity odd{.uid = uid("ann"),
                       .name = QStringLiteral("50%1 off 🎉"),
                       .createdAt = DateTime::fromMicros(clock().nowMicros() + 60'000'000, true),
                       .age = 30,
                       .gender = models::Gender::female};
  odd.state = models::ActivityState::scheduled;
  // Two participants with a limit of two give `(2/2)` in the title and the state `full`.
  odd.participants = {uid("ann"), uid("bob")};
  odd.maxParticipants = 2;
  run(store.doc("activities/odd").set(models::toFirestore(odd)));
  ChatRoomLogic& ann = open("ann", directRoom());
  show(ann);
  openPanelEntry("invitation");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.composer().invitationsStatus() == "ready"; }, 5000));
  const QVariantMap first = ann.composer().invitationRows().value(0).toMap();
  EXPECT_EQ(first.value("title").toString(), QStringLiteral("50%1 off 🎉(2/2)"));
  EXPECT_EQ(first.value("state").toString(), "full");
  harness->waitForFrame();
  grabBoth("invitation_sheet_full");

  // The member's activities go away while the sheet is open: the list says there are none.
  run(store.doc("activities/odd").remove());
  // `odd` and the fixture's `act` are the activities in the list; both have to go before it can be
  // empty.
  run(store.doc("activities/act").remove());
  ASSERT_TRUE(QTest::qWaitFor([&] { return ann.composer().invitationRows().isEmpty(); }, 5000));
  harness->waitForFrame();
  EXPECT_TRUE(shown("invitationsEmpty"));
  OverlayService::instance().dismissTop();
  run(ann.settled());
  // `directRoom()` stores the room once more and is used here only to name the room to close.
  close(directRoom());
}

// A store that refuses the member's activity lists.
class RefusingLists : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  // Only listening to activities is refused; every other query is passed on, so the room itself
  // opens and works as usual.
  Subscription listenQuery(QueryShape query, QueryCallback onData, ErrorCallback onError) override {
    if (query.collectionPath == QStringLiteral("activities")) {
      // The error is posted to the event loop, not reported from inside this call, so the caller
      // has its subscription in hand before the callback runs. The callback is captured by value
      // because the parameter is gone by then. The subscription returned is empty, as nothing was
      // started that could be cancelled.
      QMetaObject::invokeMethod(
          qApp,
          [onError] {
            onError(Error(errc::kPermissionDenied, QStringLiteral("lists are refused")));
          },
          Qt::QueuedConnection);
      return {};
    }
    return ForwardingStoreBackend::listenQuery(std::move(query), std::move(onData),
                                               std::move(onError));
  }
};

TEST_F(ChatComposerTest, AFailedListShowsTheErrorCardAndAFailedShareItsText) {
  const models::Room direct = directRoom();
  // Ann's controller gets a store of its own around her backend. The test's `store` is not wrapped
  // and can still write and read everything.
  ChatRoomLogic& ann =
      open("ann", direct,
           std::make_shared<DocumentStore>(std::make_shared<RefusingLists>(backendOf("ann"))));
  show(ann);
  openPanelEntry("invitation");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return ann.composer().invitationsStatus().contains("lists are refused"); }, 5000));
  harness->waitForFrame();
  EXPECT_TRUE(find("errorReportCard")) << "the sheet shows the error card";
  grabBoth("invitation_sheet_failed");
  OverlayService::instance().dismissTop();

  // Bob's room is no room of Ann's: the share is refused and its own text is shown.
  ChatRoomLogic& outsider = open("ann", roomNamed("bobs"));
  // The participants are changed only after Ann's controller has opened the room, so the refusal
  // meets the share and not the opening.
  run(store.doc("rooms/bobs").update({{"participants", Value::array({uid("bob")})}}));
  run(outsider.composer().sendInvitationNow(QStringLiteral("act")));
  const QStringList toasts = test::toastTexts();
  ASSERT_FALSE(toasts.isEmpty());
  EXPECT_TRUE(toasts.last().contains("permission", Qt::CaseInsensitive))
      << toasts.join(" | ").toStdString();
  EXPECT_TRUE(storedMessages("bobs").isEmpty());
  close(roomNamed("bobs"));
  run(ann.settled());
  // The controller is registered under its room's id. It is taken out after its work has settled,
  // so that no later test finds it there.
  ServiceRegistry::instance().remove<ChatRoomLogic>(QStringLiteral("d"));
}

// A connection that loses the server once a message is stored: the room's own document is never
// updated.
class RoomUpdateFails : public test::ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  // Looks through the whole batch before passing any of it on, so a batch that touches the room is
  // refused as a whole and leaves nothing half written. The path has to match exactly: a message
  // under `rooms/r/messages/` still goes through.
  QCoro::Task<> commit(QList<Write> writes) override {
    for (const Write& write : writes) {
      if (write.path == QStringLiteral("rooms/r"))
        throw Error(errc::kUnavailable, QStringLiteral("The server did not answer"));
    }
    auto committing = ForwardingStoreBackend::commit(std::move(writes));
    co_await std::move(committing);
  }
};

// The shared activity is stored before the room is pointed at it: when that second write fails,
// the message stays (and shows), the room keeps its former last message, and the failure's own
// text is shown.
TEST_F(ChatComposerTest, ASharedActivityStaysWhenTheRoomsUpdateFails) {
  // A known value to compare with. Without it, a field that was never set could not be told from
  // one that was kept.
  run(store.doc("rooms/r").update({{"last_message_id", "before"}}));
  ChatRoomLogic& ann =
      open("ann", room,
           std::make_shared<DocumentStore>(std::make_shared<RoomUpdateFails>(backendOf("ann"))));
  show(ann);
  run(ann.composer().sendInvitationNow(QStringLiteral("act")));
  const QList<DocumentSnapshot> docs = storedMessages();
  ASSERT_EQ(docs.size(), 1);
  EXPECT_EQ(models::fromFirestore<Message>(docs[0]).type, MessageType::activity);
  EXPECT_EQ(models::fromFirestore<Message>(docs[0]).content, QStringLiteral("act"));
  EXPECT_EQ(run(store.doc("rooms/r").get()).data().value("last_message_id").toString(), "before");
  ASSERT_EQ(test::toastTexts().size(), 1);
  EXPECT_TRUE(test::toastTexts().first().contains("The server did not answer"))
      << test::toastTexts().first().toStdString();
  // The card is looked up by the stored document's id, which ties what the room shows to the very
  // message found in the store.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* invite = test::findItem(find("shareCard_" + docs[0].id()), "activityInvite");
    return invite && invite->isVisible();
  })) << "the stored message shows in the room";
  run(ann.settled());
  close(room);
}

// ---- emojis ----

TEST(EmojiCatalog, ReadsCategoriesNamesAndSkinTonesFromTheUnicodeList) {
  // A small sample in the format of Unicode's emoji test list: group headings, then code points, a
  // status, and a comment with the emoji, its version and its name. It has one line for each case
  // that is treated differently: a form that is not fully qualified, one tone, two tones at once,
  // a bare tone and a flag made of two code points.
  const EmojiCatalog catalog = EmojiCatalog::parse(QStringLiteral(R"(# group: Smileys & Emotion
# subgroup: face-smiling
1F600                                                  ; fully-qualified     # 😀 E1.0 grinning face
263A FE0F                                              ; fully-qualified     # ☺️ E0.6 smiling face
263A                                                   ; unqualified         # ☺ E0.6 smiling face
# group: People & Body
1F44B                                                  ; fully-qualified     # 👋 E0.6 waving hand
1F44B 1F3FB                                            ; fully-qualified     # 👋🏻 E1.0 waving hand: light skin tone
1F44B 1F3FF                                            ; fully-qualified     # 👋🏿 E1.0 waving hand: dark skin tone
1F9D1 200D 1F91D 200D 1F9D1                            ; fully-qualified     # 🧑‍🤝‍🧑 E12.0 people holding hands
1F9D1 1F3FB 200D 1F91D 200D 1F9D1 1F3FF                ; fully-qualified     # 🧑🏻‍🤝‍🧑🏿 E12.1 people holding hands: light skin tone, dark skin tone
# group: Component
1F3FB                                                  ; fully-qualified     # 🏻 E1.0 light skin tone
# group: Flags
1F1EF 1F1F5                                            ; fully-qualified     # 🇯🇵 E0.6 flag: Japan
)"));
  ASSERT_EQ(catalog.category(EmojiCatalog::Smileys).size(), 2) << "the unqualified form is left";
  EXPECT_EQ(catalog.category(EmojiCatalog::Smileys).at(1).text, QStringLiteral("☺️"));
  ASSERT_EQ(catalog.category(EmojiCatalog::People).size(), 2) << "tones are no emojis of their own";
  EXPECT_EQ(catalog.tonesOf(QStringLiteral("👋")), (QStringList{"👋🏻", "👋🏿"}));
  // An emoji that already has a tone gives the same list as the plain one, so the tones can be
  // offered from either.
  EXPECT_EQ(catalog.tonesOf(QStringLiteral("👋🏿")), (QStringList{"👋🏻", "👋🏿"}));
  EXPECT_TRUE(catalog.tonesOf(QStringLiteral("🧑‍🤝‍🧑")).isEmpty())
      << "two people, two tones";
  // The five are the two smileys, the waving hand, the people holding hands and the flag. The
  // toned forms are reached through `tonesOf` and are not counted.
  EXPECT_EQ(catalog.size(), 5) << "the bare tone of the Component group is none to pick";
  EXPECT_EQ(catalog.category(EmojiCatalog::Flags).at(0).name, QStringLiteral("flag: japan"));
  const struct {
    const char* query;
    QStringList found;
  } searches[] = {
      {"WAV", {"👋"}}, {"face smil", {"☺️"}}, {"japan", {"🇯🇵"}}, {"  ", {}}, {"tone", {}},
  };
  // Case does not matter, and each word of the query has to match, in any order: `face smil` finds
  // `smiling face` but not `grinning face`. A query of blanks finds nothing instead of everything,
  // and `tone` finds nothing because toned forms are no entries of their own.
  for (const auto& c : searches) {
    QStringList found;
    for (const auto& emoji : catalog.search(QString::fromUtf8(c.query), 10))
      found.append(emoji.text);
    EXPECT_EQ(found, c.found) << c.query;
  }
  EXPECT_GT(EmojiCatalog::shipped()->category(EmojiCatalog::Smileys).size(), 100)
      << "the app's own list is there";
}

TEST_F(ChatComposerTest, TheEmojiPanelPutsEmojisAtTheCursorAndKeepsTheRecents) {
  QStringList full;
  // Different single characters from U+2600 on, as many as the recents can hold. The grinning face
  // used below lies outside that range, so it counts as new to this list.
  for (int i = 0; i < EmojiPickerLogic::kRecentsLimit; ++i) full.append(QString(QChar(0x2600 + i)));
  ChatRoomLogic& ann = open("ann");
  show(ann);
  harness->click(find("composerField"));
  harness->typeText(QStringLiteral("ab"));
  // Between the two letters, so that an emoji added at the end of the text would give itself away.
  find("composerField")->setProperty("cursorPosition", 1);
  harness->click(find("emojiToggle"));
  // The slot grows while it opens, so the wait is for at least 300, and the exact height is
  // checked afterwards.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return find("emoji_0") && find("emojiPanelSlot")->height() >= 300; }, 5000));
  EXPECT_EQ(find("emojiPanelSlot")->height(), 300) << "no keyboard on a desktop: 300 high";
  auto* picker =
      qobject_cast<EmojiPickerLogic*>(find("emojiPanel")->property("controller").value<QObject*>());
  ASSERT_TRUE(picker);
  EXPECT_EQ(picker->currentTab(), EmojiPickerLogic::kFirstTab) << "the smileys first";
  harness->click(find("emojiTab_recents"));
  harness->waitForFrame();
  EXPECT_TRUE(shown("emojiNoRecents"));
  grabBoth("emoji_panel_no_recents");
  harness->click(find("emojiTab_smileys"));
  harness->waitForFrame();
  // Every emoji stays in its cell, also one the font draws as several glyphs (a face in clouds).
  for (int i = 0; QQuickItem* cell = find(QStringLiteral("emoji_%1").arg(i)); ++i) {
    // The loop walks the cells by index and ends at the first one that does not exist, so it
    // covers the cells that are created at this moment.
    QQuickItem* glyph = test::findItem(cell, QStringLiteral("emojiGlyph"));
    ASSERT_TRUE(glyph);
    EXPECT_LE(glyph->property("contentWidth").toReal(), cell->width())
        << glyph->property("text").toString().toStdString();
  }
  harness->click(find("emoji_0"));
  EXPECT_EQ(ann.composer().text(), QStringLiteral("a😀b"));
  EXPECT_EQ(prefs->getStringList(EmojiPickerLogic::kRecentsKey), QStringList{"😀"});

  // A skin tone, offered by a right click on an emoji that has them (found by a search).
  harness->click(find("emojiSearchButton"));
  harness->typeText(QStringLiteral("waving hand"));
  harness->waitForFrame();
  ASSERT_TRUE(picker->searching());
  // Printed with the composer's text because that is where the keys would have gone if the search
  // field had not taken the focus.
  ASSERT_EQ(picker->query(), QStringLiteral("waving hand")) << ann.composer().text().toStdString();
  ASSERT_TRUE(find("emoji_0"));
  QQuickItem* wave = find("emoji_0");
  QTest::mouseClick(&harness->window(), Qt::RightButton, Qt::NoModifier,
                    wave->mapToScene(QPointF(wave->width() / 2, wave->height() / 2)).toPoint());
  // The tones show in the window's popup layer.
  const auto tone = [&] {
    // Searched from the window's root item, since a popup does not lie under the room's own items.
    return test::findItem(harness->window().contentItem(), QStringLiteral("emojiTone_5"));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return tone() && tone()->isVisible(); }, 2000));
  harness->waitForFrame();
  grabBoth("emoji_panel_tones");
  harness->click(tone());
  // The hand lands behind the first emoji: the cursor moved on past what was inserted and kept its
  // place while the search field had the focus. None of the searched words got into the text.
  EXPECT_EQ(ann.composer().text(), QStringLiteral("a😀👋🏿b"));
  EXPECT_EQ(picker->recents(), (QStringList{"👋🏿", "😀"})) << "newest first";
  harness->click(find("emojiSearchBack"));
  EXPECT_FALSE(picker->searching());

  // Full recents take no one new; one of them picked again comes first.
  prefs->setStringList(EmojiPickerLogic::kRecentsKey, full);
  // A new picker reads its recents from the preferences in `load()`, so the full list has to be
  // written before this. The picker on the screen keeps the list it already has.
  EmojiPickerLogic fresh;
  run(fresh.load());
  fresh.pick(QStringLiteral("😀"));
  EXPECT_EQ(fresh.recents(), full);
  // Picking the last one again moves it to the front and takes it from its old place, which is why
  // the size stays at the limit. No other emoji has to be dropped.
  fresh.pick(full.last());
  EXPECT_EQ(fresh.recents().first(), full.last());
  EXPECT_EQ(fresh.recents().size(), EmojiPickerLogic::kRecentsLimit);
}

// The panel is as high as the tallest of the last keyboards, within 300 (240 and under) to 340.
TEST_F(ChatComposerTest, TheEmojiPanelFollowsTheTallestRecentKeyboard) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  QList<double> risenThenGone{400};
  // A keyboard of 400 followed by as many zeros as the composer remembers: the last zero pushes
  // the 400 out, along with any height from an earlier case.
  for (qsizetype i = 0; i < ChatRoomComposer::kKeyboardInsetsKept; ++i) risenThenGone.append(0);
  const struct {
    const char* name;
    QList<double> insets;
    double keyboard;
    double panel;
  } cases[] = {
      {"no keyboard", {}, 0, 300},
      {"down again", {260, 0}, 260, 260},
      {"low", {200}, 260, 260},
      {"tall", {500}, 500, 340},
      {"forgotten after a hundred more", risenThenGone, 0, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The composer is the same for all the cases, so the heights add up and their order matters.
    // After 260 and 0, a new 200 leaves the tallest at 260. Then 500 takes over as keyboard
    // height, but the panel stops at 340. The last case drives everything out, and the height is 0
    // again.
    for (const double inset : c.insets) ann.composer().didChangeMetrics(inset);
    EXPECT_EQ(ann.composer().keyboardHeight(), c.keyboard);
    ann.composer().toggleMenu(2);
    ASSERT_TRUE(panelOpen("emojiPanelSlot"));
    EXPECT_EQ(find("emojiPanelSlot")->height(), c.panel);
    // Closed completely before the next case, so that each height is measured on a panel opened
    // afresh.
    ann.composer().toggleMenu(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown("emojiPanelSlot"); }, 3000));
  }
}

TEST_F(ChatComposerTest, PanelsOpenAndCloseAsRevealsOfTheirOwnLength) {
  ChatRoomLogic& ann = open("ann");
  show(ann);
  // From here on animations move only by the steps given to `advance`, so a height part of the way
  // through can be checked without depending on the machine's speed.
  test::AnimationClock animations;
  using std::chrono::milliseconds;
  const struct {
    const char* slot;
    int index;
    int ms;
  } panels[] = {{"attachmentPanelSlot", 1, 120}, {"emojiPanelSlot", 2, 500}};
  for (const auto& p : panels) {
    SCOPED_TRACE(p.slot);
    QQuickItem* slot = find(p.slot);
    ann.composer().toggleMenu(p.index);
    // A twelfth of the duration in whole milliseconds: 10 of 120 for the attachments, 41 of 500
    // for the emojis. The content already has its full height by then and the slot alone grows
    // over it, so `full` can be read before the end.
    animations.advance(milliseconds(p.ms / 12));
    const qreal full = slot->childItems().first()->height();
    ASSERT_GT(full, 0);
    EXPECT_GT(slot->height(), 0);
    EXPECT_LT(slot->height(), full * 0.2) << "on its way from closed";
    // The 32 ms are two steps of 16 beyond the duration, so that the last frame is surely drawn.
    // Closing gets the same time.
    animations.advance(milliseconds(p.ms + 32));
    EXPECT_EQ(slot->height(), full);
    ann.composer().toggleMenu(p.index);
    animations.advance(milliseconds(p.ms + 32));
    EXPECT_EQ(slot->height(), 0);
    EXPECT_FALSE(slot->isVisible());
  }
  // The desktop's reduce-motion setting: the panel is there at once.
  systemAppearance().setReducedMotion(true);
  ann.composer().toggleMenu(2);
  // A single step of 16 ms, far less than the 500 the panel takes otherwise. The height is 300
  // because no keyboard has been reported.
  animations.advance(milliseconds(16));
  EXPECT_EQ(find("emojiPanelSlot")->height(), 300);
  // The setting is not the room's own, so it is put back for the tests that follow.
  systemAppearance().setReducedMotion(false);
}

}  // namespace
}  // namespace mrv
