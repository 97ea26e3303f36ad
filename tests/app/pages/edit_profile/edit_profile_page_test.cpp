#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "app/components/free_selection_state.h"
#include "app/components/photo/photo_cropping_logic.h"
#include "app/i18n/translator.h"
#include "app/navigation/routes.h"
#include "app/pages/edit_profile/edit_profile_logic.h"
#include "app/pages/edit_profile/edit_profile_sheets.h"
#include "app/pages/edit_profile/preview_guard.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/invitation_detail/invitation_detail_fixture.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/router/page_map.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/user_service.h"
#include "platform/files/file_storage.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "support/file_dialog_driver.h"
#include "support/log_capture.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

using models::Gender;
using models::Person;

// The editor as the route opens it, for the member "host" signed in on the app's guarded
// connection, with file storage for uploads, the overlay host over the page and a router for the
// pages it opens.
class EditProfilePageTest : public InvitationDetailTest {
 protected:
  void SetUp() override {
    InvitationDetailTest::SetUp();
    signInAs("host");
    auto& plugins = PluginRegistry::instance();
    plugins.registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<platform::files::FileStorage>(
            std::make_shared<backend::FileStore>(workspace.backendFile()),
            std::make_shared<platform::auth::AuthCallerIdentity>()));
    plugins.registrar(QStringLiteral("image_compression"))
        .provide<platform::images::ImageCompressor>(
            std::make_shared<platform::images::QtImageCompressor>());
    const platform::Caller owner{uid("host"), run(auth->getIdToken())};
    for (const auto& [name, colour] :
         {std::pair{"cover.png", QColor(220, 120, 60)}, std::pair{"life.png", QColor(60, 140, 200)},
          std::pair{"other.png", QColor(90, 170, 90)}}) {
      const QString path = "users/" + owner.uid + "/" + name;
      run(files.put(owner, path, pngBytes(QSize(240, 240), colour), {}, {}));
      photos.insert(name, run(files.downloadUrl(owner, path)));
    }
    users = std::make_shared<UserService>(auth);
    ServiceRegistry::instance().put(users);
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  void TearDown() override {
    harness.reset();
    QCoreApplication::processEvents();
    ServiceRegistry::instance().remove<EditProfileLogic>(QString(), true);
    ServiceRegistry::instance().remove<UserService>(QString(), true);
    InvitationDetailTest::TearDown();
  }

  QString photo(const char* name) const { return photos.value(QString::fromLatin1(name)); }
  // Stores the member whole, server-owned fields included, and makes it the current member.
  void put(const Person& person) {
    run(backendStore.doc("users/" + person.uid).set(models::toFirestore(person)));
    users->setCurrent(person);
  }
  Person storedMember() {
    return models::fromFirestore<Person>(run(backendStore.doc("users/" + uid("host")).get()));
  }
  Person withPhotos() const {
    return Person{.uid = uid("host"),
                  .username = "Ann 🌿",
                  .gender = Gender::female,
                  .birthday = platform::store::DateTime::fromQDateTime(
                      QDateTime(QDate(1994, 7, 30), QTime(12, 0))),
                  .photos = {photo("cover.png"), photo("life.png"), "", "", "", ""},
                  .country = "日本",
                  .province = "東京",
                  .musics = {"Jazz", "City Pop"},
                  .verifiedImages = {photo("cover.png")},
                  .isVerified = true,
                  .mbti = "INFP",
                  .photoSchemes = {{photo("cover.png"), photo("life.png"), "", "", "", ""},
                                   {photo("other.png"), "", "", "", "", ""}}};
  }
  // The editor's page as the route builds it.
  void openEditor() {
    ASSERT_NO_FATAL_FAILURE(loadEditor());
    ASSERT_TRUE(waitFor([&] {
      auto* list = find("editProfileList");
      return list && list->isVisible();
    }));
    settle();
  }
  void loadEditor() {
    const RoutePage page = PageMap().build(EditProfileRoute());
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    harness->engine().setNetworkAccessManagerFactory(&network);
    harness->engine().rootContext()->setContextProperty(QStringLiteral("editorPage"), page.source);
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    Loader { objectName: "pageLoader"; anchors.fill: parent; source: editorPage }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
  }
  // The page goes at once, as it has gone once its route is popped and its exit is over.
  void closeEditor() {
    find("pageLoader")->setProperty("source", QString());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  void settle() {
    QTest::qWait(100);
    harness->waitForFrame();
  }
  void click(const QString& name) {
    QQuickItem* item = find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    harness->click(item);
    settle();
  }
  bool shown(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  EditProfileLogic& logic() {
    return *find("editProfileView")->property("logic").value<EditProfileLogic*>();
  }
  // Scrolls the editor's list until `name` is on screen.
  void reveal(const QString& name) {
    auto* list = find("editProfileList");
    QQuickItem* item = find(name);
    ASSERT_NE(item, nullptr) << name.toStdString();
    const QPointF at =
        item->mapToItem(list->property("contentItem").value<QQuickItem*>(), QPointF(0, 0));
    const qreal end = list->property("contentHeight").toReal() - list->height();
    list->setProperty("contentY", std::clamp(at.y() - 200, 0.0, std::max(0.0, end)));
    settle();
  }

  QPoint centreOf(const QString& name) {
    QQuickItem* item = find(name);
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
  }
  // A finger held down at `from` and moved to `to` in small steps, `stepMs` apart.
  void dragTo(QPoint from, QPoint to, int steps, int stepMs) {
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
    for (int i = 1; i <= steps; ++i) {
      QTest::mouseMove(&harness->window(), from + (to - from) * i / steps, stepMs);
    }
  }
  void release(QPoint at) {
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, at);
    settle();
  }
  void longPress(const QString& name) {
    const QPoint at = centreOf(name);
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, at);
    QTest::qWait(900);
    release(at);
  }
  qreal carouselPage() {
    auto* carousel = find("photoCarousel");
    return carousel->property("contentX").toReal() / carousel->width();
  }
  // The member whose third album (index 2) is the active one.
  Person onThirdAlbum() const {
    Person member = withPhotos();
    member.photoSchemes.append({photo("other.png"), photo("life.png"), "", "", "", ""});
    member.photos = member.photoSchemes[2];
    member.activePhotoSchemeIndex = 2;
    member.isVerified = false;  // its cover was never verified
    return member;
  }

  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  MarovineRouter* router = nullptr;
  std::shared_ptr<UserService> users;
  QHash<QString, QString> photos;
};

TEST_F(EditProfilePageTest, TheEditorShowsTheAlbumsTheBasicsAndTheInterestsOfTheLiveRecord) {
  put(withPhotos());
  openEditor();
  EXPECT_TRUE(shown("photoSlotImage")) << "the cover of the active album";
  EXPECT_EQ(find("photoSlot_0_0")->property("url"), photo("cover.png"));
  EXPECT_TRUE(find("photoSlot_0_0")->property("verified").toBool());
  EXPECT_FALSE(find("photoSlot_0_1")->property("verified").toBool());
  EXPECT_EQ(find("photoSlot_1_0")->property("url"), photo("other.png"));
  EXPECT_FALSE(find("photoSlot_0_2")->property("hasSlotPhoto").toBool());
  EXPECT_EQ(find("basicInfoUsername")->property("text"), "Ann 🌿");
  EXPECT_TRUE(shown("basicInfoMbti"));
  EXPECT_FALSE(shown("basicInfoMbtiPlaceholder"));
  EXPECT_EQ(find("basicInfoLocation")->property("text"), "日本, 東京");
  EXPECT_TRUE(shown("interestChips_musics"));
  EXPECT_TRUE(shown("interestHint_food"));
  EXPECT_EQ(find("interestHint_food")->property("text"), mrv::tr("foodHint"));
  grabLightAndDark(*harness, "edit_profile", "editor");

  // Without an MBTI type, a location or a birthday: the pill, no line, no zodiac sign.
  Person bare = withPhotos();
  bare.mbti = "";
  bare.province = "";
  bare.birthday = std::nullopt;
  run(backendStore.doc("users/" + bare.uid).set(models::toFirestore(bare)));
  ASSERT_TRUE(waitFor([&] { return shown("basicInfoMbtiPlaceholder"); })) << "the view is live";
  EXPECT_FALSE(shown("basicInfoMbti"));
  EXPECT_FALSE(shown("basicInfoLocation"));
  EXPECT_FALSE(shown("basicInfoZodiac"));
  EXPECT_EQ(find("basicInfoGender")->property("age"), 99);
  reveal("interestRow_hangout");
  grabLightAndDark(*harness, "edit_profile", "editor_interests");
}

// Before the editor has a record to show: without a signed-in member only the fixed text, and
// until the member's document arrives only the progress indicator.
TEST_F(EditProfilePageTest, WithoutARecordTheEditorSaysSignedOutOrShowsItIsLoading) {
  signInAs(nullptr);
  ASSERT_NO_FATAL_FAILURE(loadEditor());
  harness->waitForFrame();
  EXPECT_TRUE(shown("editProfileSignedOut"));
  EXPECT_EQ(find("editProfileSignedOut")->property("text"), "用户未登录");
  EXPECT_FALSE(shown("editProfileLoading"));
  EXPECT_FALSE(shown("editProfileList"));
  grabLightAndDark(*harness, "edit_profile", "signed_out");

  signInAs("host");
  run(backendStore.doc("users/" + uid("host")).remove());  // no member document yet
  ASSERT_NO_FATAL_FAILURE(loadEditor());
  QTest::qWait(200);
  EXPECT_TRUE(shown("editProfileLoading"));
  EXPECT_FALSE(shown("editProfileSignedOut"));
  EXPECT_FALSE(shown("editProfileList"));
  run(backendStore.doc("users/" + uid("host")).set(models::toFirestore(withPhotos())));
  ASSERT_TRUE(waitFor([&] { return shown("editProfileList"); }));
  EXPECT_FALSE(shown("editProfileLoading"));
}

// An album index stored out of range starts the carousel on the nearest album, and the leave
// steps store that album.
TEST_F(EditProfilePageTest, AStoredAlbumIndexOutOfRangeStartsOnTheNearestAlbum) {
  for (const auto& [stored, page] : {std::pair{7, 4}, std::pair{-2, 0}}) {
    Person member = withPhotos();
    member.activePhotoSchemeIndex = stored;
    put(member);
    openEditor();
    EXPECT_TRUE(waitFor([&, page = page] { return qAbs(carouselPage() - page) < 0.01; }))
        << stored << " shows page " << carouselPage();
    EXPECT_EQ(logic().state().currentSchemeIndex(), page) << stored;
    QQuickItem* dot = find("albumDot_" + QString::number(page));
    EXPECT_TRUE(waitFor([&] { return dot->scale() == 1.5; })) << stored;
    closeEditor();
    EXPECT_TRUE(waitFor([&, page = page] { return storedMember().activePhotoSchemeIndex == page; }))
        << stored;
  }
}

// Chips of an interest list: 6 apart in a line (8 in the industry row) and 10 between lines,
// with nothing below the last line.
TEST_F(EditProfilePageTest, InterestChipsKeepTheirGapsWithinAndBetweenLines) {
  Person member = withPhotos();
  member.musics = {"Alternative", "Indie Rock", "Punk",        "Blues",    "Classical",
                   "Opera",       "Country",    "Drum'n'Bass", "موسيقى 🎷", "爵士乐"};
  member.industry = {"Art & Music",         "Design & Creative Work", "Entertainment",
                     "Finance & Economics", "IT & Internet",          "Science & Technology"};
  put(member);
  openEditor();
  for (const auto& [key, gap] : {std::pair{"musics", 6.0}, std::pair{"industry", 8.0}}) {
    reveal(QStringLiteral("interestRow_") + key);
    QQuickItem* flow = find(QStringLiteral("interestChips_") + key);
    ASSERT_NE(flow, nullptr) << key;
    QList<QQuickItem*> chips;
    for (int i = 0;; ++i) {
      QQuickItem* chip = findItem(flow, "chip_" + QString::number(i));
      if (!chip) break;
      chips.append(chip);
    }
    const qreal chipHeight = chips[0]->childItems().at(0)->height();
    int wrapped = -1;
    for (int i = 1; i < chips.size(); ++i) {
      if (chips[i]->y() == chips[i - 1]->y()) {
        EXPECT_DOUBLE_EQ(chips[i]->x() - (chips[i - 1]->x() + chips[i - 1]->width()), gap) << key;
      } else if (wrapped < 0) {
        wrapped = i;
      }
    }
    ASSERT_GT(wrapped, 0) << key << " should wrap";
    EXPECT_DOUBLE_EQ(chips[wrapped]->y() - (chips[0]->y() + chipHeight), 10) << key;
    EXPECT_DOUBLE_EQ(flow->height(), chips.last()->y() + chipHeight) << key;
  }
  grabLightAndDark(*harness, "edit_profile", "interest_chips");
}

TEST_F(EditProfilePageTest, TheBasicInformationSheetRefusesABlankNameAndSavesTheFourFields) {
  Person member = withPhotos();
  member.mbti = "";
  put(member);
  openEditor();
  click("basicInfoBlock");
  ASSERT_TRUE(shown("profileInfoSheet"));
  auto* form = find("profileInfoSheet")->property("form").value<QObject*>();
  ASSERT_NE(form, nullptr);

  // Blanks only: refused, the sheet stays with what was entered.
  form->setProperty("username", "   ");
  click("profileInfoSave");
  EXPECT_EQ(form->property("usernameError"), mrv::tr("usernameIsRequired"));
  EXPECT_EQ(form->property("saveState"), "failure");
  m_clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(form->property("saveState"), "idle");
  EXPECT_EQ(storedMember().username, "Ann 🌿");
  grabLightAndDark(*harness, "edit_profile", "basic_information_refused");

  // The gender at once; the MBTI type from its dialog; blanks around the name are kept.
  click("profileInfoGender_2");
  EXPECT_EQ(form->property("genderIndex"), int(Gender::secret));
  click("profileInfoMbti");
  ASSERT_TRUE(shown("mbtiDialog"));
  grabLightAndDark(*harness, "edit_profile", "mbti_dialog");
  click("mbtiType_ENTJ");
  EXPECT_EQ(form->property("mbti"), "ENTJ");
  form->setProperty("username", " مريم 🌿 ");
  click("profileInfoSave");
  ASSERT_TRUE(waitFor([&] { return !shown("profileInfoSheet"); })) << "closes once saved";
  const Person stored = storedMember();
  EXPECT_EQ(stored.username, " مريم 🌿 ");
  EXPECT_EQ(stored.gender, Gender::secret);
  EXPECT_EQ(stored.mbti, "ENTJ");
  EXPECT_EQ(stored.photos, member.photos) << "only the four fields are written";
  ASSERT_TRUE(waitFor([&] { return find("basicInfoUsername")->property("text") == " مريم 🌿 "; }));

  // A gender changed and the sheet closed without saving writes nothing; it opens afresh.
  click("basicInfoEdit");
  click("profileInfoGender_0");
  OverlayService::instance().dismissTop();
  settle();
  click("basicInfoEdit");
  form = find("profileInfoSheet")->property("form").value<QObject*>();
  EXPECT_EQ(form->property("genderIndex"), int(Gender::secret));
  EXPECT_EQ(storedMember().gender, Gender::secret);

  // A write the store refuses: the error mark, and the sheet stays with what was entered.
  form->setProperty("username", "Bea");
  signInAs("bob");
  click("profileInfoSave");
  ASSERT_TRUE(waitFor([&] { return form->property("saveState") == "failure"; }));
  EXPECT_TRUE(shown("profileInfoSheet"));
  EXPECT_EQ(form->property("username"), "Bea");
  EXPECT_EQ(storedMember().username, " مريم 🌿 ");
}

TEST_F(EditProfilePageTest, ABirthdayLessMemberStartsEighteenYearsBackAndSavesThatDate) {
  Person member = withPhotos();
  member.birthday = std::nullopt;
  put(member);
  openEditor();
  click("basicInfoBlock");
  auto* form = find("profileInfoSheet")->property("form").value<ProfileInfoForm*>();
  const QDateTime now =
      platform::store::DateTime::fromMicros(clock().nowMicros()).toQDateTime().toLocalTime();
  EXPECT_EQ(form->birthday().date(), now.date().addYears(-18));
  grabLightAndDark(*harness, "edit_profile", "basic_information");
  click("profileInfoSave");
  ASSERT_TRUE(waitFor([&] { return storedMember().birthday.has_value(); }));
  EXPECT_EQ(storedMember().birthday->toLocal().toQDateTime().date(), now.date().addYears(-18));
}

TEST_F(EditProfilePageTest, AnInterestListKeepsTheOrderOfTickingAndTrimmedEntriesOfTheMembersOwn) {
  Person member = withPhotos();
  member.musics = {"City Pop", "my band"};
  put(member);
  openEditor();
  reveal("interestRow_musics");
  click("interestRow_musics");
  ASSERT_TRUE(shown("freeSelectionSheet"));
  auto* state = find("freeSelectionSheet")->property("selectionState").value<FreeSelectionState*>();
  ASSERT_NE(state, nullptr);
  // The stored entries first, the earlier entry of the member's own among them, ticked.
  EXPECT_EQ(state->options().mid(0, 3), (QStringList{"City Pop", "my band", "Alternative"}));
  EXPECT_EQ(state->options().count("City Pop"), 1);
  EXPECT_TRUE(shown("freeSelectionCustomField"));
  grabLightAndDark(*harness, "edit_profile", "interest_sheet");

  click("selectRow_1");  // unticks "my band": its row leaves
  EXPECT_FALSE(state->options().contains("my band"));
  for (const char* ticked : {"Jazz", "Folk"}) {
    const int row = int(state->options().indexOf(ticked));
    QMetaObject::invokeMethod(find("freeSelectionList"), "positionViewAtIndex", Q_ARG(int, row),
                              Q_ARG(int, 0));
    click("selectRow_" + QString::number(row));
  }
  // Exact case only: "Jazz" again is a row already; "jazz" is the member's own.
  for (const char* typed : {"  Jazz ", "   ", "  jazz  "}) state->addCustomItem(typed);
  EXPECT_EQ(state->selection(), (QStringList{"City Pop", "Jazz", "Folk", "jazz"}));

  click("freeSelectionConfirm");
  ASSERT_TRUE(waitFor([&] { return !shown("freeSelectionSheet"); }));
  EXPECT_EQ(storedMember().musics, (QStringList{"City Pop", "Jazz", "Folk", "jazz"}));
  EXPECT_EQ(storedMember().photos, member.photos);
}

// Two spoken languages are stored under names that are not their own ("한국인" means a Korean
// person, "Espanol" lacks its accent), as every member's app reads them; the editor and its sheet
// show "한국어" and "Español", and a language typed by its right name is stored by the old one.
TEST_F(EditProfilePageTest, SpokenLanguagesShowByTheirOwnNamesAndStayStoredAsPeersReadThem) {
  Person member = withPhotos();
  member.languages = {"한국인", "Espanol"};
  put(member);
  openEditor();
  reveal("interestRow_languages");
  EXPECT_EQ(find("interestRow_languages")->property("entries").toStringList(),
            (QStringList{"한국어", "Español"}));
  click("interestRow_languages");
  ASSERT_TRUE(shown("freeSelectionSheet"));
  auto* state = find("freeSelectionSheet")->property("selectionState").value<FreeSelectionState*>();
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(state->options().mid(0, 2), (QStringList{"한국인", "Espanol"}));
  for (const auto& [row, text] : {std::pair{"selectRow_0", "한국어"}, {"selectRow_1", "Español"}}) {
    const auto* label = find(row)->property("contentItem").value<QQuickItem*>();
    ASSERT_NE(label, nullptr) << row;
    EXPECT_EQ(label->property("text").toString(), QString::fromUtf8(text)) << row;
  }
  grabLightAndDark(*harness, "edit_profile", "languages_sheet");

  state->addCustomItem("Español");
  click("freeSelectionConfirm");
  ASSERT_TRUE(waitFor([&] { return !shown("freeSelectionSheet"); }));
  EXPECT_EQ(storedMember().languages, (QStringList{"한국인", "Espanol"}));
}

TEST_F(EditProfilePageTest, TheSelectionSheetsRowsFollowTheSelection) {
  const struct {
    const char* what;
    QStringList stored;
    std::function<void(FreeSelectionState&)> act;
    QStringList options;
  } cases[] = {
      {"twice stored shows twice; an untick removes one",
       {"A", "A"},
       [](FreeSelectionState& s) { s.toggleSelection(0, false); },
       {"A", "B", "C"}},
      {"an unticked suggestion goes back to its place",
       {"C", "A"},
       [](FreeSelectionState& s) { s.toggleSelection(0, false); },
       {"A", "B", "C"}},
      {"a ticked suggestion ends the selected block",
       {"C"},
       [](FreeSelectionState& s) { s.toggleSelection(2, true); },
       {"C", "B", "A"}},
      {"the text of an unselected suggestion ticks nothing",
       {},
       [](FreeSelectionState& s) { s.addCustomItem("B"); },
       {"A", "B", "C"}},
  };
  for (const auto& c : cases) {
    FreeSelectionState state;
    state.setSuggestions({"A", "B", "C"});
    state.setInitialSelection(c.stored);
    c.act(state);
    EXPECT_EQ(state.options(), c.options) << c.what;
  }
}

// The cover replaced as a member does it: the cover tile, the picker, the real file chooser, the
// square cropper; the new cover is written into the photos and the active album.
TEST_F(EditProfilePageTest, TheCoverIsReplacedThroughTheRealFileChooserAndCropped) {
  const QByteArray oldTemp = qgetenv("TMPDIR");
  QDir().mkpath(workspace.path(QStringLiteral("tmp")));
  qputenv("TMPDIR", workspace.path(QStringLiteral("tmp")).toUtf8());
  const QString file = workspace.path(QStringLiteral("新しい カバー غلاف.jpg"));
  {
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(jpegBytes(QSize(320, 240), QColor(200, 60, 150)));
  }
  PluginRegistry::instance()
      .registrar(QStringLiteral("photo_library"))
      .provide<platform::images::ImagePicker>(
          std::make_shared<platform::images::DesktopImagePicker>(
              platform::images::chooseImageFileWithDialog));
  put(withPhotos());
  openEditor();
  click("photoSlot_0_0");
  ASSERT_TRUE(shown("photoPickerSheet"));
  EXPECT_TRUE(shown("photoPickerItem_delete")) << "a filled tile can be deleted";
  FileDialogDriver chooser;
  click("photoPickerItem_selectFromAlbum");
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.choose(file));
  QQuickItem* cropper = nullptr;
  ASSERT_TRUE(waitFor([&] {
    cropper = find("photoCroppingDialog");
    return cropper != nullptr;
  }));
  auto* cropping = qvariant_cast<PhotoCroppingLogic*>(cropper->property("logic"));
  ASSERT_TRUE(waitFor([&] { return cropping->isReady(); }));
  harness->grabTo(outputDir() + "/edit_profile/cover_cropper.png");
  click("cropConfirm");
  ASSERT_TRUE(waitFor([&] { return storedMember().photos.value(0) != photo("cover.png"); }));
  const Person stored = storedMember();
  EXPECT_TRUE(Person::isUsablePhotoUrl(stored.photos[0]));
  EXPECT_EQ(stored.photoSchemes[0][0], stored.photos[0]);
  EXPECT_EQ(stored.photos[1], photo("life.png"));
  EXPECT_FALSE(stored.isVerified) << "a new cover is not verified";
  ASSERT_TRUE(waitFor([&] { return find("photoSlot_0_0")->property("url") == stored.photos[0]; }));
  EXPECT_TRUE(logic().state().loadingPhotoSlots().isEmpty());
  qputenv("TMPDIR", oldTemp);
}

TEST_F(EditProfilePageTest, RearrangingShakesTheTilesAndOnlyLifestylePhotosCanBeDeleted) {
  put(withPhotos());
  openEditor();
  QQuickItem* cover = find("photoSlot_0_0");
  // A long press on the cover starts the mode: delete badges on lifestyle photos only.
  const QPoint centre =
      cover->mapToScene(QPointF(cover->width() / 2, cover->height() / 2)).toPoint();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {}, centre);
  QTest::qWait(900);
  QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, centre);
  settle();
  ASSERT_TRUE(logic().state().photoJiggleMode());
  EXPECT_FALSE(findItem(cover, "photoSlotDelete")->isVisible());
  EXPECT_TRUE(findItem(find("photoSlot_0_1"), "photoSlotDelete")->isVisible());
  EXPECT_FALSE(findItem(find("photoSlot_0_2"), "photoSlotDelete")->isVisible());
  grabLightAndDark(*harness, "edit_profile", "rearranging");

  // A tap on a tile ends the mode and opens no picker; an empty one says it was tapped.
  LogCapture log;
  click("photoSlot_0_2");
  EXPECT_TRUE(log.contains(QStringLiteral("🖱️ 点击了相片上传按钮，slot: 2")))
      << log.text().toStdString();
  EXPECT_FALSE(logic().state().photoJiggleMode());
  EXPECT_FALSE(shown("photoPickerSheet"));

  // Deleting asks first; the lifestyle slot empties, the cover stays.
  logic().confirmPhotoDeletion(1);
  settle();
  click("alertAction_confirm");
  ASSERT_TRUE(waitFor([&] { return storedMember().photos.value(1).isEmpty(); }));
  EXPECT_EQ(storedMember().photoSchemes[0][1], "");
  EXPECT_EQ(storedMember().photos[0], photo("cover.png"));
}

TEST_F(EditProfilePageTest, ChoosingAnAlbumMovesTheCarouselAndSwipingSwitchesTheAlbum) {
  put(withPhotos());
  openEditor();
  click("myPhotoAlbumButton");
  ASSERT_TRUE(shown("photoSchemesSheet"));
  click("photoSchemeRow1");
  ASSERT_TRUE(waitFor([&] { return storedMember().activePhotoSchemeIndex == 1; }));
  EXPECT_EQ(storedMember().photos.value(0), photo("other.png"));
  EXPECT_FALSE(storedMember().isVerified) << "the mark goes with the cover it was earned for";
  ASSERT_TRUE(waitFor([&] { return logic().state().currentSchemeIndex() == 1; }));
  EXPECT_FALSE(shown("photoSchemesSheet"));
  auto* carousel = find("photoCarousel");
  ASSERT_TRUE(waitFor(
      [&] { return qAbs(carousel->property("contentX").toReal() - carousel->width()) < 1; }));
  EXPECT_EQ(find("albumDot_1")->scale(), 1.5);

  // The member swipes back to the first album.
  logic().pageSwiped(0);
  ASSERT_TRUE(waitFor([&] { return storedMember().activePhotoSchemeIndex == 0; }));
  EXPECT_EQ(storedMember().photos.value(0), photo("cover.png"));
  EXPECT_TRUE(storedMember().isVerified);
  grabLightAndDark(*harness, "edit_profile", "albums_switched_back");
}

// An edit on an album page past the first gives the area a new record; the carousel stays on the
// page the member edits.
TEST_F(EditProfilePageTest, AnEditOnTheThirdAlbumKeepsTheCarouselOnIt) {
  put(onThirdAlbum());
  openEditor();
  ASSERT_TRUE(waitFor([&] { return qAbs(carouselPage() - 2) < 0.01; }))
      << "page " << carouselPage() << " album " << logic().state().currentSchemeIndex();
  EXPECT_EQ(logic().state().currentSchemeIndex(), 2);

  // The delete badge of a rearranging tile, then the confirmation.
  longPress("photoSlot_2_1");
  ASSERT_TRUE(logic().state().photoJiggleMode());
  QQuickItem* badge = findItem(find("photoSlot_2_1"), "photoSlotDeleteButton");
  ASSERT_TRUE(badge && badge->isVisible());
  harness->click(badge);
  settle();
  click("alertAction_confirm");
  ASSERT_TRUE(waitFor([&] { return storedMember().photos.value(1).isEmpty(); }));
  EXPECT_EQ(storedMember().photoSchemes[2][1], "");
  ASSERT_TRUE(waitFor([&] { return find("photoSlot_2_1")->property("url").toString().isEmpty(); }));
  settle();
  EXPECT_LT(qAbs(carouselPage() - 2), 0.01) << "the carousel went to page " << carouselPage();
  EXPECT_EQ(logic().state().currentSchemeIndex(), 2);
  EXPECT_EQ(find("albumDot_2")->scale(), 1.5);
  grabLightAndDark(*harness, "edit_profile", "third_album_after_delete");
}

// Rearranging as a finger does it: a photo dragged onto an empty tile moves there; a tap beside
// the tiles ends the mode.
TEST_F(EditProfilePageTest, APhotoDraggedOntoAnEmptyTileMovesThereAndATapBesideEndsRearranging) {
  put(withPhotos());
  openEditor();
  // Out of rearranging, a drag moves nothing.
  dragTo(centreOf("photoSlot_0_1"), centreOf("photoSlot_0_3"), 12, 20);
  release(centreOf("photoSlot_0_3"));
  QTest::qWait(200);
  EXPECT_EQ(storedMember().photos.value(1), photo("life.png"));

  longPress("photoSlot_0_0");
  ASSERT_TRUE(logic().state().photoJiggleMode());
  dragTo(centreOf("photoSlot_0_1"), centreOf("photoSlot_0_3"), 12, 20);
  release(centreOf("photoSlot_0_3"));
  ASSERT_TRUE(waitFor([&] { return storedMember().photos.value(3) == photo("life.png"); }));
  const Person stored = storedMember();
  EXPECT_EQ(stored.photos.value(1), "");
  EXPECT_EQ(stored.photoSchemes[0][3], photo("life.png"));
  EXPECT_EQ(stored.photos.value(0), photo("cover.png"));
  EXPECT_TRUE(logic().state().photoJiggleMode()) << "a drop keeps the mode";

  click("photoAreaHint");
  EXPECT_FALSE(logic().state().photoJiggleMode());
  EXPECT_FALSE(shown("photoPickerSheet"));
}

// The carousel as a finger moves it: past the middle the next album is chosen before the finger
// lifts; a quick short flick settles back on the nearest page.
TEST_F(EditProfilePageTest, SwipingPastTheMiddleSwitchesTheAlbumAndAShortFlickTurnsNoPage) {
  put(withPhotos());
  openEditor();
  const QPoint start = centreOf("photoSlot_0_0") + QPoint(150, 0);
  dragTo(start, start - QPoint(260, 0), 20, 16);
  ASSERT_TRUE(waitFor([&] { return storedMember().activePhotoSchemeIndex == 1; }))
      << "switched while the finger is still down";
  EXPECT_EQ(logic().state().currentSchemeIndex(), 1);
  release(start - QPoint(260, 0));
  ASSERT_TRUE(waitFor([&] { return qAbs(carouselPage() - 1) < 0.01; }));
  EXPECT_EQ(storedMember().photos.value(0), photo("other.png"));

  // 60 points in 30 ms: fast, but not past the middle.
  const QPoint from = centreOf("photoSlot_1_0");
  dragTo(from, from - QPoint(60, 0), 3, 10);
  release(from - QPoint(60, 0));
  QTest::qWait(400);
  EXPECT_LT(qAbs(carouselPage() - 1), 0.01) << "settled on page " << carouselPage();
  EXPECT_EQ(storedMember().activePhotoSchemeIndex, 1);
}

TEST_F(EditProfilePageTest, ThePreviewOpensOnlyWithBothPhotosAndALiveInvitation) {
  Person coverOnly = withPhotos();
  coverOnly.photos = {photo("cover.png")};
  coverOnly.photoSchemes = {};
  put(coverOnly);
  publish("finished", [](models::Activity& a) { a.state = models::ActivityState::finished; });
  openEditor();
  click("previewProfileButton");
  ASSERT_TRUE(waitFor([&] { return shown("previewWarningDialog"); }));
  EXPECT_EQ(find("requirementAvatar")->property("color").value<QColor>(), theme().onSurface());
  EXPECT_EQ(find("requirementLifestyle")->property("color").value<QColor>(), theme().error());
  EXPECT_EQ(find("requirementActivity")->property("color").value<QColor>(), theme().error())
      << "a finished invitation does not count";
  grabLightAndDark(*harness, "edit_profile", "preview_warning");
  click("previewWarningOk");

  // The checks by themselves: any shown slot counts, and so does a Telegram photo.
  const struct {
    const char* what;
    Person member;
    PreviewCheckResult expected;
  } cases[] = {
      {"two lifestyle photos, no cover",
       Person{.uid = uid("host"), .photos = {"", photo("life.png"), photo("other.png")}},
       {true, true, false}},
      {"a Telegram photo only",
       Person{.uid = uid("host"), .telegramPhotoUrl = photo("cover.png")},
       {true, false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(checkPreviewConditions(c.member)), c.expected) << c.what;

  put(withPhotos());
  publish("live", [](models::Activity& a) { a.state = models::ActivityState::scheduled; });
  ASSERT_TRUE(waitFor([&] { return find("photoSlot_0_1")->property("hasSlotPhoto").toBool(); }));
  click("previewProfileButton");
  ASSERT_TRUE(waitFor([&] { return router->topRouteName() == "ActivityPreviewRoute"; }));
  EXPECT_FALSE(shown("previewWarningDialog"));
}

// The drawer's controller outlives the editor: a check still running when the editor closes opens
// no dialog over the screen the member went back to.
TEST_F(EditProfilePageTest, APreviewCheckEndingAfterTheEditorClosedOpensNoDialog) {
  EditProfileLogic::findOrRegister();
  Person coverOnly = withPhotos();
  coverOnly.photos = {photo("cover.png")};
  coverOnly.photoSchemes = {};
  put(coverOnly);
  openEditor();
  harness->click(find("previewProfileButton"));
  ASSERT_FALSE(shown("previewWarningDialog")) << "the check must still be running";
  closeEditor();
  QTest::qWait(400);
  EXPECT_FALSE(shown("previewWarningDialog"));
}

TEST_F(EditProfilePageTest, ClosingTheEditorAlignsTheAlbumUnlessTheDrawerOwnsTheController) {
  Person partial = withPhotos();
  partial.photos = {photo("cover.png")};  // fewer than six: the shown slots are written back
  put(partial);
  openEditor();
  closeEditor();
  ASSERT_TRUE(waitFor([&] { return storedMember().photos.size() == 6; }));
  EXPECT_EQ(storedMember().photos.value(1), photo("life.png"));
  EXPECT_TRUE(storedMember().isVerified);
  EXPECT_EQ(ServiceRegistry::instance().tryFind<EditProfileLogic>(), nullptr);

  // The drawer's shortcut registered one: the editor uses it, and closing runs no leave steps.
  EditProfileLogic& drawers = EditProfileLogic::findOrRegister();
  put(partial);
  openEditor();
  EXPECT_EQ(&logic(), &drawers);
  closeEditor();
  QTest::qWait(300);
  EXPECT_EQ(storedMember().photos, partial.photos);
  EXPECT_EQ(ServiceRegistry::instance().tryFind<EditProfileLogic>(), &drawers);
}

}  // namespace
}  // namespace mrv::test
