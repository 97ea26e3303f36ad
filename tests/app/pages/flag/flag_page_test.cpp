/*
 * Drives the report page from both of its entrances, a stranger's profile and a direct room's
 * menu, up to the document the backend stores. Photos go through the desktop file chooser and the
 * result is read back through backendStore, since members themselves are refused reads. Time is
 * split in two: waitFor and qWait let real events run, while the delay before the confirmation
 * passes only when a test advances m_clock. One test skips the page and calls FlagLogic directly
 * to check a write the backend refuses.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "../user_info/user_info_fixture.h"
#include "app/pages/flag/flag_logic.h"
#include "engine/error_sink.h"
#include "support/file_dialog_driver.h"

namespace mrv::test {
namespace {

using platform::store::Value;

// Eve, a stranger to the host, reports the host from the host's profile; the report goes to the
// backend under its access rules, through the desktop's own file chooser for the photo.
class FlagPageTest : public UserInfoTest {
 protected:
  void SetUp() override {
    UserInfoTest::SetUp();
    useDesktopPhotoPicker();
  }
  // A single flat colour per file makes it possible to tell from one pixel which photo ended up in
  // the report.
  QString picture(const QString& name, QColor colour) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = workspace.path(name);
    EXPECT_TRUE(image.save(path));
    return path;
  }
  // Reads through the backend's own store rather than the client's, which is refused for the
  // writer and the reported member alike.
  QList<platform::store::MapValue> reports() {
    QList<platform::store::MapValue> out;
    const auto found = run(backendStore.collection(FlagLogic::kCollection).get());
    for (const auto& doc : found.docs()) out.append(doc.data());
    return out;
  }
  // Null while no report page is open, so it doubles as a wait condition. Look it up again after
  // navigating instead of keeping the pointer, because it is reached through the view.
  FlagLogic* flagLogic() {
    QQuickItem* view = find(QStringLiteral("flagView"));
    return view ? view->property("logic").value<FlagLogic*>() : nullptr;
  }
  // Needs an open report page, since flagLogic() is dereferenced in the wait. Returning only once
  // the logic is idle and holds a photo means the caller can read photoUrl() or submit at once.
  void choosePhoto(const QString& path) {
    FileDialogDriver chooser;
    harness->click(find("flagPhotoTile"));
    ASSERT_TRUE(chooser.waitForOpen());
    ASSERT_TRUE(chooser.choose(path));
    ASSERT_TRUE(waitFor([&] { return flagLogic()->idle() && flagLogic()->hasPhoto(); }));
  }
};

TEST_F(FlagPageTest, AReportFromAProfileIsSentStampedWithItsWriterAndConfirmedAfterASecond) {
  viewAs("eve");
  MarovineRouter& router = showApp(UserInfoRoute(uid("host")));
  ASSERT_TRUE(waitFor([&] { return shown("profileReportButton"); }))
      << "a stranger's bar holds the report button alone";
  EXPECT_FALSE(shown("profileChatButton"));
  harness->click(find("profileReportButton"));
  // The route name can change before the page's view exists, so both are awaited before
  // flagLogic() is used.
  ASSERT_TRUE(waitFor([&] { return router.topRouteName() == FlagRoute::kName && flagLogic(); }));
  EXPECT_EQ(flagLogic()->reportedUid(), uid("host"));
  harness->waitForFrame();
  grabLightAndDark(*harness, "flag", "empty");

  // Nothing written: the description is asked for, and what was chosen stays.
  harness->click(find("flagReason_0"));
  harness->click(find("flagReason_3"));
  choosePhoto(picture("first.png", Qt::red));
  // Kept to compare with the URL after the second choice; a replaced photo must also get a new
  // URL.
  const QUrl first = flagLogic()->photoUrl();
  choosePhoto(picture("second.png", Qt::blue));
  EXPECT_NE(flagLogic()->photoUrl(), first) << "a second photo replaces the first";
  harness->click(find("flagSubmit"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("inputFlagContent")); }));
  EXPECT_EQ(router.topRouteName(), FlagRoute::kName);
  EXPECT_TRUE(flagLogic()->hasPhoto());
  // The reasons at positions 0 and 3 were tapped, giving true, false, false, true, false. In the
  // stored report these two become sexualContent and threatsOrBullying, in that order.
  EXPECT_EQ(flagLogic()->checked(), QList<bool>({true, false, false, true, false}));
  EXPECT_TRUE(reports().isEmpty());

  // Typed text goes to the item with active focus, so the field has to take it first.
  find("flagDescription")->forceActiveFocus();
  harness->typeText("Rude in chat 😠 مرحبا 你好");
  harness->waitForFrame();
  grabLightAndDark(*harness, "flag", "filled");
  // Removes the toast that asked for a description, since the final check expects the success
  // toast to be the only one.
  OverlayService::instance().clear();
  harness->click(find("flagSubmit"));
  ASSERT_TRUE(waitFor([&] { return reports().size() == 1; }));
  EXPECT_TRUE(shown("flagBusy"));
  EXPECT_EQ(router.topRouteName(), FlagRoute::kName) << "confirmed a second after the submit";
  QTest::qWait(100);  // the confirmation's wait starts once the write has answered
  // Moves the test clock by exactly the confirmation delay; until then the page has to stay open
  // and busy even though the report is already stored.
  m_clock.advance(FlagLogic::kConfirmDelay);
  ASSERT_TRUE(waitFor([&] { return router.topRouteName() == UserInfoRoute::kName; }));
  EXPECT_EQ(toastTexts(), QStringList{tr("flagSuccess")});

  const auto report = reports().first();
  EXPECT_EQ(report.value("reporter_uid"), Value(uid("eve")));
  EXPECT_EQ(report.value("reported_uid"), Value(uid("host")));
  EXPECT_EQ(report.value("reasons"), Value(QStringList{QStringLiteral("sexualContent"),
                                                       QStringLiteral("threatsOrBullying")}));
  EXPECT_EQ(report.value("description"), Value("Rude in chat 😠 مرحبا 你好"));
  const QImage photo = QImage::fromData(report.value("photo").toBytes());
  ASSERT_FALSE(photo.isNull());
  // Blue is the second photo; red here would mean the first one was sent.
  EXPECT_EQ(photo.pixelColor(10, 10), QColor(Qt::blue));
  EXPECT_TRUE(report.value("created_at").isTimestamp());
}

// A report names its writer by the backend's stamp, never by what the client wrote, and no member
// reads reports back; one that cannot be written is never confirmed.
TEST_F(FlagPageTest, ReportsAreTheBackendsAloneAndAFailedOneIsNotConfirmed) {
  viewAs("eve");
  auto store = PluginRegistry::instance().get<platform::store::DocumentStore>();
  // The client claims to be bob while eve is signed in, and the stored document must name eve.
  const auto made = run(store->collection(FlagLogic::kCollection)
                            .add({{"reporter_uid", uid("bob")}, {"description", "x"}}));
  EXPECT_EQ(stored(made.path()).value("reporter_uid"), Value(uid("eve")));
  // Neither the writer nor the reported member may read, and both ways are tried: the single
  // document by its path and a listing of the collection.
  for (const char* reader : {"eve", "host"}) {
    SCOPED_TRACE(reader);
    viewAs(reader);
    EXPECT_THROW(run(store->doc(made.path()).get()), Error);
    EXPECT_THROW(run(store->collection(FlagLogic::kCollection).get()), Error);
  }
  EXPECT_THROW(run(store->collection(FlagLogic::kCollection)
                       .add({{"description", "x"}, {"reported_uid", uid("host")}, {"extra", 1}})),
               Error)
      << "only the report's fields";

  viewAs(nullptr);  // signed out meanwhile: the backend refuses the write
  // Built without a page, so closeRequested is observed directly and no view reacts to it.
  FlagLogic logic(uid("host"), {}, FlagLogic::Dependencies::fromApp());
  bool closed = false;
  QObject::connect(&logic, &FlagLogic::closeRequested, [&] { closed = true; });
  OverlayService::instance().clear();
  run(logic.submitNow(QStringLiteral(" ")));
  // The delay is made to pass although the write failed, so a confirmation started by mistake
  // would fire now and be caught by the checks below.
  m_clock.advance(FlagLogic::kConfirmDelay);
  QTest::qWait(50);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(logic.busy()) << "the member may try again";
  EXPECT_FALSE(toastTexts().contains(tr("flagSuccess")));
  EXPECT_EQ(toastTexts().size(), 1);
  // The one report is the document added at the start of this test; neither the write with the
  // extra field nor the signed-out one left anything behind.
  EXPECT_EQ(reports().size(), 1);
}

// From a direct room's menu the report names the peer and the room it happened in.
TEST_F(FlagPageTest, AReportFromADirectRoomNamesThePeerAndTheRoom) {
  viewAs("eve");
  models::Room direct{.ownerId = uid("eve"), .createdAt = platform::store::DateTime::now(true)};
  direct.id = QStringLiteral("dm_eve_host");
  direct.participants = {uid("eve"), uid("host")};
  // The room is stored under the same id that direct carries, so the route's argument and the
  // backend's document describe one room.
  run(backendStore.doc("rooms/dm_eve_host").set(models::toFirestore(direct)));
  MarovineRouter& router = showApp(ChatRoomRoute(direct));
  ASSERT_TRUE(waitFor([&] { return shown("chatRoomMenuButton"); }));
  harness->click(find("chatRoomMenuButton"));
  // The menu opens in the window's popup layer.
  const auto menuItem = [&] {
    return findItem(harness->root()->window()->contentItem(), QStringLiteral("chatRoomMenuReport"));
  };
  ASSERT_TRUE(waitFor([&] { return menuItem() && menuItem()->isVisible(); }));
  harness->waitForFrame();
  harness->click(menuItem());
  ASSERT_TRUE(waitFor([&] { return router.topRouteName() == FlagRoute::kName && flagLogic(); }));
  // Of the two participants, the one who is not signed in is the one reported.
  EXPECT_EQ(flagLogic()->reportedUid(), uid("host"));
  // Routes are indexed from the bottom, so depth() - 1 is the page on top. The pointer is checked
  // for null before roomId is read.
  const auto* args = router.routeAt(router.depth() - 1).argsAs<FlagRouteArgs>();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->roomId, "dm_eve_host");
  harness->waitForFrame();
  grabLightAndDark(*harness, "flag", "from_room");
}

}  // namespace
}  // namespace mrv::test
