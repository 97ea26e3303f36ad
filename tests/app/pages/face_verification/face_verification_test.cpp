#include <gtest/gtest.h>

#include <QFile>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/navigation/routes.h"
#include "app/pages/face_verification/face_verification_logic.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/root/children/explore/explore_feed.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "backend/steps/explore_steps.h"
#include "backend/steps/face_steps.h"
#include "platform/files/file_storage.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "platform/images/local_picture_provider.h"
#include "support/fake_face_service.h"
#include "support/file_dialog_driver.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

using models::Person;

// Bob, not verified yet, checks his face against his cover photo on a machine without a camera:
// the selfie is a picture file chosen in the app's file chooser, and the backend's comparison goes
// to a loopback stand-in for the service.
class FaceVerificationTest : public InvitationDetailTest {
 protected:
  // The order matters: the base SetUp makes the function host, workspace and auth used below, and
  // bob must be signed in before his ID token is fetched for the upload. The cover's download URL
  // exists only after the upload, and the record needs that URL.
  void SetUp() override {
    InvitationDetailTest::SetUp();
    backend::registerExploreSteps(*functionHost);
    backend::registerFaceSteps(*functionHost, workspace.backendFile(),
                               {.apiKey = "key", .apiSecret = "secret", .host = service.url()});
    useDesktopPhotoPicker();
    auto& plugins = PluginRegistry::instance();
    // Storage and the face steps are both given workspace.backendFile(), so they work on the same
    // backend data.
    plugins.registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<platform::files::FileStorage>(
            std::make_shared<backend::FileStore>(workspace.backendFile()),
            std::make_shared<platform::auth::AuthCallerIdentity>()));
    signInAs("bob");
    const platform::Caller bob{uid("bob"), run(auth->getIdToken())};
    const QString path = "users/" + bob.uid + "/cover.jpg";
    run(files.put(bob, path, jpegBytes(QSize(240, 320), QColor(200, 150, 90)), {}, {}));
    cover = run(files.downloadUrl(bob, path));
    // The username mixes Arabic script and an emoji, so the page and the record are exercised with
    // right-to-left and non-BMP text.
    member = Person{.uid = bob.uid, .username = "بوب 🙂", .photos = {cover}};
    // The same Person goes to the backend here and to UserService below, so client and server
    // start out agreeing on who bob is and which cover he has.
    run(backendStore.doc("users/" + bob.uid).set(models::toFirestore(member)));
    users = std::make_shared<UserService>(auth);
    users->setCurrent(member);
    ServiceRegistry::instance().put(users);
    // The file name holds non-Latin characters and a space, so the path must survive the chooser
    // and its conversion to a picture URL.
    QFile selfie(workspace.path(QStringLiteral("自拍 selfie.jpg")));
    ASSERT_TRUE(selfie.open(QIODevice::WriteOnly));
    selfie.write(jpegBytes(QSize(300, 400), QColor(190, 140, 100)));
    selfiePath = selfie.fileName();
  }
  // The harness goes first because its page may still be using UserService; the base fixture is
  // torn down last, as the service was built on its auth.
  void TearDown() override {
    harness.reset();
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    InvitationDetailTest::TearDown();
  }

  // Can be called repeatedly in one test. The old window is destroyed before the new one is built,
  // and overlays are cleared so that a toast or alert from an earlier page cannot satisfy a later
  // check. The new root starts with closed = false. A failed ASSERT returns from this helper only,
  // not from the calling test.
  void openPage() {
    harness.reset();
    OverlayService::instance().clear();
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    // The engine must have its network factory before any QML is loaded, or pictures would be
    // requested through the default manager.
    harness->engine().setNetworkAccessManagerFactory(&network);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    property bool closed: false
    color: Theme.pageBackground
    FaceVerificationPage { anchors.fill: parent; onBackRequested: parent.closed = true }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    harness->waitForFrame();
  }
  // False both when the item does not exist and when it exists but is hidden, so a negative check
  // does not tell the two apart.
  bool shown(const char* name) {
    QQuickItem* item = find(QString::fromLatin1(name));
    return item && item->isVisible();
  }
  // Looks the item up again on each poll, since a step of the page may be created only after the
  // previous tap. If it does not appear in time, the ASSERT returns before the click, so the null
  // item is not used.
  void tap(const char* name) {
    QQuickItem* item = nullptr;
    ASSERT_TRUE(waitFor([&] {
      item = find(QString::fromLatin1(name));
      return item && item->isVisible();
    })) << name;
    harness->click(item);
  }
  // Reads the flag the QML root sets when the page emits backRequested; the page itself stays
  // loaded, which lets tests inspect what it shows after asking to close.
  bool closed() { return harness->root()->property("closed").toBool(); }
  // Confirms the cover and hands the chooser the selfie.
  void verifyWithSelfie() {
    tap("faceConfirm");
    tap("faceTakeSelfie");
    FileDialogDriver chooser;
    ASSERT_TRUE(chooser.waitForOpen());
    ASSERT_TRUE(chooser.choose(selfiePath));
  }
  // Leaves the named member signed in. A test that goes on as bob has to call signInAs("bob")
  // again, as the first test does after its baseline check.
  QStringList strangersSeenBy(const char* name) {
    signInAs(name);
    // Loads the feed through the registered store and callable functions, so the backend's explore
    // steps decide which strangers appear.
    const auto sources =
        run(ExploreFeed(PluginRegistry::instance().get<platform::store::DocumentStore>(),
                        PluginRegistry::instance().get<platform::functions::CallableFunctions>())
                .load(uid(name)));
    QStringList hosts;
    for (const models::Activity& a : sources.strangers) hosts.append(a.uid);
    return hosts;
  }
  // Returns an empty list when no alert is open, which lets waitFor poll it without a null check.
  QStringList alertTexts() {
    QStringList texts;
    if (QQuickItem* title = find(QStringLiteral("alertTitle")))
      texts.append(title->property("text").toString());
    return texts;
  }

  FakeFaceService service;
  QString cover;
  QString selfiePath;
  Person member;
  std::shared_ptr<UserService> users;
};

TEST_F(FaceVerificationTest, AMatchVerifiesTheMemberAndTheirInvitationReachesStrangers) {
  publish("bobs", [&](models::Activity& a) {
    a.uid = uid("bob");
    a.participants = {uid("bob")};
  });
  // The baseline: without it, the final check could pass even if verification had no influence on
  // the feed.
  EXPECT_FALSE(strangersSeenBy("carol").contains(uid("bob"))) << "not verified yet";
  signInAs("bob");

  openPage();
  ASSERT_TRUE(waitFor([&] { return shown("faceConfirmStep"); }));
  EXPECT_EQ(find("faceConfirmCover")->property("url").toString(), cover);
  grabLightAndDark(*harness, "face_verification", "confirm_cover");
  tap("faceConfirm");
  ASSERT_TRUE(waitFor([&] { return shown("faceCaptureStep"); }));
  EXPECT_TRUE(shown("faceNoCamera")) << "this machine has no camera: a picture file stands in";
  grabLightAndDark(*harness, "face_verification", "no_camera");

  // The reply is set before a file is chosen because choosing it sets off the comparison. 91.2 is
  // high enough to count as a match, while the 40 used in the next test is not.
  service.body = R"({"confidence": 91.2})";
  tap("faceTakeSelfie");
  FileDialogDriver chooser;
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.choose(selfiePath));
  ASSERT_TRUE(waitFor([&] { return closed(); }));
  EXPECT_TRUE(waitFor(
      [&] { return toastTexts().contains(tr(QStringLiteral("faceSuccessfullyVerified"))); }));
  // What the closing page shows: the card with the cover and the selfie side by side.
  EXPECT_TRUE(shown("faceSuccessCard"));
  EXPECT_FALSE(shown("faceComparing"));
  EXPECT_EQ(find("faceResultCover")->property("modelData").toMap().value("url"), cover);
  EXPECT_EQ(find("faceSelfie")->property("modelData").toMap().value("url"),
            platform::images::localPictureUrl(selfiePath).toString());
  EXPECT_EQ(find("faceSelfie")->y(), find("faceResultCover")->y());
  // The gap runs from the cover's right edge to the selfie's left edge: with a cover at x = 20 and
  // 100 wide, the selfie has to start at 130.
  EXPECT_EQ(
      find("faceSelfie")->x() - (find("faceResultCover")->x() + find("faceResultCover")->width()),
      10);
  QTest::qWait(300);  // the two pictures come in
  grabLightAndDark(*harness, "face_verification", "success_card");
  // The local variable hides the fixture's method of the same name even inside its own
  // initializer, so this-> is required.
  const platform::store::MapValue stored = this->stored("users/" + uid("bob"));
  EXPECT_EQ(stored.value("is_verified"), platform::store::Value(true));
  // The record keeps the cover URL the selfie was compared with, not just the flag.
  EXPECT_EQ(stored.value("verified_images"), platform::store::Value::array({cover}));
  EXPECT_FALSE(service.field("image_base64_2").isEmpty()) << "the selfie went to the service";

  EXPECT_TRUE(strangersSeenBy("carol").contains(uid("bob")));
}

TEST_F(FaceVerificationTest, AFailedCheckTellsTheMemberAndAMissingServiceIsSaidOnThePage) {
  // No match: the page goes and the failure is told over the screen below.
  service.body = R"({"confidence": 40})";
  openPage();
  // verifyWithSelfie asserts inside a helper, which by itself would not stop this test; the
  // wrapper makes a failure there end it.
  ASSERT_NO_FATAL_FAILURE(verifyWithSelfie());
  ASSERT_TRUE(waitFor([&] { return closed(); }));
  ASSERT_TRUE(
      waitFor([&] { return alertTexts().contains(tr(QStringLiteral("faceVerificationFailed"))); }));
  grabLightAndDark(*harness, "face_verification", "failed");
  EXPECT_EQ(stored("users/" + uid("bob")).value("is_verified"), platform::store::Value(false));
  // Under the notice, the closing page's card; its OK goes back.
  harness->click(find("alertAction_ok"));
  ASSERT_TRUE(waitFor([&] { return shown("faceFailureCard"); }));
  EXPECT_FALSE(shown("faceSuccessCard"));
  grabLightAndDark(*harness, "face_verification", "failure_card");
  // The first close has already set the flag, so it is cleared to prove that the OK button asks to
  // go back by itself.
  harness->root()->setProperty("closed", false);
  tap("faceFailureOk");
  EXPECT_TRUE(closed());

  // The member cannot mark itself verified.
  EXPECT_THROW(run(users->updateUser(Person::Changes{.isVerified = true})), Error);
  EXPECT_EQ(stored("users/" + uid("bob")).value("is_verified"), platform::store::Value(false));

  // Without the service's key the backend answers that the check is not available, and the page
  // knows it before the member takes a selfie for nothing.
  backend::registerFaceSteps(*functionHost, workspace.backendFile(), {});
  // The page is built anew after the steps were registered again with an empty configuration, so
  // it has no earlier answer to rely on.
  openPage();
  tap("faceConfirm");
  ASSERT_TRUE(waitFor([&] { return shown("faceUnavailable"); }));
  EXPECT_FALSE(shown("faceTakeSelfie"));
  EXPECT_FALSE(shown("faceCaptureStep"));
  EXPECT_FALSE(closed());
  grabLightAndDark(*harness, "face_verification", "unavailable");
}

// The check compares the selfie with the first of the member's photos. Without one the page says
// so and leads to the editor instead of letting a selfie be taken for nothing, also when a photo
// of the album stands in for the cover elsewhere; the cover chosen in the editor then shows.
TEST_F(FaceVerificationTest, WithoutACoverThePageLeadsToTheEditorAndShowsTheCoverLeftThere) {
  auto session = std::make_shared<FakeGuardSession>();
  session->signInComplete(uid("bob"));
  // The editor is opened through the registered router, so the test can follow the move by route
  // name although the harness shows just the face page.
  auto& router = ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  const struct {
    const char* what;
    Person member;
  } cases[] = {
      {"no photo at all", Person{.uid = uid("bob"), .username = "bob"}},
      {"the cover slot empty, an album photo shown in its place",
       Person{.uid = uid("bob"),
              .username = "bob",
              .photos = {"", ""},
              .photoSchemes = {{cover, "", "", "", "", ""}}}},
  };
  for (const auto& c : cases) {
    // The member is set before the page opens, so the page's first frame already has to show the
    // missing cover. In the second case the album holds a usable picture, yet the first entry of
    // photos is empty and that decides.
    users->setCurrent(c.member);
    openPage();
    EXPECT_TRUE(shown("faceNoCover")) << c.what;
    EXPECT_FALSE(shown("faceConfirmStep")) << c.what;
    EXPECT_FALSE(shown("faceCaptureStep")) << c.what;
  }
  grabLightAndDark(*harness, "face_verification", "no_cover");

  tap("faceNoCoverChangePhoto");
  ASSERT_TRUE(waitFor([&] { return router.topRouteName() == EditProfileRoute::kName; }));
  // The added suffix makes the URL differ from the old cover, so the check below fails if the page
  // still holds the earlier value.
  const QString changed = cover + QStringLiteral("&changed=1");
  // The member changes while the editor is on top and the pop comes after, the order a member
  // follows when saving and going back.
  users->setCurrent(Person{.uid = uid("bob"), .username = "bob", .photos = {changed}});
  router.pop();
  ASSERT_TRUE(waitFor([&] { return shown("faceConfirmStep"); }));
  EXPECT_EQ(find("faceConfirmCover")->property("url"), changed);
  EXPECT_FALSE(shown("faceNoCover"));
  // The fixture's TearDown removes UserService only, so this test takes out the router it
  // registered.
  ServiceRegistry::instance().remove<MarovineRouter>(QString(), true);
}

// The camera's medium preset among the resolutions it offers.
TEST(FaceVerificationCamera, TheMediumPresetIsTheResolutionNearest480Lines) {
  // chosen is an index into offered. With heights 1080 and 720 the distances to 480 are 600 and
  // 240, so index 1 wins. Between 720x480 and 640x480, both exact, the 640 wide one is taken. A
  // default QSize is invalid and must not win, and an empty list gives -1.
  const struct {
    QList<QSize> offered;
    int chosen;
  } cases[] = {
      {{QSize(1920, 1080), QSize(1280, 720), QSize(640, 480)}, 2},
      {{QSize(1280, 720), QSize(720, 480), QSize(640, 480)}, 2},
      {{QSize(1920, 1080), QSize(1280, 720)}, 1},
      {{QSize(), QSize(320, 240)}, 1},
      {{}, -1},
  };
  for (const auto& c : cases) {
    QVariantList offered;
    for (const QSize& size : c.offered) offered.append(size);
    EXPECT_EQ(FaceVerificationLogic::mediumResolution(offered), c.chosen) << c.offered.size();
  }
}

}  // namespace
}  // namespace mrv::test
