#include <gtest/gtest.h>

#include <QFont>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>

#include "app/pages/chat_room/chat_room_composer.h"
#include "app/pages/chat_room/chat_send_motion.h"
#include "app/theme/text_style.h"
#include "chat_room_fixture.h"
#include "support/animation_clock.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using std::chrono::milliseconds;

TEST(ChatSendMotion, EstimatedBubblesStayWithinTheirBounds) {
  const QFont font(QStringLiteral("Poppins"), 14);
  const QString longText = QStringLiteral("a long line of words ").repeated(80);
  const struct {
    const char* name;
    QString text;
    double screen;
    double minWidth, maxWidth, minHeight, maxHeight;
  } cases[] = {
      {"one word", QStringLiteral("hi"), 400, 48, 300, 36, 60},
      {"a long text", longText, 400, 260, 300, 36, 320},
      {"a narrow screen", QStringLiteral("hello there"), 40, 30, 30, 36, 320},
      {"mixed scripts", QStringLiteral("مرحبا 你好 🌍"), 400, 48, 300, 36, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QSizeF size = ChatSendMotion::estimateBubbleSize(c.text, c.screen, font);
    EXPECT_GE(size.width(), c.minWidth);
    EXPECT_LE(size.width(), c.maxWidth);
    EXPECT_GE(size.height(), c.minHeight);
    EXPECT_LE(size.height(), c.maxHeight);
  }
  // Twelve lines at most: a text of forty lines is no higher than one of twelve.
  const QString lines = QStringLiteral("line\n");
  EXPECT_EQ(ChatSendMotion::estimateBubbleSize(lines.repeated(40), 400, font),
            ChatSendMotion::estimateBubbleSize(lines.repeated(12), 400, font));
  EXPECT_GT(ChatSendMotion::estimateBubbleSize(lines.repeated(12), 400, font).height(),
            ChatSendMotion::estimateBubbleSize(lines.repeated(2), 400, font).height());
}

// Where a row's bubble stands at the ends and the turning points of its entrance and exit: from
// and to its own side, anchored at its own corner (entrance) or edge (exit).
TEST(ChatSendMotion, BubblesEnterAndLeaveFromTheirOwnSide) {
  const struct {
    const char* name;
    QVariantMap motion;
    double opacity, dx, dy, scale, originX, originY;
  } cases[] = {
      {"own, closed", ChatSendMotion::bubbleEntrance(0, false), 0, 0.03, 0.08, 0.96, 1, 1},
      {"received, closed", ChatSendMotion::bubbleEntrance(0, true), 0, -0.03, 0.06, 0.96, 0, 1},
      {"received, open", ChatSendMotion::bubbleEntrance(1, true), 1, 0, 0, 1, 0, 1},
      {"own, leaving", ChatSendMotion::bubbleExit(1, false), 1, 0, 0, 1, 1, 0.5},
      {"own, gone", ChatSendMotion::bubbleExit(0, false), 0, 0.05, 0, 0.9, 1, 0.5},
      {"received, gone", ChatSendMotion::bubbleExit(0, true), 0, -0.05, 0, 0.9, 0, 0.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(c.motion.value("opacity").toDouble(), c.opacity, 1e-6);
    EXPECT_NEAR(c.motion.value("dx").toDouble(), c.dx, 1e-6);
    EXPECT_NEAR(c.motion.value("dy").toDouble(), c.dy, 1e-6);
    EXPECT_NEAR(c.motion.value("scale").toDouble(), c.scale, 1e-6);
    EXPECT_EQ(c.motion.value("originX").toDouble(), c.originX);
    EXPECT_EQ(c.motion.value("originY").toDouble(), c.originY);
  }
  // Fully seen from 55 % of the opening on; opaque until the exit's last 65 %, its height going
  // with it.
  EXPECT_EQ(ChatSendMotion::bubbleEntrance(0.55, false).value("opacity").toDouble(), 1);
  EXPECT_LT(ChatSendMotion::bubbleEntrance(0.4, false).value("opacity").toDouble(), 1);
  EXPECT_EQ(ChatSendMotion::bubbleExit(0.65, true).value("opacity").toDouble(), 1);
  EXPECT_LT(ChatSendMotion::bubbleExit(0.5, true).value("opacity").toDouble(), 1);
  EXPECT_NEAR(ChatSendMotion::bubbleExit(0.5, true).value("height").toDouble(),
              ChatSendMotion::fastOutSlowIn(0.5), 1e-9);
}

// The overlay alone, over a stand-in bubble that the test places, sizes or leaves out.
class SendFlightOverlayTest : public test::LookAndFeelTest {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Item {
    id: root
    property bool built: true
    property int landed: 0
    Rectangle { id: target; objectName: "bubble"; x: 200; y: 300; width: 150; height: 44; color: "grey" }
    ChatSendFlightOverlay {
        objectName: "overlay"
        anchors.fill: parent
        flight: ({messageId: "m1", text: "hello", fromRect: Qt.rect(20, 520, 360, 48), serial: 1})
        findTarget: id => root.built && id === "m1" ? target : null
        onDone: root.landed += 1
    }
}
)")) << harness->errors().toStdString();
  }
  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }
  QQuickItem* find(const char* name) { return harness->find(QString::fromLatin1(name)); }
  QPointF shuttleAt() {
    QQuickItem* shuttle = find("sendFlightBubble");
    return shuttle->mapToScene(QPointF(0, 0));
  }
  int landed() { return harness->root()->property("landed").toInt(); }

  test::AnimationClock frames;
  std::unique_ptr<test::QmlHarness> harness = std::make_unique<test::QmlHarness>(QSize(400, 600));
};

// Where the flight lands: on a bubble that is laid out, at its place and size; on the estimate,
// 8 above the pill and flush with its right edge, when the bubble is a card wider than 82 % of the
// screen or is still not built after seven frames (seven looks in all).
TEST_F(SendFlightOverlayTest, LandsOnTheBubbleOrOnTheEstimateAboveThePill) {
  const QSizeF estimate = ChatSendMotion::estimateBubbleSize("hello", 400);
  const struct {
    const char* name;
    bool built;
    double bubbleWidth;
    int framesBeforeStart;
    QRectF landing;
  } cases[] = {
      {"laid out", true, 150, 1, QRectF(200, 300, 150, 44)},
      {"a wide card", true, 340, 7,
       QRectF(QPointF(380 - estimate.width(), 520 - 8 - estimate.height()), estimate)},
      {"never built", false, 150, 7,
       QRectF(QPointF(380 - estimate.width(), 520 - 8 - estimate.height()), estimate)},
  };
  int serial = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness->root()->setProperty("built", c.built);
    find("bubble")->setWidth(c.bubbleWidth);
    QQuickItem* overlay = find("overlay");
    overlay->setProperty("flight", QVariantMap{{"messageId", "m1"},
                                               {"text", "hello"},
                                               {"fromRect", QRectF(20, 520, 360, 48)},
                                               {"serial", ++serial}});
    const int before = landed();
    for (int frame = 1; frame < c.framesBeforeStart; ++frame) {
      frames.advance(milliseconds(16));
      ASSERT_FALSE(overlay->property("started").toBool()) << "frame " << frame;
    }
    frames.advance(milliseconds(16));
    ASSERT_TRUE(overlay->property("started").toBool());
    QQuickItem* shuttle = find("sendFlightBubble");
    EXPECT_EQ(QSizeF(shuttle->width(), shuttle->height()), c.landing.size());
    // It takes off with its bottom-right corner on the pill's.
    EXPECT_EQ(shuttleAt() + QPointF(shuttle->width(), shuttle->height()), QPointF(380, 568));
    frames.advance(milliseconds(110));
    EXPECT_EQ(landed(), before) << "still flying";
    EXPECT_GT(shuttleAt().y(), c.landing.y());
    frames.advance(milliseconds(120));
    EXPECT_EQ(shuttleAt(), c.landing.topLeft());
    EXPECT_EQ(landed(), before + 1);
  }
}

// The bubble moves while the text flies (the list scrolls, another message pushes the row up):
// the flight lands where the bubble is by then.
TEST_F(SendFlightOverlayTest, FollowsABubbleThatMovesDuringTheFlight) {
  frames.advance(milliseconds(16));
  QQuickItem* overlay = find("overlay");
  ASSERT_TRUE(overlay->property("started").toBool());
  frames.advance(milliseconds(100));
  find("bubble")->setY(240);
  frames.advance(milliseconds(130));
  EXPECT_EQ(shuttleAt(), QPointF(200, 240));
  EXPECT_EQ(landed(), 1);
}

class ChatSendFlightTest : public test::ChatRoomTest {
 protected:
  void TearDown() override {
    harness.reset();
    ChatRoomTest::TearDown();
  }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  // One displayed frame on the animation clock.
  void frame() {
    harness->waitForFrame();
    frames.advance(milliseconds(16));
  }
  QString flyingId(ChatRoomLogic& logic) {
    return logic.composer().sendFlight().value("messageId").toString();
  }
  QQuickItem* rowOf(const QString& id) { return find("messageRow_" + id); }

  test::AnimationClock frames;
  std::unique_ptr<test::QmlHarness> harness;
};

// A text sent at the newest end flies from the pill to its bubble; its row stays unseen until the
// text lands, also when the row takes its stored id on the way.
TEST_F(ChatSendFlightTest, ASentTextFliesFromThePillToItsRow) {
  for (int i = 0; i < 3; ++i)
    put(QStringLiteral("m%1").arg(i), i % 2 ? "bob" : "ann", "earlier", 5 - i);
  ChatRoomLogic& ann = open("ann");
  harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded() && rowOf("m2"); }));
  frame();
  const QString text = QStringLiteral("See you at 7 🌍 你好 مرحبا");
  ann.composer().setText(text);
  frame();
  QQuickItem* pill = find("composerPill");
  ASSERT_TRUE(pill);
  const QRectF pillRect(pill->mapToScene(QPointF(0, 0)), pill->size());
  // The store's copy may come back while the tap is still being handled (the flight then names
  // the stored id at once): the flight's first id is the one it started with.
  QStringList flightIds;
  const auto noting = QObject::connect(&ann.composer(), &ChatRoomComposer::sendFlightChanged,
                                       [&] { flightIds << flyingId(ann); });
  harness->click(find("sendButton"));
  QObject::disconnect(noting);
  ASSERT_FALSE(flightIds.isEmpty()) << "a flight right after the tap";
  const QString localId = flightIds.first();
  ASSERT_TRUE(localId.startsWith("local_"));
  EXPECT_EQ(ann.composer().sendFlight().value("text").toString(), text);
  EXPECT_EQ(ann.composer().sendFlight().value("fromRect").toRectF(), pillRect);

  QQuickItem* overlay = nullptr;
  for (int i = 0; i < 8 && !(overlay && overlay->property("started").toBool()); ++i) {
    frame();
    overlay = find("sendFlightOverlay");
  }
  ASSERT_TRUE(overlay && overlay->property("started").toBool());
  // The stored id arrives on the way: the flight keeps its row.
  ASSERT_TRUE(waitFor([&] { return !flyingId(ann).startsWith("local_"); }));
  const QString storedId = flyingId(ann);
  EXPECT_EQ(ids(ann).first(), storedId);
  QQuickItem* row = rowOf(storedId);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->opacity(), 0);
  EXPECT_EQ(row->height(), row->implicitHeight()) << "no entrance: the row is in place at once";
  QQuickItem* bubble = find("bubble_" + storedId);
  ASSERT_TRUE(bubble);
  frames.advance(milliseconds(64));
  frame();  // drawn: laid out as the member sees it
  EXPECT_EQ(overlay->property("targetSize").toSizeF(), bubble->size());
  EXPECT_EQ(overlay->property("targetPosition").toPointF(), bubble->mapToScene(QPointF(0, 0)));
  QQuickItem* shuttle = find("sendFlightBubble");
  ASSERT_TRUE(shuttle && shuttle->isVisible());
  const QPointF mid = shuttle->mapToScene(QPointF(0, 0));
  EXPECT_LT(mid.y(), pillRect.bottom() - shuttle->height());
  EXPECT_GT(mid.y(), bubble->mapToScene(QPointF(0, 0)).y());
  grabLightAndDark(*harness, "chat_room", "send_flight");
  frames.advance(milliseconds(200));
  EXPECT_TRUE(ann.composer().sendFlight().isEmpty());
  frame();
  EXPECT_EQ(find("sendFlightLayer")->property("item").value<QObject*>(), nullptr);
  EXPECT_EQ(rowOf(storedId)->opacity(), 1);
  run(ann.settled());
}

// Nothing flies when the desktop asks for less motion, nor when the member reads far back in the
// room: the row comes in as any other.
TEST_F(ChatSendFlightTest, NothingFliesWithLessMotionOrFarFromTheNewestEnd) {
  for (int i = 0; i < 30; ++i)
    put(QStringLiteral("m%1").arg(i, 2, 10, QChar('0')), "bob",
        QStringLiteral("line\n").repeated(4), 60 - i);
  ChatRoomLogic& ann = open("ann");
  harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded() && rowOf("m29"); }));
  frame();
  QQuickItem* list = find("messageList");
  EXPECT_TRUE(list->property("nearNewest").toBool()) << "the room opens at its newest end";
  QSignalSpy flights(&ann.composer(), &ChatRoomComposer::sendFlightChanged);
  systemAppearance().setReducedMotion(true);
  ann.composer().setText("less motion");
  frame();
  harness->click(find("sendButton"));
  EXPECT_EQ(flights.count(), 0);
  systemAppearance().setReducedMotion(false);
  run(ann.settled());

  QMetaObject::invokeMethod(list, "positionViewAtEnd");
  frame();
  EXPECT_FALSE(list->property("nearNewest").toBool());
  ann.composer().setText("far back");
  frame();
  harness->click(find("sendButton"));
  EXPECT_EQ(flights.count(), 0);
  run(ann.settled());
}

// A send the store refuses lands nothing: the failed bubble shows at once with its retry.
TEST_F(ChatSendFlightTest, AFailedSendEndsItsFlight) {
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  run(store.doc("rooms/r").update({{"participants", Value::array({uid("bob")})}}));
  ann.composer().setText("are you there?");
  ann.composer().send(QRectF(12, 800, 300, 40), true);
  EXPECT_TRUE(flyingId(ann).startsWith("local_"));
  run(ann.settled());
  EXPECT_TRUE(ann.composer().sendFlight().isEmpty());
  EXPECT_EQ(role(ann, 0, "status").toString(), "failed");
}

// A reaction grows in over 220 ms from 82 % of its size, 12 px below its place and transparent;
// the curve overshoots, so it is briefly larger than itself before it settles where it belongs.
class ReactionPopTest : public test::LookAndFeelTest {};

TEST_F(ReactionPopTest, AReactionPopsInRisingAndOvershootingItsSize) {
  test::AnimationClock frames;
  test::QmlHarness harness(QSize(200, 200));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Item { ReactionPop { objectName: "pop"; y: 100; Rectangle { objectName: "chip"; width: 40; height: 24 } } }
)")) << harness.errors().toStdString();
  QQuickItem* chip = harness.find("chip");
  ASSERT_TRUE(chip);
  const auto width = [&] {
    return chip->mapToScene(QPointF(40, 0)).x() - chip->mapToScene(QPointF(0, 0)).x();
  };
  const auto bottom = [&] { return chip->mapToScene(QPointF(0, 24)).y(); };
  frames.advance(milliseconds(16));
  EXPECT_LT(width(), 40 * 0.9);
  EXPECT_GT(width(), 40 * 0.82 - 0.01);
  EXPECT_GT(bottom(), 124 + 6);
  EXPECT_LT(chip->parentItem()->opacity(), 0.5);
  double widest = 0;
  for (int ms = 16; ms < 220; ms += 16) {
    frames.advance(milliseconds(16));
    widest = std::max(widest, width());
  }
  EXPECT_GT(widest, 40.5) << "past its size";
  frames.advance(milliseconds(32));
  EXPECT_DOUBLE_EQ(width(), 40);
  EXPECT_DOUBLE_EQ(bottom(), 124);
  EXPECT_EQ(chip->parentItem()->opacity(), 1);
}

}  // namespace
}  // namespace mrv
