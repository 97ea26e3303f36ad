#include "app/pages/edit_profile/edit_profile_logic.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTextStream>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/pages/edit_profile/edit_profile_state.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/services_fixture.h"
#include "app/utils/diagnostic_clipboard.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "backend/access_rules.h"
#include "backend/file_store.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/files/file_storage.h"
#include "platform/images/image_compressor.h"
#include "support/log_capture.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv {
namespace {

using models::Person;
using platform::store::MapValue;
using platform::store::Value;

const QString kUrl = QStringLiteral("https://files.example/");

// A signed-in member whose document store and file storage are the member's own connection, so
// every write of the editor passes the backend's rules as it would from the member's copy of the
// app. `store` of the fixture keeps the backend's own rights, for what only the server writes.
class EditProfileLogicTest : public test::ServicesTest {
 protected:
  EditProfileLogicTest() {
    OverlayService::instance().clear();
    setDiagnosticClipboardWriter([this](const QString& text) { clipboard << text; });
    member = &device();
    uid = signIn(*member);
    run(store.doc(QStringLiteral("users/") + uid)
            .set(MapValue{
                {"uid", uid}, {"username", "Ann"}, {"photos", Value::array({Value(kUrl + "a")})}}));
    auto& plugins = PluginRegistry::instance();
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<platform::store::DocumentStore>(
            std::make_shared<backend::SqliteBackend>(workspace.backendFile(), identity,
                                                     backend::AccessRules::builtIn())));
    plugins.registrar(QStringLiteral("auth")).provide(member->auth);
    plugins.registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<platform::files::FileStorage>(
            std::make_shared<backend::FileStore>(workspace.backendFile()), identity));
    plugins.registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(
            std::make_shared<platform::images::QtImageCompressor>());
    models::resetGlobalReferences();
    run(member->service->login());
    member->settled();
  }
  ~EditProfileLogicTest() override {
    setDiagnosticClipboardWriter({});
    OverlayService::instance().clear();
  }

  Person current() const { return *member->service->current(); }
  Person storedMember() { return *run(models::personsRef().doc(uid).get()).data(); }

  // Whoever the account client has signed in, as the app's own connection sees it.
  std::shared_ptr<platform::auth::AuthCallerIdentity> identity =
      std::make_shared<platform::auth::AuthCallerIdentity>();
  test::Device* member = nullptr;
  QString uid;
  QStringList clipboard;
  EditProfileLogic editor{std::make_unique<EditProfileState>(),
                          [this] { return member ? member->service : nullptr; }};
};

TEST_F(EditProfileLogicTest, ACoverUploadWritesPhotosTheActiveAlbumAndTheMarkAsTheMember) {
  const QByteArray filtered = test::pngBytes(QSize(40, 40), Qt::red);
  const QByteArray unfiltered = test::pngBytes(QSize(40, 40), Qt::blue);
  run(editor.updatePhotoWithIndex(filtered, unfiltered, 0));

  // Signing in has laid the old photo out in six slots: the cover is replaced in place.
  Person stored = storedMember();
  ASSERT_EQ(stored.photos.size(), 6);
  const QString cover = stored.photos[0];
  EXPECT_TRUE(Person::isUsablePhotoUrl(cover));
  EXPECT_NE(stored.photoOriginals.value(0), cover);
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photoOriginals.value(0)));
  // Signing in may have moved the old photo into an album already: album 0 is the active one.
  ASSERT_FALSE(stored.photoSchemes.isEmpty());
  EXPECT_EQ(stored.photoSchemes[0], (QStringList{cover, "", "", "", "", ""}));
  EXPECT_EQ(stored.photoSchemeOriginals[0].value(0), stored.photoOriginals.value(0));
  EXPECT_FALSE(stored.isVerified);
  EXPECT_EQ(current().photos, stored.photos);
  EXPECT_TRUE(editor.state().loadingPhotoSlots().isEmpty());

  // Once the backend has verified that picture, the same bytes again (the same stored file, and
  // one upload only without a filter) earn the mark, and the rules let the member set it.
  run(store.doc(QStringLiteral("users/") + uid)
          .update(MapValue{{"verified_images", Value::array({Value(cover)})}}));
  ASSERT_TRUE(waitFor([&] { return current().verifiedImages == QStringList{cover}; }));
  run(editor.updatePhotoWithIndex(filtered, filtered, 0));
  stored = storedMember();
  EXPECT_EQ(stored.photos.value(0), cover);
  EXPECT_EQ(stored.photoOriginals.value(0), cover);
  EXPECT_TRUE(stored.isVerified);
  EXPECT_TRUE(test::toastTexts().isEmpty());
}

TEST_F(EditProfileLogicTest, AnEmptyLifestyleTileFillsTheFirstFreeSlotThatIsNotUploading) {
  const Person twoPhotos{.uid = "m",
                         .photos = {kUrl + "cover", kUrl + "1"},
                         .photoSchemes = {{kUrl + "cover", kUrl + "1", kUrl + "2", kUrl + "3"}}};
  struct Case {
    const char* what;
    Person member;
    QList<LoadingPhotoSlot> uploading;
    int tapped;
    int target;
  };
  const Case cases[] = {
      {"the cover stays the cover", twoPhotos, {}, 0, 0},
      {"a filled tile is replaced", twoPhotos, {}, 3, 3},
      {"album slots count as filled", twoPhotos, {}, 5, 4},
      {"an upload keeps its slot", twoPhotos, {{0, 4}}, 5, 5},
      {"uploads in another album do not", twoPhotos, {{1, 4}}, 5, 4},
      {"from slot 1 upwards", Person{.uid = "m", .photos = {kUrl + "cover"}}, {}, 4, 1},
      {"a full album keeps the tap",
       Person{.uid = "m", .photos = {kUrl + "cover"}},
       {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}},
       3,
       3},
  };
  for (const Case& c : cases) {
    EditProfileLogic logic(std::make_unique<EditProfileState>(), [] { return nullptr; });
    for (const LoadingPhotoSlot& slot : c.uploading) logic.state().addLoading(slot);
    EXPECT_EQ(logic.resolveLifestyleUploadSlot(c.member, c.tapped, 0), c.target) << c.what;
  }
}

TEST_F(EditProfileLogicTest, TwoUploadsAtOnceTakeTwoSlotsAndBothStay) {
  auto first = editor.updatePhotoWithIndex(test::pngBytes(QSize(30, 30), Qt::green),
                                           test::pngBytes(QSize(30, 30), Qt::green), 4);
  auto second = editor.updatePhotoWithIndex(test::pngBytes(QSize(31, 31), Qt::yellow),
                                            test::pngBytes(QSize(31, 31), Qt::yellow), 4);
  EXPECT_TRUE(editor.state().isLoading(0, 1));
  EXPECT_TRUE(editor.state().isLoading(0, 2));
  run(std::move(first));
  run(std::move(second));

  const Person stored = storedMember();
  ASSERT_EQ(stored.photos.size(), 6);
  EXPECT_EQ(stored.photos[0], kUrl + "a");
  EXPECT_EQ(stored.photos.mid(3), (QStringList{"", "", ""}));
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photos[1]));
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photos[2]));
  EXPECT_NE(stored.photos[1], stored.photos[2]);
  EXPECT_EQ(stored.photoOriginals.mid(1), stored.photos.mid(1)) << "one upload each";
  EXPECT_EQ(stored.photoSchemes.value(0).mid(1, 2), stored.photos.mid(1, 2));
  EXPECT_TRUE(editor.state().loadingPhotoSlots().isEmpty());
}

TEST_F(EditProfileLogicTest, FailuresShowTheirToastWriteNothingAndEndTheUpload) {
  const QByteArray photo = test::pngBytes();
  const Person before = storedMember();
  const auto unchanged = [&] {
    const Person now = storedMember();
    return now.photos == before.photos && now.photoSchemes == before.photoSchemes;
  };

  // Another account signed in under the member's record: its write is refused, and the report
  // goes to the clipboard.
  run(member->auth->signOut());
  run(member->auth->createUserWithEmailAndPassword(QStringLiteral("mallory@example.com"),
                                                   QStringLiteral("secret-pass-1")));
  run(editor.updatePhotoWithIndex(photo, photo, 0));
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(test::toastTexts().contains(mrv::tr(QStringLiteral("unknownError"))));
  EXPECT_TRUE(clipboard.join('\n').contains(QStringLiteral("updatePhotoWithIndex_updateUser")));
  EXPECT_TRUE(editor.state().loadingPhotoSlots().isEmpty());

  // An upload without a signed-in account.
  OverlayService::instance().clear();
  run(member->auth->signOut());
  run(editor.updatePhotoWithIndex(photo, photo, 2));
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(test::toastTexts().contains(photoUploadFailClipboardUserHint()));
  EXPECT_TRUE(editor.state().loadingPhotoSlots().isEmpty());

  // No member record at all.
  OverlayService::instance().clear();
  member->service->setCurrent(std::nullopt);
  run(editor.updatePhotoWithIndex(photo, photo, 0));
  EXPECT_EQ(test::toastTexts(), QStringList{QStringLiteral("User data not loaded")});
}

// A member laid out as the editor leaves it: album 0 active with a cover and slots 1 and 3, each
// with its own original; album 1 with a cover only.
class EditProfileAlbumsTest : public EditProfileLogicTest {
 protected:
  EditProfileAlbumsTest() {
    const QStringList album0{kUrl + "c", kUrl + "p1", "", kUrl + "p3", "", ""};
    const QStringList originals0{kUrl + "oc", kUrl + "o1", "", kUrl + "o3", "", ""};
    put(Person{.uid = uid,
               .username = "Ann",
               .photos = album0,
               .photoOriginals = originals0,
               .photoSchemes = {album0, {kUrl + "b", "", "", "", "", ""}},
               .photoSchemeOriginals = {originals0, {kUrl + "ob", "", "", "", "", ""}}});
  }
  // Stores the member whole (server-owned fields included) and waits until the service holds it.
  void put(const Person& person) {
    run(store.doc(QStringLiteral("users/") + uid).set(models::toFirestore(person)));
    // Read back, the albums come as five.
    ASSERT_TRUE(waitFor([&] {
      return current().photos == person.photos &&
             current().photoSchemes.mid(0, person.photoSchemes.size()) == person.photoSchemes &&
             current().verifiedImages == person.verifiedImages;
    }));
  }
};

TEST_F(EditProfileAlbumsTest, SwitchingCopiesTheChosenAlbumIntoThePhotosWithinTheFiveAlbums) {
  const struct {
    int asked;
    int active;
    QStringList photos;
  } cases[] = {
      {1, 1, {kUrl + "b", "", "", "", "", ""}},
      {7, 4, {"", "", "", "", "", ""}},  // never filled
      {-1, 0, {kUrl + "c", kUrl + "p1", "", kUrl + "p3", "", ""}},
  };
  for (const auto& c : cases) {
    run(editor.switchPhotoScheme(c.asked));
    const Person stored = storedMember();
    EXPECT_EQ(stored.activePhotoSchemeIndex, c.active) << c.asked;
    EXPECT_EQ(Person::photosAsSixSlots(stored.photos), c.photos) << c.asked;
    EXPECT_EQ(stored.photoOriginals.value(0), stored.photoSchemeOriginals[c.active][0]);
    ASSERT_EQ(stored.photoSchemes.size(), 5);
    EXPECT_EQ(stored.photoSchemes[0],
              (QStringList{kUrl + "c", kUrl + "p1", "", kUrl + "p3", "", ""}))
        << "the albums themselves stay";
    EXPECT_EQ(current().activePhotoSchemeIndex, c.active);
  }
}

TEST_F(EditProfileAlbumsTest, SwapsAndRemovalsChangeTheSlotInPhotosTheAlbumAndBothOriginals) {
  run(editor.swapPhotos(3, 0));
  Person stored = storedMember();
  EXPECT_EQ(stored.photos, (QStringList{kUrl + "p3", kUrl + "p1", "", kUrl + "c", "", ""}));
  EXPECT_EQ(stored.photoOriginals,
            (QStringList{kUrl + "o3", kUrl + "o1", "", kUrl + "oc", "", ""}));
  EXPECT_EQ(stored.photoSchemes[0], stored.photos);
  EXPECT_EQ(stored.photoSchemeOriginals[0], stored.photoOriginals);
  EXPECT_EQ(stored.photoSchemes[1], (QStringList{kUrl + "b", "", "", "", "", ""}));

  // Onto an empty slot: the photo moves and its old slot empties.
  run(editor.swapPhotos(1, 4));
  stored = storedMember();
  EXPECT_EQ(stored.photos, (QStringList{kUrl + "p3", "", "", kUrl + "c", kUrl + "p1", ""}));
  EXPECT_EQ(stored.photoSchemeOriginals[0][4], kUrl + "o1");

  run(editor.removePhoto(3));
  stored = storedMember();
  EXPECT_EQ(stored.photos, (QStringList{kUrl + "p3", "", "", "", kUrl + "p1", ""}));
  EXPECT_EQ(stored.photoOriginals.value(3), "");
  EXPECT_EQ(stored.photoSchemes[0][3], "");
  EXPECT_EQ(stored.photoSchemeOriginals[0][3], "");

  // Outside the six slots nothing is written.
  run(editor.swapPhotos(2, 6));
  EXPECT_EQ(storedMember().photos, stored.photos);
}

TEST_F(EditProfileAlbumsTest, LeavingAlignsTheActiveAlbumOnlyWhenItDiffersAndAlwaysMarksTheCover) {
  test::LogCapture log;
  // Aligned already: no alignment write; the cover is verified, so the mark is set.
  Person aligned = current();
  aligned.verifiedImages = {kUrl + "c"};
  put(aligned);
  run(editor.syncActiveAlbumForProfileCarousel());
  run(editor.getVerifyStatus());
  EXPECT_TRUE(log.text().contains(QStringLiteral("激活相册已对齐，无需写回")));
  EXPECT_TRUE(storedMember().isVerified);

  // Fewer than six photos, and a cover the album does not have: the shown slots win.
  Person partial = current();
  partial.photos = {kUrl + "new", kUrl + "p1"};
  partial.photoOriginals = {kUrl + "onew"};
  partial.isVerified = false;
  put(partial);
  run(editor.syncActiveAlbumForProfileCarousel());
  run(editor.getVerifyStatus());
  const Person stored = storedMember();
  const QStringList shown{kUrl + "new", kUrl + "p1", "", kUrl + "p3", "", ""};
  EXPECT_EQ(stored.photos, shown);
  EXPECT_EQ(stored.photoSchemes[0], shown);
  EXPECT_EQ(stored.photoSchemeOriginals[0],
            (QStringList{kUrl + "onew", kUrl + "o1", "", kUrl + "o3", "", ""}));
  EXPECT_EQ(stored.photoOriginals, stored.photoSchemeOriginals[0]);
  EXPECT_FALSE(stored.isVerified) << "the new cover is not among the verified images";
}

// ---- the same member on two devices, two processes ----

constexpr auto kPeerEnv = "MAROVINE_EDIT_PROFILE_PEER";
const QString kEmail = QStringLiteral("ann@example.com");
const QString kPassword = QStringLiteral("secret-pass-1");

// The member's second device in another process on the same backend file (from the environment):
// it signs in, says it is ready, and on "go" uploads a photo into the empty lifestyle slot 2.
TEST(EditProfilePeerProcess, DISABLED_SecondDeviceUploads) {
  const QString file = qEnvironmentVariable(kPeerEnv);
  ASSERT_FALSE(file.isEmpty());
  test::TempWorkspace workspace;
  backend::Accounts::Options options;
  options.hashCost = backend::PasswordHashCost::Minimal;
  auto auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<backend::EmbeddedAuth>(file, options),
      workspace.profileDir() + QStringLiteral("/auth_session"));
  test::await(auth->ready());
  auto identity = std::make_shared<platform::auth::AuthCallerIdentity>();
  auto& plugins = PluginRegistry::instance();
  plugins.clear();
  plugins.registrar(QStringLiteral("auth")).provide(auth);
  plugins.registrar(QStringLiteral("document_store"))
      .provide(
          std::make_shared<platform::store::DocumentStore>(std::make_shared<backend::SqliteBackend>(
              file, identity, backend::AccessRules::builtIn())));
  plugins.registrar(QStringLiteral("file_storage"))
      .provide(std::make_shared<platform::files::FileStorage>(
          std::make_shared<backend::FileStore>(file), identity));
  plugins.registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(
          std::make_shared<platform::images::QtImageCompressor>());
  models::resetGlobalReferences();
  const QString uid = test::await(auth->signInWithEmailAndPassword(kEmail, kPassword)).user.uid;
  auto users = std::make_shared<UserService>(auth);
  users->setCurrent(*test::await(models::personsRef().doc(uid).get()).data());
  EditProfileLogic editor(std::make_unique<EditProfileState>(), [&users] { return users.get(); });

  std::printf("ready\n");
  std::fflush(stdout);
  QTextStream in(stdin);
  ASSERT_EQ(in.readLine(), QStringLiteral("go"));
  const QByteArray photo = test::pngBytes(QSize(32, 32), Qt::cyan);
  test::await(editor.updatePhotoWithIndex(photo, photo, 2));
  std::printf("written %s\n", qPrintable(users->current()->photos.value(1)));
  std::fflush(stdout);
  models::resetGlobalReferences();
  plugins.clear();
}

// The same member editing on two devices at once: each upload is applied to the record as stored
// when it writes, so neither device's photo undoes the other's, even while this device's upload
// (a large picture) is still under way when the other one writes.
TEST_F(EditProfileLogicTest, UploadsFromTwoDevicesAtOnceKeepBoth) {
  if (qEnvironmentVariableIsSet(kPeerEnv)) GTEST_SKIP() << "in the peer process";
  QProcess secondDevice;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kPeerEnv), workspace.backendFile());
  secondDevice.setProcessEnvironment(env);
  secondDevice.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  secondDevice.start(QCoreApplication::applicationFilePath(),
                     {"--gtest_also_run_disabled_tests",
                      "--gtest_filter=EditProfilePeerProcess.DISABLED_SecondDeviceUploads"});
  const auto lineFrom = [&](const QString& prefix) {
    QString found;
    const bool seen = QTest::qWaitFor(
        [&] {
          while (secondDevice.canReadLine()) {
            const QString line = QString::fromUtf8(secondDevice.readLine()).trimmed();
            if (line.startsWith(prefix)) found = line;
          }
          return !found.isEmpty() || secondDevice.state() == QProcess::NotRunning;
        },
        60000);
    return seen ? found : QString();
  };
  ASSERT_EQ(lineFrom(QStringLiteral("ready")), QStringLiteral("ready"));

  const QByteArray large = test::encoded(test::noise(QSize(1600, 1600)), "JPEG");
  auto cover = editor.updatePhotoWithIndex(large, large, 0);
  secondDevice.write("go\n");
  const QString written = lineFrom(QStringLiteral("written "));
  ASSERT_FALSE(written.isEmpty()) << "the second device ended without writing";
  run(std::move(cover));
  EXPECT_TRUE(secondDevice.state() == QProcess::NotRunning || secondDevice.waitForFinished(20000));
  EXPECT_EQ(secondDevice.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(secondDevice.exitCode(), 0);

  const Person stored = storedMember();
  EXPECT_NE(stored.photos.value(0), kUrl + "a") << "this device's new cover";
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photos.value(0)));
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photos.value(1)))
      << "the second device's photo, moved up to the first free lifestyle slot";
  EXPECT_EQ(stored.photoSchemes.value(0).mid(0, 2), stored.photos.mid(0, 2));
}

}  // namespace
}  // namespace mrv
