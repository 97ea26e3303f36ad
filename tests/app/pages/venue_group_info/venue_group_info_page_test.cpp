#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>

#include "app/look_and_feel_fixture.h"
#include "app/pages/venue_group_info/venue_group_info_logic.h"
#include "backend/access_rules.h"
#include "backend/store_fixture.h"
#include "platform/caller_identity.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// The venue "cafe" run by Bob; Alice and Dan are in its chat, Carol is not. Two web guests asked
// to join, one of them already linked to an account.
class VenueGroupInfoTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    for (const char* name : {"alice", "bob", "carol"}) {
      callers.insert(name, backend::test::enrolMember(workspace.backendFile(), name));
    }
    DocumentStore admin(std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
    WriteBatch batch = admin.batch();
    batch.set(
        admin.doc("commercial_presences/cafe"),
        {{"display_name", "Cafe Lumen"}, {"published", true}, {"created_by_uid", uid("bob")}});
    batch.set(admin.doc("rooms/pr_cafe"),
              {{"participants", Value::array({uid("alice"), "dan"})}, {"owner_id", uid("bob")}});
    batch.set(admin.doc("users/" + uid("alice")), {{"uid", uid("alice")}, {"username", "Alice"}});
    batch.set(admin.doc("presence_web_guest_joins/g1"),
              {{"presence_id", "cafe"}, {"guest_name", "  "}, {"linked_uid", ""}});
    batch.set(admin.doc("presence_web_guest_joins/g2"),
              {{"presence_id", "cafe"}, {"guest_name", "Linked"}, {"linked_uid", "x"}});
    for (int i = 0; i < 130; ++i) {
      batch.set(admin.doc(QStringLiteral("rooms/pr_cafe/messages/m%1").arg(i)),
                {{"type", "image"},
                 {"content", QStringLiteral("https://127.0.0.1:9/%1.jpg").arg(i)},
                 {"created_at", Timestamp{1'700'000'000 + i, 0}}});
    }
    batch.set(admin.doc("rooms/pr_cafe/messages/path"),
              {{"type", "image"},
               {"content", "rooms/x.jpg"},
               {"created_at", Timestamp{1'800'000'000, 0}}});
    batch.set(admin.doc("rooms/pr_cafe/messages/text"),
              {{"type", "text"},
               {"content", "https://a.b"},
               {"created_at", Timestamp{1'800'000'001, 0}}});
    run(batch.commit());
  }
  void TearDown() override {
    harness.reset();
    logic.reset();
    LookAndFeelTest::TearDown();
  }

  QString uid(const QString& name) const { return callers.value(name).uid; }
  VenueGroupInfoLogic& open(const QString& who, const QString& roomId = {}) {
    auto store = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(),
        std::make_shared<platform::FixedCallerIdentity>(callers.value(who)),
        backend::AccessRules::builtIn()));
    const QString member = uid(who);
    logic = std::make_unique<VenueGroupInfoLogic>(
        "cafe", roomId, VenueGroupInfoLogic::Dependencies{.store = store, .signedInUid = [member] {
                                                            return member;
                                                          }});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return logic->status() == "ready" && logic->memberCount() > 0 &&
                 (logic->refused() || !logic->mediaUrls().isEmpty());
        },
        10000));
    return *logic;
  }
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().rootContext()->setContextProperty("groupLogic", logic.get());
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\n"
                          "VenueGroupInfoView { width: 430; height: 880; logic: groupLogic }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }
  void grabBoth(const QString& name) { grabLightAndDark(*harness, "venue_group_info", name); }

  TempWorkspace workspace;
  QHash<QString, platform::Caller> callers;
  std::unique_ptr<VenueGroupInfoLogic> logic;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(VenueGroupInfoTest, AMemberSeesMembersWaitingGuestsAndTheNewestPhotos) {
  auto& page = open("alice");
  EXPECT_EQ(page.roomId(), "pr_cafe");
  EXPECT_EQ(page.memberCount(), 2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page.pendingGuests().size() == 1; }, 5000));
  EXPECT_EQ(page.pendingGuests().first().toMap().value("name").toString(), "");
  EXPECT_FALSE(page.refused());
  ASSERT_EQ(page.mediaUrls().size(), 118);  // of the 120 newest, two are not photo links
  EXPECT_EQ(page.mediaUrls().first(), "https://127.0.0.1:9/129.jpg");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page.members().first().toMap().value("name").toString() == "Alice"; }, 5000));
  // A member without a document stays unknown.
  EXPECT_EQ(page.members().last().toMap().value("name").toString(), "…");
}

TEST_F(VenueGroupInfoTest, OnlyMembersAndTheVenueOwnerReadTheChatAndItsGuests) {
  EXPECT_TRUE(open("carol").refused());
  EXPECT_TRUE(logic->mediaUrls().isEmpty());
  EXPECT_TRUE(logic->pendingGuests().isEmpty());
  show();
  EXPECT_FALSE(harness->find("venueGroupNoMedia")->isVisible());
  grabBoth("refused");
  EXPECT_FALSE(open("bob").refused());
}

TEST_F(VenueGroupInfoTest, IdsThatNameNoDocumentLeaveThePageInvalidAndLeaveNothing) {
  const struct {
    const char* presence;
    const char* room;
  } cases[] = {{"..", ""}, {"a/b", ""}, {"cafe", "../rooms"}, {" ", ""}};
  for (const auto& c : cases) {
    VenueGroupInfoLogic page(QString::fromLatin1(c.presence), QString::fromLatin1(c.room),
                             {.signedInUid = [] { return QStringLiteral("alice"); }});
    EXPECT_EQ(page.status(), "invalid") << c.presence << " " << c.room;
    run(page.leave());
    EXPECT_FALSE(page.leaving());
  }
}

TEST_F(VenueGroupInfoTest, LeavingAsksFirstAndClosesOnlyThisPage) {
  open("alice");
  show();
  grabBoth("member");
  QSignalSpy closes(logic.get(), &VenueGroupInfoLogic::closeRequested);
  QSignalSpy viewCloses(harness->root(), SIGNAL(closeRequested()));
  auto* scroller = harness->find("venueGroupScroller");
  scroller->setProperty("contentY",
                        scroller->property("contentHeight").toReal() - scroller->height());
  harness->waitForFrame();
  harness->click(harness->find("venueGroupLeave"));
  ASSERT_TRUE(harness->find("venueGroupLeaveConfirm")->isVisible());
  harness->waitForFrame();
  harness->click(harness->find("venueGroupLeaveCancel"));
  EXPECT_FALSE(harness->find("venueGroupLeaveConfirm")->isVisible());
  EXPECT_EQ(closes.size(), 0);

  harness->click(harness->find("venueGroupLeave"));
  harness->waitForFrame();
  harness->click(harness->find("venueGroupLeaveYes"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return closes.size() == 1; }, 10000));
  EXPECT_EQ(viewCloses.size(), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->memberCount() == 1; }, 5000));
}

}  // namespace
}  // namespace mrv::test
