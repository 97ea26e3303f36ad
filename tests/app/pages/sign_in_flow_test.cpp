/*
 * Drives the app from its landing page through sign-in by email, phone, messenger and identity
 * provider, with a backend running inside the test process. A test seeds accounts and swaps
 * plugins first, calls startApp(), then clicks and types into views found by object name, waiting
 * for a route, toast or sheet before it asserts. Codes and links are read back from the account
 * service's outbox. SignInFlowTest holds the shared helpers; the fixtures derived from it add a
 * guest's RSVP, or providers and a messenger login played by the tests. Time limits run on a fake
 * clock that tests move with advance().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

#include "app/components/guest/guest_join_form.h"
#include "app/components/photo/photo_cropping_logic.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/landing/landing_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/pages/upload_photo/first_photo_intake.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/registration_hint_service.h"
#include "app/services/telegram_auth_service.h"
#include "app/services/user_service.h"
#include "app/shell/app_startup_fixture.h"
#include "app/theme/theme.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "backend/accounts.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/oidc_verifier.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/guest_steps.h"
#include "backend/steps/telegram_steps.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/auth/loopback_sign_in.h"
#include "platform/auth/telegram_login.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "platform/images/image_compressor.h"
#include "platform/images/image_picker.h"
#include "platform/links/incoming_links.h"
#include "platform/remote/remote_services.h"
#include "support/file_dialog_driver.h"
#include "support/forwarding_store_backend.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/qml_harness.h"
#include "support/telegram_login_data.h"
#include "support/test_images.h"
#include "support/test_oidc_provider.h"

namespace mrv::test {
namespace {

// The photo intake chain as the first-photo page sees it: one square crop, and storage that
// names a photo by its bytes.
class FakePhotoIntake : public FirstPhotoIntake {
 public:
  // Encodes one flat picture as PNG and uses the same bytes for the filtered and the unfiltered
  // crop. Equal bytes get equal addresses from storePersonalPhoto(), which is why a test can
  // expect a single upload that is named both as photo and as original.
  FakePhotoIntake() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x7b, 0xd5));
    // The buffer writes straight into crop.filtered, so the copy to crop.unfiltered has to come
    // after save(); taken earlier it would be empty.
    QBuffer buffer(&crop.filtered);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    crop.unfiltered = crop.filtered;
  }
  // The source is ignored and the crop comes back at once, so no file chooser or cropper opens
  // while this fake is registered.
  QCoro::Task<std::optional<Crop>> pickAndCrop(Source) override { co_return crop; }
  // The address ends in the SHA-256 of the bytes in hex, so storing the same picture twice yields
  // the same address, and a changed picture yields another.
  QCoro::Task<QString> storePersonalPhoto(QByteArray bytes, bool) override {
    // The real storage publishes its own report before it fails.
    if (failStores)
      throw Error(errc::kUnavailable, QStringLiteral("the storage cannot be reached"));
    // Counted after the failure check, so `stores` is the number of uploads that went through, not
    // of attempts.
    ++stores;
    co_return QStringLiteral("https://files.marovine.localhost/photos/") +
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
  }

  Crop crop;
  int stores = 0;
  bool failStores = false;
};

// The device's connection to the backend file; while `refuseMember` is set, writes of member
// documents do not get through, failing with `refusal`.
class MemberWritesLost : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  // The batch is checked in full before anything is forwarded. One refused write therefore stops
  // the whole batch, and the inner backend sees no part of it, as with a connection that drops
  // before the commit.
  QCoro::Task<> commit(QList<platform::store::Write> writes) override {
    for (const platform::store::Write& write : writes) {
      // The prefix also matches documents in collections below a member, such as
      // users/u1/notes/n1.
      if (refuseMember && write.path.startsWith(QLatin1String("users/"))) throw refusal;
    }
    co_await m_inner->commit(std::move(writes));
  }
  bool refuseMember = false;
  // Kept as a field so that a test can change the message between attempts; the messenger failure
  // test picks the expected toast by it.
  Error refusal{errc::kUnavailable, QStringLiteral("the backend cannot be reached")};
};

// The whole app on a real embedded backend, driven through its views: the newcomer's way in from
// the landing page, with the codes and links the account service writes to its outbox.
class SignInFlowTest : public AppStartupTest {
 protected:
  // Registered in the constructor, before startApp() can run, so a test may deliver a link while
  // there is no app yet. The activity link test does this.
  SignInFlowTest() {
    PluginRegistry::instance().registrar(QStringLiteral("incoming_links")).provide(links);
  }
  // The views are torn down here, while the intake, the links and the base fixture's services that
  // they use still exist.
  ~SignInFlowTest() override { harness.reset(); }

  // Call it after the accounts and plugins of the test are in place. The fake intake goes into the
  // service registry before the app loads; a test that wants the app's own photo chain removes it
  // again right after this call.
  void startApp() {
    ServiceRegistry::instance().put<FirstPhotoIntake>(intake);
    harness = std::make_unique<QmlHarness>();
    ASSERT_TRUE(harness->loadData("import Marovine\nApp {}\n")) << harness->errors().toStdString();
    harness->window().show();
  }
  // Looked up on each call rather than kept, because the app registers the router during its
  // start. Calling it before then finds nothing, so reach() tests for the registration first.
  MarovineRouter& router() { return ServiceRegistry::instance().find<MarovineRouter>(); }
  // Turns the event loop until the top route is `name`; true when it got there.
  bool reach(const QString& name) {
    // The route name alone is not enough: the name can be on top while the page item is still
    // missing, and a click() straight after would then find nothing. Asking for topPage() as well
    // makes the page usable once this returns true.
    return waitFor([&] {
      return ServiceRegistry::instance().isRegistered<MarovineRouter>() &&
             router().topRouteName() == name && topPage() != nullptr;
    });
  }
  // The stack names its entries after their routes, so LandingRoute is looked up as
  // page_LandingRoute. The page itself sits in the entry's `item` property, and the result is null
  // while either is missing.
  QQuickItem* topPage() {
    QQuickItem* entry =
        findItem(harness->root(), QStringLiteral("page_") + router().topRouteName());
    return entry ? entry->property("item").value<QQuickItem*>() : nullptr;
  }
  // The top page is searched first, so that a page lower in the stack with an item of the same
  // name does not win. The search of the whole window then covers sheets and dialogs, which lie
  // outside the page. A miss is recorded as a test failure, so something that may not exist yet is
  // looked up with findItem() instead.
  QQuickItem* find(const QString& name) {
    QQuickItem* page = topPage();
    QQuickItem* item = page ? findItem(page, name) : nullptr;
    if (!item) item = findItem(harness->root(), name);
    EXPECT_NE(item, nullptr) << name.toStdString();
    return item;
  }
  // A missing item leaves the failure recorded by find() and the test goes on without a click.
  void click(const QString& name) {
    QQuickItem* item = find(name);
    if (item) harness->click(item);
  }
  // Types into the text field of a form field (or a text field itself), replacing its text.
  void type(const QString& name, const QString& text) {
    QQuickItem* item = find(name);
    if (!item) return;
    // A form field wraps its input in an item named freeTextField. Where there is none, as with a
    // bare input, the named item itself takes the text.
    QQuickItem* field = findItem(item, QStringLiteral("freeTextField"));
    if (!field) field = item;
    field->forceActiveFocus();
    // Selecting the old text first makes the typed text replace it. Without this a second attempt,
    // such as the right password after a wrong one, would be added to the first.
    QMetaObject::invokeMethod(field, "selectAll");
    harness->typeText(text);
  }
  QString fieldText(const QString& name) {
    QQuickItem* item = find(name);
    QQuickItem* field = item ? findItem(item, QStringLiteral("freeTextField")) : nullptr;
    // Reads the inner input if there is one and the named item otherwise, as type() does. An item
    // that is missing gives an empty string, besides the failure from find().
    return (field ? field : item) ? (field ? field : item)->property("text").toString() : QString();
  }
  // Also true at once if a toast with this text is still up from an earlier step. To detect a
  // repeated toast, compare counts before and after, as tapUntilToast() does.
  bool waitForToast(const QString& text) {
    return waitFor([&] { return toastTexts().contains(text); });
  }
  // The last message of the outbox to `recipient`.
  QString lastMessageTo(const QString& recipient) {
    // A second Accounts object opened on the same backend file sees what the app's account service
    // has written there.
    const QList<backend::OutboxMessage> messages =
        backend::Accounts(workspace.backendFile(), {}).outbox();
    // Walks from the newest message back, since a recipient can have several, such as one code per
    // attempt. The result is empty if nothing was sent to that recipient.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
      if (it->recipient == recipient) return it->body;
    }
    return {};
  }
  // Waits for a sheet to slide in: its top stays put between two frames.
  bool sheetShown(const QString& name) {
    // Clicking a sheet that still moves would hit the wrong spot, so two readings in a row have to
    // agree. The start value of -1 keeps the first reading from counting as settled.
    double lastTop = -1;
    return waitFor([&] {
      QQuickItem* sheet = findItem(harness->root(), name);
      if (!sheet) return false;
      harness->waitForFrame();
      const double top = sheet->mapToScene(QPointF(0, 0)).y();
      // A sheet can also rest below the window before it starts to slide. In a window 800 high,
      // the readings 800, 800, 500, 300, 300 settle at the last one: the first pair agrees but is
      // not above the lower edge.
      const bool settled = top == lastTop && top < harness->window().height();
      lastTop = top;
      return settled;
    });
  }
  // Expects BasicInformationRoute on top. It first submits the empty form to see it refused, then
  // fills it in and submits again; waiting for the next page is left to the caller.
  void fillBasicInformation() {
    // The fake clock stands at midnight: a second later, the day 18 years ago picked at midnight
    // is before the limit, as it is at any later time of day.
    advance(std::chrono::seconds(1));
    grab(QStringLiteral("basic-information-new"));
    click(QStringLiteral("basicInformationContinue"));
    // A blank name and no language: the fields say so and nothing is written.
    ASSERT_TRUE(waitForToast(QStringLiteral("Please complete all required fields.")));
    EXPECT_EQ(router().topRouteName(), QStringLiteral("BasicInformationRoute"));
    grab(QStringLiteral("basic-information-errors"));
    // Twenty characters as a reader counts them, in any script; a twenty-first is refused.
    const QString longest =
        QStringLiteral("Picnic 東京مرحبا👍🏽👨‍👩‍👧🇯🇵!!!");
    // The name is at the limit before the "x": 7 characters for "Picnic " with its space, 2 and 5
    // in the next two scripts, 3 emoji and 3 exclamation marks make 20. The emoji take several
    // code units each, so a limit on the length of the string would cut the name short.
    type(QStringLiteral("usernameField"), longest + QStringLiteral("x"));
    EXPECT_EQ(fieldText(QStringLiteral("usernameField")), longest);
    // The spaces around the name are deliberate: the newcomer test expects them unchanged in the
    // stored member.
    type(QStringLiteral("usernameField"), QStringLiteral(" Newcomer "));
    click(QStringLiteral("birthdayBox"));
    ASSERT_TRUE(sheetShown(QStringLiteral("datePickerSheet")));
    grab(QStringLiteral("date-picker"));
    // The picker is confirmed on the day it opens with, which is the limit day that the second
    // added above is for.
    click(QStringLiteral("datePickerConfirm"));
    click(QStringLiteral("gender_male"));
    click(QStringLiteral("languagesBox"));
    ASSERT_TRUE(sheetShown(QStringLiteral("freeSelectionSheet")));
    // The newcomer test later expects this first row to be stored as "English".
    click(QStringLiteral("selectRow_0"));
    grab(QStringLiteral("languages-sheet"));
    click(QStringLiteral("freeSelectionConfirm"));
    // Continuing waits until the button reports that the form is complete; a tap on the incomplete
    // form brought the required-fields toast above.
    ASSERT_TRUE(waitFor([&] {
      return find(QStringLiteral("basicInformationContinue"))->property("active").toBool();
    }));
    grab(QStringLiteral("basic-information-filled"));
    click(QStringLiteral("basicInformationContinue"));
  }
  // A member with a verified address, a name and (unless told otherwise) a photo, signed out.
  void makeReturningMember(bool withPhoto = true) {
    // Has to run before startApp(), so that the app starts signed out. Creating the account also
    // signs it in, which the verification mail and the profile write rely on, so signing out comes
    // last. With the address verified and the name set, a photo decides the route after sign-in:
    // RootRoute with one, UploadPhotoRoute without.
    const QString uid = run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                                 QStringLiteral("secret-pass-1")))
                            .user.uid;
    run(auth->sendEmailVerification());
    // The lookbehind keeps "oobCode=" out of the match and the class stops at "&" or white space,
    // so "oobCode=abc&lang=en" yields "abc".
    run(auth->applyActionCode(firstMatch(lastMessageTo(QStringLiteral("ann@example.com")),
                                         QStringLiteral("(?<=oobCode=)[^&\\s]+"))));
    run(models::personsRef().doc(uid).reference().set(models::Person{
        .uid = uid,
        .username = QStringLiteral("Ann"),
        .photos = withPhoto ? QStringList{QStringLiteral("https://files.example/ann.jpg")}
                            : QStringList{}}.toJson()));
    run(auth->signOut());
  }
  // From the landing page, with the address and password of makeReturningMember().
  void signInAsReturningMember() {
    // An ASSERT inside a helper leaves just the helper, so callers wrap this one in
    // ASSERT_NO_FATAL_FAILURE to stop the test too. It ends with the tap; which route follows
    // depends on the member's profile and is for the caller to await.
    ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
    click(QStringLiteral("landing_sign_in_with_email"));
    ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
    type(QStringLiteral("emailField"), QStringLiteral("ann@example.com"));
    type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
    click(QStringLiteral("continueButton"));
  }
  static constexpr int kSettle = 400;
  // Grabs the window in light and dark to build/test-output/sign-in/<name>-{light,dark}.png.
  void grab(const QString& name) {
    // Built from the directory of the test program, so the pictures land in the same place
    // whatever the working directory is.
    const QString base =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../test-output/sign-in/") + name;
    for (const auto& [mode, suffix] :
         {std::pair{Theme::Mode::Light, "-light.png"}, std::pair{Theme::Mode::Dark, "-dark.png"}}) {
      Theme::instance().applyMode(mode);
      // Only for the picture: the views' animations (a digit popping in, a toast fading in) run
      // on real time; nothing is asserted after this wait that depends on it.
      QTest::qWait(kSettle);
      // The picture is written but not compared with a reference, so this fails when saving fails
      // and not when the look of a page changes.
      EXPECT_TRUE(harness->grabTo(base + QString::fromLatin1(suffix))) << name.toStdString();
    }
    // Ends in the light theme with a fresh frame, so taking a picture does not change the theme
    // for the steps that follow.
    Theme::instance().applyMode(Theme::Mode::Light);
    harness->waitForFrame();
  }
  // Returns the whole match, not a group, and an empty string if there is none. Patterns therefore
  // use lookarounds to cut off what should not be part of the result.
  static QString firstMatch(const QString& text, const QString& pattern) {
    return QRegularExpression(pattern).match(text).captured(0);
  }

  // Shared with the service registry, so a test can read the upload count or switch on failures
  // while the app uses the same object.
  std::shared_ptr<FakePhotoIntake> intake = std::make_shared<FakePhotoIntake>();
  std::shared_ptr<platform::IncomingLinks> links = std::make_shared<platform::IncomingLinks>();
  std::unique_ptr<QmlHarness> harness;
};

// The new account lacks a verified address, a name and a photo, so the pages come in that order
// and the root route opens last.
TEST_F(SignInFlowTest, ANewcomerSignsUpByEmailFollowsTheLinkAndGoesOnToOnboarding) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // The root screen's follow-up checks run a second or two after the first frame, long before a
  // newcomer has signed up.
  advance(std::chrono::seconds(2));
  grab(QStringLiteral("landing"));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  grab(QStringLiteral("email-sign-in-empty"));
  type(QStringLiteral("emailField"), QStringLiteral("new@example.com"));
  // The spaces belong to the password; the end of the test shows that the trimmed form is refused.
  type(QStringLiteral("passwordField"), QStringLiteral(" spaced pass "));
  grab(QStringLiteral("email-sign-in-ready"));
  click(QStringLiteral("continueButton"));

  ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));
  grab(QStringLiteral("email-verification"));
  // Taken from the mail as a reader would tap it: the app's own scheme up to the next white space.
  // Delivering it through `links` then plays the system handing the address to the app.
  const QString link = firstMatch(lastMessageTo(QStringLiteral("new@example.com")),
                                  QStringLiteral(R"(marovine://\S+)"));
  ASSERT_FALSE(link.isEmpty());
  links->deliver(link);
  ASSERT_TRUE(reach(QStringLiteral("BasicInformationRoute")));
  fillBasicInformation();
  ASSERT_TRUE(reach(QStringLiteral("UploadPhotoRoute")));
  grab(QStringLiteral("upload-photo-empty"));
  click(QStringLiteral("uploadPhotoContinue"));  // nothing chosen yet: nothing happens
  click(QStringLiteral("photoFrame"));
  ASSERT_TRUE(sheetShown(QStringLiteral("photoSourceSheet")));
  grab(QStringLiteral("photo-source-sheet"));
  click(QStringLiteral("photoSource_gallery"));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("photoPreview"))->isVisible(); }));
  grab(QStringLiteral("upload-photo-cropped"));
  // Choosing and cropping store nothing yet; the upload belongs to the continue button.
  EXPECT_EQ(intake->stores, 0);
  click(QStringLiteral("uploadPhotoContinue"));
  ASSERT_TRUE(reach(QStringLiteral("RootRoute")));
  // The whole stack is compared, so an onboarding page left underneath, to which one could go
  // back, would fail the test.
  EXPECT_EQ(router().stackNames(), QStringList{QStringLiteral("RootRoute")});
  // The same bytes with and without a filter: one upload, named twice.
  EXPECT_EQ(intake->stores, 1);
  // Read back from the store and not from the app's state, so the checks below cover what was
  // really written.
  const models::Person stored = models::Person::fromJson(
      run(models::personsRef().doc(auth->currentUser()->uid).reference().get()).data());
  EXPECT_EQ(stored.username, QStringLiteral(" Newcomer "));
  EXPECT_EQ(stored.gender, models::Gender::male);
  EXPECT_EQ(stored.languages, QStringList{QStringLiteral("English")});
  ASSERT_TRUE(stored.birthday.has_value());
  ASSERT_EQ(stored.photos.size(), 1);
  EXPECT_EQ(stored.photoOriginals, stored.photos);

  // The password was taken as typed, spaces and all.
  EXPECT_EQ(errorOf(auth->signInWithEmailAndPassword(QStringLiteral("new@example.com"),
                                                     QStringLiteral("spaced pass"))),
            QStringLiteral("wrong-password"));
}

// The server-side steps, as far as the app calls them: their names and payloads.
class RecordingFunctions : public platform::functions::FunctionsBackend {
 public:
  QCoro::Task<QByteArray> invoke(platform::Caller, QString name, QByteArray payload) override {
    // Records the call and answers with an empty result without running a step. A test with this
    // backend shows what the app sends and in which order, not what the backend does with it.
    calls.append({name, payload});
    co_return QByteArrayLiteral("{\"result\":{}}");
  }
  QList<std::pair<QString, QByteArray>> calls;
};

// Both attempts run on one page, to show that a refused sign-in leaves it usable.
TEST_F(SignInFlowTest, AReturningMemberSignsInAndGoesStraightToTheRootRoute) {
  makeReturningMember();
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  type(QStringLiteral("emailField"), QStringLiteral("ann@example.com"));
  type(QStringLiteral("passwordField"), QStringLiteral("wrong-pass"));
  click(QStringLiteral("continueButton"));
  // A wrong password: the Part's text, the page and everything typed stay.
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("wrongPassword"))));
  grab(QStringLiteral("email-sign-in-wrong-password"));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("EmailAuthRoute"));
  EXPECT_EQ(fieldText(QStringLiteral("emailField")), QStringLiteral("ann@example.com"));
  EXPECT_EQ(fieldText(QStringLiteral("passwordField")), QStringLiteral("wrong-pass"));
  // A loading overlay that outlives its flow would stay over the page, so the failed attempt has
  // to take down the one it put up.
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  // The address is not typed again: the refused attempt has to have kept it.
  type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
  click(QStringLiteral("continueButton"));
  ASSERT_TRUE(reach(QStringLiteral("RootRoute")));
  EXPECT_EQ(router().stackNames(), QStringList{QStringLiteral("RootRoute")});
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

TEST_F(SignInFlowTest,
       ALinkCarriedRsvpWaitsForTheMembersConfirmationAndItsSecretStaysInTheKeyStore) {
  makeReturningMember();
  auto functions = std::make_shared<RecordingFunctions>();
  PluginRegistry::instance()
      .registrar(QStringLiteral("callable_functions"))
      .provide(std::make_shared<platform::functions::CallableFunctions>(
          functions, std::make_shared<platform::FixedCallerIdentity>()));
  // The arguments are the activity, the link's secret and the RSVP. The RSVP goes into the
  // preferences, while the secret is kept apart in the key store, as the checks below and at the
  // end of the test show.
  run(GuestSignupPrefillService::mergeRsvpFromDeepLink(
      QStringLiteral("a1"), QStringLiteral("secret-1"), QStringLiteral("r1")));
  const QString stored =
      prefs->getString(QStringLiteral("guest_signup_prefill_v1")).value_or(QString());
  EXPECT_TRUE(stored.contains(QStringLiteral("r1")));
  EXPECT_FALSE(stored.contains(QStringLiteral("secret-1")));
  EXPECT_TRUE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());

  startApp();
  ASSERT_NO_FATAL_FAILURE(signInAsReturningMember());
  OverlayService& overlays = OverlayService::instance();
  // topLayer() is negative while no alert is up; otherwise it is the handle that close() takes.
  ASSERT_TRUE(waitFor([&] { return overlays.topLayer(OverlayService::LayerKind::Alert) >= 0; }));
  grab(QStringLiteral("guest-rsvp-confirmation"));
  const auto names = [&] {
    QStringList out;
    for (const auto& call : functions->calls) out.append(call.first);
    return out;
  };
  // Before the member's word, only the page's question whether the address has an account.
  EXPECT_EQ(names(), QStringList{QStringLiteral("lookupAccountRegistrationHint")});
  // Closes the alert with the answer its button would give, without searching for the button.
  overlays.close(overlays.topLayer(OverlayService::LayerKind::Alert), QStringLiteral("confirm"));
  ASSERT_TRUE(reach(QStringLiteral("RootRoute")));
  // This list hides the fixture's `links` member for the rest of the test.
  QList<QByteArray> links;
  for (const auto& [name, payload] : functions->calls) {
    if (name == QLatin1String("linkWebGuestRsvpToUser")) links.append(payload);
  }
  // One confirmation has to lead to one call; a second would link the same RSVP twice.
  ASSERT_EQ(links.size(), 1);
  // The secret leaves the device in this payload, after the member's word and not before.
  EXPECT_TRUE(links[0].contains("secret-1"));
  // Once the RSVP is linked, both parts are removed: the record in the preferences and the secret
  // in the key store. A part left behind could raise the question again later.
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("guest_signup_prefill_v1")));
  EXPECT_FALSE(run(keys->read(QStringLiteral("guest_signup_prefill_v1.linkSecret"))).has_value());
}

// A visitor opens an activity link of the web flow, then signs up: the link's web RSVP waits for
// the new member's word, and where the visitor came from is recorded for the new account.
TEST_F(SignInFlowTest, AnActivityLinkCarriesItsWebRsvpAndItsOriginIntoTheSignUp) {
  // Delivered before the app exists, so the link has to be held until the app listens. Its parts
  // end up in different places: web_rsvp and guest_link in the pending RSVP, source and step in
  // that record's deepLinkSource and deepLinkStep, and g under pga_v1_mv_src.
  links->deliver(
      QStringLiteral("https://marovine.app/a/ABCDEFGHIJ0123456789"
                     "?web_rsvp=r1&guest_link=secret-1&source=web&step=rsvp&s=a&g=aq_7"));
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // The landing page can be up before the link has been handled, so the record is awaited and not
  // read at once.
  ASSERT_TRUE(waitFor([&] { return GuestSignupPrefillService::hasActiveGuestSignupPrefill(); }));
  const QString record =
      prefs->getString(QStringLiteral("guest_signup_prefill_v1")).value_or(QString());
  EXPECT_TRUE(record.contains(QStringLiteral("\"deepLinkSource\":\"web\"")));
  EXPECT_TRUE(record.contains(QStringLiteral("\"deepLinkStep\":\"rsvp\"")));
  EXPECT_FALSE(record.contains(QStringLiteral("secret-1")));
  EXPECT_EQ(prefs->getString(QStringLiteral("pga_v1_mv_src")), QStringLiteral("aq_7"));

  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  type(QStringLiteral("emailField"), QStringLiteral("new@example.com"));
  type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
  click(QStringLiteral("continueButton"));
  // The link could have been forwarded: its RSVP is taken over only with the member's word.
  OverlayService& overlays = OverlayService::instance();
  ASSERT_TRUE(waitFor([&] { return overlays.topLayer(OverlayService::LayerKind::Alert) >= 0; }));
  // Refusing the RSVP does not stop the sign-up, which goes on to the verification page; the
  // pending record is dropped all the same, as checked below.
  overlays.close(overlays.topLayer(OverlayService::LayerKind::Alert), QStringLiteral("cancel"));
  ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));

  const QString uid = auth->currentUser()->uid;
  // The attribution document is keyed by the new account's id. Once the origin is stored there,
  // the copy in the preferences is gone, so it cannot be credited to another account later.
  const MapValue attribution =
      run(store.doc(QStringLiteral("growth_attribution/") + uid).get()).data();
  EXPECT_EQ(attribution.value("acquisition_source"), Value("share_activity"));
  EXPECT_EQ(attribution.value("mv_src"), Value("aq_7"));
  EXPECT_FALSE(prefs->containsKey(QStringLiteral("pga_v1_mv_src")));
  EXPECT_FALSE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  // Records an error just to have a report written, since the user id attached to the reports can
  // be read from that file alone.
  run(crash->recordError(QStringLiteral("StateError"), QStringLiteral("after the sign-up"), {}));
  QFile reports(crash->reportFile());
  ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
  EXPECT_TRUE(reports.readAll().contains(("\"user_id\":\"" + uid + "\"").toUtf8()));
}

TEST_F(SignInFlowTest, ATakenAddressOnTheRegisterPageKeepsTheOldSignIn) {
  run(auth->createUserWithEmailAndPassword(QStringLiteral("taken@example.com"),
                                           QStringLiteral("secret-pass-1")));
  run(auth->signOut());
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // The address is new the first time (the account is made) and known the second.
  const auto signInByEmail = [&] {
    click(QStringLiteral("landing_sign_in_with_email"));
    // Inside a lambda an ASSERT leaves just the lambda, which is why both calls below are wrapped
    // in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
    type(QStringLiteral("emailField"), QStringLiteral("first@example.com"));
    type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-2"));
    click(QStringLiteral("continueButton"));
    ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));
  };
  ASSERT_NO_FATAL_FAILURE(signInByEmail());
  // Kept to show later that the account stays the same one, first after signing in again and then
  // after the new address is linked.
  const QString uid = auth->currentUser()->uid;
  const auto changeAddress = [&](const QString& email) {
    type(QStringLiteral("registerEmailField"), email);
    // Both new addresses are tried with this password, which was not the one chosen for the first
    // address. The end of the test relies on the difference to tell which address it was linked
    // to.
    type(QStringLiteral("registerPasswordField"), QStringLiteral("secret-pass-3"));
    type(QStringLiteral("registerConfirmField"), QStringLiteral("secret-pass-3"));
    click(QStringLiteral("registerContinue"));
  };
  click(QStringLiteral("changeEmailButton"));
  ASSERT_TRUE(reach(QStringLiteral("RegisterRoute")));
  changeAddress(QStringLiteral("taken@example.com"));
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("emailAlreadyInUse"))));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("RegisterRoute"));
  // Nothing was lost: the member signs out and back in with the old address and its password,
  // and from there links a free one.
  ASSERT_TRUE(auth->currentUser().has_value());
  EXPECT_TRUE(auth->currentUser()->hasProvider(QStringLiteral("password")));
  click(QStringLiteral("registerSignOut"));
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  ASSERT_FALSE(auth->currentUser().has_value());
  ASSERT_NO_FATAL_FAILURE(signInByEmail());
  EXPECT_EQ(auth->currentUser()->uid, uid);
  click(QStringLiteral("changeEmailButton"));
  ASSERT_TRUE(reach(QStringLiteral("RegisterRoute")));
  changeAddress(QStringLiteral("second@example.com"));
  ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));
  run(auth->signOut());

  // The old address was never linked again with the password typed for another one.
  EXPECT_NE(errorOf(auth->signInWithEmailAndPassword(QStringLiteral("first@example.com"),
                                                     QStringLiteral("secret-pass-3"))),
            QString());
  // The new address leads to the id from the start of the test, so it was linked to that account
  // and did not make a second one.
  EXPECT_EQ(run(auth->signInWithEmailAndPassword(QStringLiteral("second@example.com"),
                                                 QStringLiteral("secret-pass-3")))
                .user.uid,
            uid);
}

TEST_F(SignInFlowTest, TheResetSheetNamesAnUnknownAddressAndSendsTheLinkToAKnownOne) {
  run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                           QStringLiteral("secret-pass-1")));
  run(auth->signOut());
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  click(QStringLiteral("forgotPasswordLink"));
  ASSERT_TRUE(sheetShown(QStringLiteral("resetPasswordDialog")));

  grab(QStringLiteral("reset-password-step-one"));
  type(QStringLiteral("resetEmailField"), QStringLiteral("nobody@example.com"));
  click(QStringLiteral("resetNextButton"));
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("userNotExists"))));
  // The sheet stays on its first step with the address still in the field, ready to be corrected.
  EXPECT_TRUE(find(QStringLiteral("resetStepOne"))->isVisible());
  EXPECT_EQ(fieldText(QStringLiteral("resetEmailField")), QStringLiteral("nobody@example.com"));

  type(QStringLiteral("resetEmailField"), QStringLiteral("ann@example.com"));
  click(QStringLiteral("resetNextButton"));
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("weHaveSentAResetLinkToYou"))));
  EXPECT_TRUE(waitFor([&] { return find(QStringLiteral("resetStepTwo"))->isVisible(); }));
  grab(QStringLiteral("reset-password-step-two"));
  // Accounts send verification mails to the same address too; the mode in the link shows that this
  // one resets the password.
  EXPECT_TRUE(lastMessageTo(QStringLiteral("ann@example.com"))
                  .contains(QStringLiteral("mode=resetPassword")));
}

// The app joins a network server that has stopped: each sign-in form says what is wrong in the
// app's own words for a lost connection, the same on every form, and none blames what the member
// typed (a wrong address, a number, a code it could not send).
TEST_F(SignInFlowTest, WithTheServerStoppedEverySignInFormSaysTheServerCannotBeReached) {
  test::LoopbackServer server(workspace.path(QStringLiteral("server.sqlite")));
  const auto connection = server.connect();
  // Waiting for a working connection first makes sure that the Offline state below comes from
  // losing the server and not from never having reached it.
  ASSERT_TRUE(test::LoopbackServer::waitOnline(*connection));
  // Replaces the fixture's account client by one that works over the connection. It has its own
  // profile directory, so no session of the embedded client is picked up.
  auth = std::make_shared<platform::auth::Auth>(
      std::make_shared<platform::remote::RemoteAuthBackend>(connection),
      workspace.profileDir(QStringLiteral("remote")) + QStringLiteral("/auth_session"));
  run(auth->ready());
  // Comes after `auth` is replaced, so that the app is given the remote client.
  registerPlugins(true);
  PluginRegistry::instance()
      .registrar(QStringLiteral("backend_link"))
      .provide<platform::BackendLink>(connection);
  server.kill();
  // The app starts once the connection has noticed the loss, so the forms all meet the same known
  // state.
  ASSERT_TRUE(
      waitFor([&] { return connection->state() == platform::BackendLink::State::Offline; }));
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));

  const QString offline = tr(QStringLiteral("firebaseErrorNetwork"));
  struct Form {
    const char* name;
    std::function<void()> submit;
    const char* field;  // what the member typed: the form shows no error under it
  };
  // The rows depend on their order. The reset form opens from the email page that the first row
  // pushed, and the phone row starts by dismissing the sheet that the second row left open.
  const Form forms[] = {
      {"email-sign-in",
       [&] {
         router().push(EmailAuthRoute());
         ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
         type(QStringLiteral("emailField"), QStringLiteral("ann@example.com"));
         type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
         click(QStringLiteral("continueButton"));
       },
       "emailField"},
      {"password-reset",
       [&] {
         click(QStringLiteral("forgotPasswordLink"));
         ASSERT_TRUE(sheetShown(QStringLiteral("resetPasswordDialog")));
         type(QStringLiteral("resetEmailField"), QStringLiteral("ann@example.com"));
         click(QStringLiteral("resetNextButton"));
       },
       "resetEmailField"},
      {"phone-sign-in",
       [&] {
         OverlayService::instance().dismissTop();
         router().push(PhoneAuthRoute());
         ASSERT_TRUE(reach(QStringLiteral("PhoneAuthRoute")));
         type(QStringLiteral("phoneNumberField"), QStringLiteral("(555) 010-0199"));
         click(QStringLiteral("phoneContinueButton"));
       },
       "phoneNumberField"},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    advance(OverlayService::kToastDuration + std::chrono::seconds(1));  // the last form's toast
    // A toast left from the form before would end the next wait at once and pass for the new
    // form's answer.
    ASSERT_TRUE(waitFor([] { return toastTexts().isEmpty(); }));
    form.submit();
    // The form waits for the server a little, as every request does (kOfflineGrace).
    ASSERT_TRUE(waitFor([&] {
      if (!toastTexts().isEmpty()) return true;
      // The clock moves half a second per turn and just while there is no toast. A single long
      // jump could carry the new toast past its own lifetime before it is seen.
      advance(std::chrono::milliseconds(500));
      return false;
    }));
    // Comparing the whole list also catches a second toast next to the expected one.
    EXPECT_EQ(toastTexts(), QStringList{offline});
    EXPECT_EQ(find(QLatin1String(form.field))->property("errorText").toString(), QString());
    grab(QStringLiteral("server-offline-") + QLatin1String(form.name));
  }
}

TEST_F(SignInFlowTest, ANewcomerSignsUpByPhoneThenLinksAnAddress) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  click(QStringLiteral("signInWithPhoneButton"));
  ASSERT_TRUE(reach(QStringLiteral("PhoneAuthRoute")));
  // The translation locale has the region US.
  ASSERT_TRUE(waitFor([&] {
    return find(QStringLiteral("countryLabel"))->property("text") == QStringLiteral("US +1");
  }));
  // Typed as people write it at home. With the country set to US the punctuation goes and the
  // prefix comes in front: "(555) 010-0199" becomes "+15550100199".
  type(QStringLiteral("phoneNumberField"), QStringLiteral("(555) 010-0199"));
  grab(QStringLiteral("phone-sign-in"));
  click(QStringLiteral("countryButton"));
  ASSERT_TRUE(sheetShown(QStringLiteral("countryPickerSheet")));
  grab(QStringLiteral("country-picker"));
  // Dismissed without a choice, so the country has to stay the one it was.
  OverlayService::instance().dismissTop();
  click(QStringLiteral("phoneContinueButton"));
  ASSERT_TRUE(reach(QStringLiteral("VerificationCodeRoute")));
  EXPECT_EQ(find(QStringLiteral("verificationPhone"))->property("text"),
            QStringLiteral("+15550100199"));
  // The word boundaries ask for six digits standing alone, so part of a longer number in the
  // message is not taken for the code.
  const QString code =
      firstMatch(lastMessageTo(QStringLiteral("+15550100199")), QStringLiteral(R"(\b\d{6}\b)"));
  ASSERT_EQ(code.size(), 6);

  // A wrong code: the Part's text, and the digits stay to be edited.
  const QString wrong =
      code.left(5) + (code.endsWith(QLatin1Char('0')) ? QStringLiteral("1") : QStringLiteral("0"));
  // The wrong code differs from the right one in its last digit: 123450 becomes 123451, and 123456
  // becomes 123450. No button is pressed, since the sixth digit sends the code off.
  type(QStringLiteral("codeInput"), wrong);
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("wrongOTP"))));
  EXPECT_EQ(find(QStringLiteral("codeInput"))->property("text"), wrong);
  grab(QStringLiteral("verification-code-wrong"));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("VerificationCodeRoute"));

  type(QStringLiteral("codeInput"), code);
  // No address yet: the profile guard leads to the register page.
  ASSERT_TRUE(reach(QStringLiteral("RegisterRoute")));
  // The member document exists as soon as the phone sign-in succeeds, before an address is linked.
  EXPECT_TRUE(run(models::personsRef().doc(auth->currentUser()->uid).get()).exists());
  type(QStringLiteral("registerEmailField"), QStringLiteral("phone@example.com"));
  type(QStringLiteral("registerPasswordField"), QStringLiteral("secret-pass-2"));
  // Differs from the password on purpose: the mismatch shows under this field and the page stays.
  type(QStringLiteral("registerConfirmField"), QStringLiteral("secret-pass-3"));
  click(QStringLiteral("registerContinue"));
  EXPECT_TRUE(waitFor([&] {
    return find(QStringLiteral("registerConfirmField"))->property("errorText") ==
           tr(QStringLiteral("passwordVerifyFailed"));
  }));
  grab(QStringLiteral("register-mismatch"));
  // Correcting this field is enough, as the address and the password are still there.
  type(QStringLiteral("registerConfirmField"), QStringLiteral("secret-pass-2"));
  click(QStringLiteral("registerContinue"));
  ASSERT_TRUE(reach(QStringLiteral("EmailVerificationRoute")));
  EXPECT_EQ(find(QStringLiteral("verificationSentLine"))->property("emphasis"),
            QStringLiteral("phone@example.com"));
  // Not verified yet: the page says so and stays.
  click(QStringLiteral("emailVerifiedButton"));
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("emailNotVerified"))));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("EmailVerificationRoute"));
}

TEST_F(SignInFlowTest, AnExpiredCodeShowsThePartsTextAndKeepsTheDigits) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  router().push(PhoneAuthRoute());
  ASSERT_TRUE(reach(QStringLiteral("PhoneAuthRoute")));
  type(QStringLiteral("phoneNumberField"), QStringLiteral("5550100188"));
  click(QStringLiteral("phoneContinueButton"));
  ASSERT_TRUE(reach(QStringLiteral("VerificationCodeRoute")));
  const QString code =
      firstMatch(lastMessageTo(QStringLiteral("+15550100188")), QStringLiteral(R"(\b\d{6}\b)"));
  // The code itself is right, so its age is the one thing the refusal can come from.
  advance(std::chrono::minutes(11));
  type(QStringLiteral("codeInput"), code);
  // An expired code gets the general text and not the one for a wrong code.
  ASSERT_TRUE(waitForToast(tr(QStringLiteral("unknownError"))));
  EXPECT_EQ(find(QStringLiteral("codeInput"))->property("text"), code);
  EXPECT_FALSE(auth->currentUser().has_value());
}

// The first photo as a member chooses it: the app's own photo chain behind the real file chooser,
// where a path is typed and Enter pressed. A picture reaches the cropper; a text file named .jpg
// and an empty file are refused with a message, and the crop chosen before stays.
TEST_F(SignInFlowTest, TheFirstPhotoIsChosenThroughTheRealFileChooser) {
  const QByteArray oldTemp = qgetenv("TMPDIR");
  // The directory has to exist before TMPDIR names it, or temporary files could not be created
  // there. Keeping it in the workspace lets them go with the test's other files.
  QDir().mkpath(workspace.path(QStringLiteral("tmp")));
  qputenv("TMPDIR", workspace.path(QStringLiteral("tmp")).toUtf8());
  // The file is closed when the lambda returns, so its bytes are on disk before the chooser opens
  // it.
  const auto writeFile = [&](const QString& name, const QByteArray& bytes) {
    QFile file(workspace.path(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  // The name mixes three scripts and spaces, to show that such a path survives being typed into
  // the chooser and read back.
  const QString photo = writeFile(QStringLiteral("portrait صورة 照片.jpg"),
                                  test::jpegBytes(QSize(240, 320), QColor(90, 140, 60)));
  const QString text = writeFile(QStringLiteral("notes.jpg"), "a shopping list, not a picture\n");
  const QString empty = writeFile(QStringLiteral("empty.jpg"), {});
  // Without a photo, the member is led to the upload page after signing in.
  makeReturningMember(false);
  PluginRegistry::instance()
      .registrar(QStringLiteral("photo_library"))
      .provide<platform::images::ImagePicker>(
          std::make_shared<platform::images::DesktopImagePicker>(
              platform::images::chooseImageFileWithDialog));
  PluginRegistry::instance()
      .registrar(QStringLiteral("image_compression"))
      .provide<platform::images::ImageCompressor>(
          std::make_shared<platform::images::QtImageCompressor>());
  startApp();
  // Taken out after startApp(), which put the fake in, and before the sign-in leads to the upload
  // page.
  ServiceRegistry::instance().remove<FirstPhotoIntake>();  // the app's own chain
  ASSERT_NO_FATAL_FAILURE(signInAsReturningMember());
  ASSERT_TRUE(reach(QStringLiteral("UploadPhotoRoute")));

  FileDialogDriver chooser;
  // Goes through the source sheet each time and tells whether the chooser window came up.
  const auto openChooser = [&] {
    click(QStringLiteral("photoFrame"));
    EXPECT_TRUE(sheetShown(QStringLiteral("photoSourceSheet")));
    click(QStringLiteral("photoSource_gallery"));
    return chooser.waitForOpen();
  };
  const QString unreadable = tr(QStringLiteral("photoUnreadableTitle")) + QLatin1Char('\n') +
                             tr(QStringLiteral("photoUnreadableMessage"));

  ASSERT_TRUE(openChooser());
  ASSERT_TRUE(chooser.choose(photo));
  QQuickItem* cropper = nullptr;
  // The cropper does not exist until the picture has been read, so it is searched with findItem(),
  // which does not record a failure for a miss.
  ASSERT_TRUE(waitFor([&] {
    cropper = findItem(harness->root(), QStringLiteral("photoCroppingDialog"));
    return cropper != nullptr;
  }));
  auto* logic = qvariant_cast<PhotoCroppingLogic*>(cropper->property("logic"));
  // The dialog is there before its picture is ready to be cropped, so the confirmation waits for
  // the logic to say so.
  ASSERT_TRUE(waitFor([&] { return logic->isReady(); }));
  click(QStringLiteral("cropConfirm"));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("photoPreview"))->isVisible(); }));
  // Remembered to show after each refused file that the earlier crop is still the one on display.
  const QVariant preview = find(QStringLiteral("photoPreview"))->property("source");

  ASSERT_TRUE(openChooser());
  ASSERT_TRUE(chooser.choose(text));
  ASSERT_TRUE(waitForToast(unreadable));
  grab(QStringLiteral("first-photo-unreadable"));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("UploadPhotoRoute"));
  EXPECT_EQ(find(QStringLiteral("photoPreview"))->property("source"), preview);

  // An empty file: the member is told at once, without being asked to choose again.
  const auto told = [&] { return toastTexts().count(unreadable); };
  // The toast for the text file may still be up with the same words, so a higher count is the sign
  // of a new one.
  const qsizetype toldBefore = told();
  ASSERT_TRUE(openChooser());
  ASSERT_TRUE(chooser.choose(empty));
  ASSERT_TRUE(chooser.waitForClosed());
  ASSERT_TRUE(waitFor([&] { return told() > toldBefore; }));
  // No second chooser was opened behind the message.
  EXPECT_EQ(chooser.window(), nullptr);
  EXPECT_EQ(router().topRouteName(), QStringLiteral("UploadPhotoRoute"));
  EXPECT_EQ(find(QStringLiteral("photoPreview"))->property("source"), preview);
  EXPECT_TRUE(find(QStringLiteral("photoPreview"))->isVisible());
  qputenv("TMPDIR", oldTemp);
}

TEST_F(SignInFlowTest, AFailedFirstPhotoUploadKeepsThePhotoAndPointsToTheReport) {
  // Wraps the backend for the app's own document store, so a test can cut off member writes at any
  // moment.
  auto connection = std::make_shared<MemberWritesLost>(backend);
  PluginRegistry::instance()
      .registrar(QStringLiteral("document_store"))
      .provide(std::make_shared<DocumentStore>(connection));
  // Drops the references that were made for the former store; without this the models could go on
  // writing past the wrapper. It has to happen before the member below is written.
  models::resetGlobalReferences();
  makeReturningMember(false);
  startApp();
  ASSERT_NO_FATAL_FAILURE(signInAsReturningMember());
  ASSERT_TRUE(reach(QStringLiteral("UploadPhotoRoute")));
  click(QStringLiteral("photoFrame"));
  ASSERT_TRUE(sheetShown(QStringLiteral("photoSourceSheet")));
  click(QStringLiteral("photoSource_gallery"));
  ASSERT_TRUE(waitFor([&] { return find(QStringLiteral("photoPreview"))->isVisible(); }));
  QClipboard& clipboard = *QGuiApplication::clipboard();
  const QString hint = photoUploadFailClipboardUserHint();
  // Both failures show the same hint, so the second is recognised by a higher count and not by the
  // text being there.
  const auto toldAgain = [&](qsizetype before) {
    return waitFor([&] { return toastTexts().count(hint) > before; });
  };

  // The storage failed: its report is its own, nothing more goes to the clipboard.
  clipboard.setText(QStringLiteral("before"));
  intake->failStores = true;
  click(QStringLiteral("uploadPhotoContinue"));
  ASSERT_TRUE(toldAgain(0));
  // The marker set above is untouched, so this page put no report of its own on the clipboard.
  EXPECT_EQ(clipboard.text(), QStringLiteral("before"));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("UploadPhotoRoute"));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  // Stored, but the member document cannot be written: that failure is reported here.
  intake->failStores = false;
  // The storage works again here, so the failure now comes from writing the new photo's address
  // into the member document.
  connection->refuseMember = true;
  const qsizetype told = toastTexts().count(hint);
  click(QStringLiteral("uploadPhotoContinue"));
  ASSERT_TRUE(toldAgain(told));
  EXPECT_TRUE(clipboard.text().contains(QStringLiteral("upload_photo_submit")))
      << clipboard.text().toStdString();
  grab(QStringLiteral("first-photo-upload-failed"));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("UploadPhotoRoute"));
  EXPECT_TRUE(find(QStringLiteral("photoPreview"))->isVisible());

  // The photo is still chosen: the next try goes through.
  connection->refuseMember = false;
  click(QStringLiteral("uploadPhotoContinue"));
  ASSERT_TRUE(reach(QStringLiteral("RootRoute")));
}

// A visitor who answered an invitation as a guest (a real RSVP through the backend's guest step)
// and now signs up on the sign-in pages with an address or a number that already has an account.
class GuestSignUpTest : public SignInFlowTest {
 protected:
  // The backend's steps, with the payloads of the lookups written down on the way.
  class LookupsSeen : public platform::functions::FunctionsBackend {
   public:
    explicit LookupsSeen(std::shared_ptr<backend::FunctionHost> steps)
        : m_steps(std::move(steps)) {}
    QCoro::Task<QByteArray> invoke(platform::Caller caller, QString name,
                                   QByteArray payload) override {
      // Compared and copied first, because the name and the payload are moved away in the call
      // below. The step still runs for real, so the answer the app gets comes from the backend.
      if (name == QLatin1String("lookupAccountRegistrationHint")) payloads.append(payload);
      co_return co_await m_steps->invoke(std::move(caller), std::move(name), std::move(payload));
    }
    QList<QByteArray> payloads;

   private:
    std::shared_ptr<backend::FunctionHost> m_steps;
  };

  // Sends the app's calls through `lookups` to the real guest steps. The caller identity comes
  // from the account client, so the steps see a visitor or a member, depending on who is signed
  // in.
  GuestSignUpTest() {
    backend::registerGuestSteps(*steps, workspace.backendFile());
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(
            lookups, std::make_shared<platform::auth::AuthCallerIdentity>()));
  }
  // Runs before startApp() and without views: it stores an activity that strangers may see, then
  // submits the app's own guest form for it as "Gus".
  void answerAsGuest() {
    models::Activity activity{.uid = QStringLiteral("host"),
                              .name = QStringLiteral("Picnic"),
                              .createdAt = DateTime::now(true),
                              .age = 30,
                              .gender = models::Gender::female};
    activity.state = models::ActivityState::scheduled;
    activity.participants = {QStringLiteral("host")};
    activity.allowStrangersToSee = true;
    activity.id = QStringLiteral("open");
    run(store.doc(QStringLiteral("activities/open")).set(models::toFirestore(activity)));
    // Declared before the form, which refers to it, so it is destroyed after the form.
    QObject page;
    GuestJoinFormLogic form(activity, {.page = &page});
    form.setPhoto(jpegBytes(QSize(640, 480)), {});
    run(form.submitNow(QStringLiteral("Gus")));
    // This pending record makes the sign-in pages ask about an existing account; without it they
    // would go straight on.
    ASSERT_TRUE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  }
  // An account that signs in by phone, signed out again.
  void makePhoneMember(const QString& e164) {
    QString verificationId;
    platform::auth::PhoneVerificationCallbacks callbacks;
    callbacks.codeSent = [&](const QString& id, const QString&) { verificationId = id; };
    run(auth->verifyPhoneNumber(e164, std::chrono::seconds(60), {}, callbacks));
    // The callback fills a local variable, so the function has to wait here for the id before it
    // can build the credential, and must not return earlier.
    ASSERT_TRUE(waitFor([&] { return !verificationId.isEmpty(); }));
    const QString code = firstMatch(lastMessageTo(e164), QStringLiteral(R"(\b\d{6}\b)"));
    run(auth->signInWithCredential(platform::auth::AuthCredential::phone(verificationId, code)));
    run(auth->signOut());
  }
  // The outbox keeps earlier messages, so callers compare the count before and after a step to
  // tell whether something was sent.
  qsizetype messagesTo(const QString& recipient) {
    qsizetype n = 0;
    for (const auto& m : backend::Accounts(workspace.backendFile(), {}).outbox())
      n += m.recipient == recipient ? 1 : 0;
    return n;
  }
  // The existing-account dialog is up with `bodyKey`'s text; the visitor answers `action`.
  void answerExistingAccount(const char* bodyKey, const char* action) {
    OverlayService& overlays = OverlayService::instance();
    ASSERT_TRUE(waitFor([&] { return overlays.topLayer(OverlayService::LayerKind::Alert) >= 0; }));
    // While the question is up no loading overlay may be left, or it would lie over the dialog.
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
    QQuickItem* message = findItem(harness->root(), QStringLiteral("alertMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), tr(QString::fromLatin1(bodyKey)));
    grab(QStringLiteral("existing-account-") + QString::fromLatin1(bodyKey));
    overlays.close(overlays.topLayer(OverlayService::LayerKind::Alert),
                   QString::fromLatin1(action));
  }

  // Declared before `lookups`, which is built from it; members are initialised in the order of
  // their declaration.
  std::shared_ptr<backend::FunctionHost> steps = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  std::shared_ptr<LookupsSeen> lookups = std::make_shared<LookupsSeen>(steps);
};

// The three accounts involved are prepared while signed out again each time, so the app starts
// with a visitor who has a pending RSVP.
TEST_F(GuestSignUpTest, AnAddressOrNumberWithAnAccountIsAskedAboutAndCancelSendsNothing) {
  makeReturningMember();
  ASSERT_NO_FATAL_FAILURE(makePhoneMember(QStringLiteral("+15550100199")));
  ASSERT_NO_FATAL_FAILURE(answerAsGuest());
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));

  // By e-mail, in another case than the account's: cancel leaves the visitor signed out.
  type(QStringLiteral("emailField"), QStringLiteral("Ann@Example.com"));
  type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
  click(QStringLiteral("continueButton"));
  ASSERT_NO_FATAL_FAILURE(answerExistingAccount("guestSignupExistingAccountBodyEmail", "cancel"));
  // Waiting for the dialog to go and for one more frame gives a flow that wrongly went on the
  // chance to show itself before the checks.
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  harness->waitForFrame();
  ASSERT_EQ(lookups->payloads.size(), 1);
  EXPECT_TRUE(lookups->payloads[0].contains("\"ann@example.com\""));
  EXPECT_FALSE(auth->currentUser().has_value());
  EXPECT_EQ(router().topRouteName(), QStringLiteral("EmailAuthRoute"));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  // By phone: cancel sends no code.
  click(QStringLiteral("signInWithPhoneButton"));
  ASSERT_TRUE(reach(QStringLiteral("PhoneAuthRoute")));
  // The number has already received a code in makePhoneMember(), so the checks below compare with
  // this count and not with zero.
  const qsizetype codes = messagesTo(QStringLiteral("+15550100199"));
  type(QStringLiteral("phoneNumberField"), QStringLiteral("(555) 010-0199"));
  click(QStringLiteral("phoneContinueButton"));
  ASSERT_NO_FATAL_FAILURE(answerExistingAccount("guestSignupExistingAccountBodyPhone", "cancel"));
  ASSERT_TRUE(waitFor([&] { return OverlayService::instance().dialogCount() == 0; }));
  harness->waitForFrame();
  EXPECT_EQ(messagesTo(QStringLiteral("+15550100199")), codes);
  EXPECT_EQ(router().topRouteName(), QStringLiteral("PhoneAuthRoute"));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  // Going on signs in to the account the number has: the code page opens.
  click(QStringLiteral("phoneContinueButton"));
  ASSERT_NO_FATAL_FAILURE(answerExistingAccount("guestSignupExistingAccountBodyPhone", "continue"));
  ASSERT_TRUE(reach(QStringLiteral("VerificationCodeRoute")));
  // Going on sends exactly one code; the cancelled attempt before it added none.
  EXPECT_EQ(messagesTo(QStringLiteral("+15550100199")), codes + 1);

  // One question at a time: an address and a number together, or neither, ask nothing.
  lookups->payloads.clear();
  // Both have accounts, so an answer of false shows that the pair was not looked up at all.
  EXPECT_FALSE(run(RegistrationHintService::accountExists(QStringLiteral("ann@example.com"),
                                                          QStringLiteral("+15550100199"))));
  // An address of blanks counts as none given.
  EXPECT_FALSE(run(RegistrationHintService::accountExists(QStringLiteral(" "), {})));
  // The answers above came without a call to the backend, not from a lookup that found nothing.
  EXPECT_TRUE(lookups->payloads.isEmpty());
}

// Going on with an address that has an account signs in to that account: nothing new is made,
// and the carry-over treats the member as a returning one, so its own name and photo stay.
TEST_F(GuestSignUpTest, ContinuingWithAnAddressThatHasAnAccountSignsInToIt) {
  makeReturningMember();
  ASSERT_NO_FATAL_FAILURE(answerAsGuest());
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_email"));
  ASSERT_TRUE(reach(QStringLiteral("EmailAuthRoute")));
  type(QStringLiteral("emailField"), QStringLiteral("ann@example.com"));
  type(QStringLiteral("passwordField"), QStringLiteral("secret-pass-1"));
  click(QStringLiteral("continueButton"));
  ASSERT_NO_FATAL_FAILURE(answerExistingAccount("guestSignupExistingAccountBodyEmail", "continue"));
  ASSERT_TRUE(reach(QStringLiteral("RootRoute")));
  EXPECT_EQ(router().stackNames(), QStringList{QStringLiteral("RootRoute")});
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  ASSERT_TRUE(auth->currentUser());
  EXPECT_EQ(auth->currentUser()->email, QStringLiteral("ann@example.com"));
  const MapValue member =
      run(store.doc(QStringLiteral("users/") + auth->currentUser()->uid).get()).data();
  // The guest form was sent with the name "Gus" and a photo of its own; neither may replace what
  // the account already has.
  EXPECT_EQ(member.value("username"), Value("Ann"));
  EXPECT_EQ(member.value("photos"), Value::array({"https://files.example/ann.jpg"}));
  // The one message is the verification mail from makeReturningMember().
  EXPECT_EQ(messagesTo(QStringLiteral("ann@example.com")), 1) << "no second verification mail";
  // The carry-over is finished, so the pending record is gone and the question does not come up
  // again.
  EXPECT_FALSE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
}

// The landing page's provider buttons, with Google set up against the tests' own OpenID provider
// and the messenger's login through the "browser" and the backend's check; Apple and Facebook are
// not set up here.
class ProviderSignInFlowTest : public SignInFlowTest {
 protected:
  // The backend's check and the signed test logins share this token; a login signed with another
  // one is refused. Its number is also the botId given to the app.
  static constexpr auto kBotToken = "777:bot-token";
  // Replaces the account client set up by the base fixtures with one whose service can verify
  // provider tokens, then registers the plugins anew. The links, the providers and the backend's
  // steps are added after that.
  ProviderSignInFlowTest() {
    backend::Accounts::Options options;
    options.hashCost = backend::PasswordHashCost::Minimal;
    // The account service knows all three providers; the app offers those a test registers.
    for (const auto& [id, issuer] :
         {std::pair{platform::auth::kGoogleProvider, &provider},
          std::pair{platform::auth::kAppleProvider, &appleProvider},
          std::pair{platform::auth::kFacebookProvider, &facebookProvider}}) {
      // Each verifier is tied to one issuer and client id, so a token made for another app does
      // not pass.
      options.verifiers.insert(QLatin1String(id), std::make_shared<backend::OidcVerifier>(
                                                      issuer->issuer(), issuer->clientId));
    }
    // The same service is given to the app's client and to the messenger steps, so an account made
    // by the backend's check is one the app can sign in to.
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
    auth = authClient(accounts, workspace);
    registerPlugins(true);
    auto& plugins = PluginRegistry::instance();
    plugins.registrar(QStringLiteral("incoming_links")).provide(links);
    offer<platform::auth::GoogleSignIn>(QStringLiteral("google_sign_in"),
                                        platform::auth::kGoogleProvider, provider);
    // In place of opening a browser the callback keeps the page's address and reports success.
    // Tests wait for that address and then play the browser themselves.
    plugins.registrar(QStringLiteral("web_view"))
        .provide(std::make_shared<platform::auth::TelegramLogin>(
            platform::auth::TelegramLoginSettings{.botId = QStringLiteral("777")},
            [this](const QUrl& url) {
              telegramPage = url;
              return true;
            }));
    // The host has its own store on the backend file. A test that cuts off the app's member writes
    // therefore does not disturb the backend's steps.
    auto host = std::make_shared<backend::FunctionHost>(
        DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())), nullptr,
        accounts);
    backend::registerTelegramSteps(*host, {.botToken = QLatin1String(kBotToken)}, accounts);
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(
            host, std::make_shared<platform::auth::AuthCallerIdentity>()));
  }
  // The app offers sign-in with the provider that `issuer` plays.
  template <class Interface>
  void offer(const QString& plugin, const char* providerId, TestOidcProvider& issuer) {
    // The loopback provider runs the whole exchange with the issuer; opening the browser is
    // replaced by a call to the issuer itself, which answers as its `member` setting says.
    PluginRegistry::instance().registrar(plugin).provide<Interface>(
        std::make_shared<platform::auth::LoopbackIdentityProvider<Interface>>(
            QLatin1String(providerId),
            platform::auth::OidcClientSettings{.issuer = issuer.issuer(),
                                               .clientId = issuer.clientId},
            [&issuer](const QUrl& url) { return issuer.openInBrowser(url); }));
  }
  // The messenger's page sends the browser back; the loopback page hands its address on.
  void comeBackFromTelegram() {
    // Needs the address that the app opened last. The data is signed with the bot's token and
    // dated by the fake clock, so the backend sees a fresh and valid login.
    const QUrl back = telegramReturnAddress(
        telegramPage, signedTelegramLogin(
                          {{"id", 99}, {"auth_date", kNow}, {"first_name", QStringLiteral("سلمى")}},
                          QLatin1String(kBotToken)));
    QNetworkReply* reply = browser.get(QNetworkRequest(telegramAuthCheck(back)));
    // The answer has to be in before the reply is released; the app works on the login meanwhile.
    ASSERT_TRUE(waitFor([&] { return reply->isFinished(); }));
    reply->deleteLater();
  }
  // Either page means the sign-in worked: an account without an address is asked to register one,
  // and one that has it goes on to the basic information.
  bool onboarding() {
    return waitFor([&] {
      const QString top = router().topRouteName();
      return top == QLatin1String("BasicInformationRoute") || top == QLatin1String("RegisterRoute");
    });
  }

  // In seconds, as the messenger's auth_date is given. It is taken from the fake clock, because
  // real time would not match the time the backend compares with.
  const qint64 kNow = fakeClock.nowMillis() / 1000;
  TestOidcProvider provider;  // Google
  TestOidcProvider appleProvider;
  TestOidcProvider facebookProvider;
  QUrl telegramPage;
  QNetworkAccessManager browser;
};

TEST_F(ProviderSignInFlowTest, GoogleSignsANewMemberInThroughTheBrowser) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // What a button reports follows from the registered plugins: Google was offered in the
  // constructor, Apple was not.
  EXPECT_TRUE(find(QStringLiteral("landing_sign_in_with_google"))->property("available").toBool());
  EXPECT_FALSE(find(QStringLiteral("landing_sign_in_with_apple"))->property("available").toBool());
  grab(QStringLiteral("landing-providers"));

  // Not set up here: the button says so, and nothing else happens.
  click(QStringLiteral("landing_sign_in_with_apple"));
  ASSERT_TRUE(waitForToast(
      QStringLiteral("Apple sign-in is not enabled, please contact the administrator")));

  // The member closes the browser and gives up in the app.
  provider.member = TestOidcProvider::Member::ClosesTheBrowser;
  click(QStringLiteral("landing_sign_in_with_google"));
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), QStringLiteral("alertDialog")); }));
  // Cancelling has to hit a flow that has already sent the browser off, so the test waits for the
  // opened address too and not just for the dialog.
  ASSERT_TRUE(waitFor([&] { return !provider.lastOpened.isEmpty(); }));
  grab(QStringLiteral("continue-in-browser"));
  click(QStringLiteral("alertAction_cancel"));
  // The busy flag has to fall, or the button would not take the next tap.
  ASSERT_TRUE(waitFor([&] {
    auto* logic =
        qvariant_cast<LandingLogic*>(find(QStringLiteral("landingView"))->property("logic"));
    return logic && !logic->googleBusy();
  }));
  EXPECT_EQ(router().topRouteName(), QStringLiteral("LandingRoute"));
  EXPECT_FALSE(auth->currentUser());

  // Now the member consents, and comes back signed in, on the way through onboarding.
  provider.member = TestOidcProvider::Member::Consents;
  click(QStringLiteral("landing_sign_in_with_google"));
  ASSERT_TRUE(onboarding());
  ASSERT_TRUE(auth->currentUser());
  EXPECT_TRUE(auth->currentUser()->hasProvider(QLatin1String(platform::auth::kGoogleProvider)));
  // The sign-in makes the member document as well as the account, before onboarding fills it in.
  EXPECT_TRUE(run(models::personsRef().doc(auth->currentUser()->uid).reference().get()).exists());
}

TEST_F(ProviderSignInFlowTest, TheMessengerLoginIsCheckedByTheBackendAndSignsIn) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  click(QStringLiteral("landing_sign_in_with_telegram"));
  ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
  comeBackFromTelegram();
  ASSERT_TRUE(onboarding()) << router().topRouteName().toStdString();
  ASSERT_TRUE(auth->currentUser());
  EXPECT_TRUE(auth->currentUser()->hasProvider(QLatin1String(platform::auth::kTelegramProvider)));
  // The name comes from the signed login data, so it travelled through the backend's check.
  EXPECT_EQ(auth->currentUser()->displayName, QStringLiteral("سلمى"));
}

TEST_F(ProviderSignInFlowTest, TheMessengerLoginOfAReturningMemberOrOneThatGoesWrong) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  const auto logic = [&] {
    return qvariant_cast<LandingLogic*>(find(QStringLiteral("landingView"))->property("logic"));
  };
  click(QStringLiteral("landing_sign_in_with_telegram"));
  ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
  comeBackFromTelegram();
  ASSERT_TRUE(onboarding());
  // Kept for the end of the test, where the same messenger member has to lead to the same account.
  const QString uid = auth->currentUser()->uid;
  run(ServiceRegistry::instance().find<UserService>().logout());
  // The test goes back to the landing page itself after logging out, so the next part starts from
  // a stack of one page.
  router().replaceAll({LandingRoute()});
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));

  // Closing the browser's page and giving up in the app: nothing is said.
  telegramPage.clear();
  click(QStringLiteral("landing_sign_in_with_telegram"));
  // The address was cleared before the tap; otherwise the one from the sign-in above would end
  // this wait at once.
  ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
  click(QStringLiteral("alertAction_cancel"));
  ASSERT_TRUE(waitFor([&] { return logic() && !logic()->telegramBusy(); }));
  EXPECT_TRUE(toastTexts().isEmpty());

  // Data the bot did not sign is refused by the backend, in its words.
  telegramPage.clear();
  click(QStringLiteral("landing_sign_in_with_telegram"));
  ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
  // The same member's id and a fresh date, but signed with another bot's token, so the signature
  // is the reason for the refusal.
  QNetworkReply* forged = browser.get(QNetworkRequest(telegramAuthCheck(telegramReturnAddress(
      telegramPage, signedTelegramLogin({{"id", 99}, {"auth_date", kNow}},
                                        QStringLiteral("777:someone-elses-token"))))));
  ASSERT_TRUE(waitForToast(QStringLiteral("Invalid authentication data")));
  forged->deleteLater();
  EXPECT_FALSE(auth->currentUser());

  // The same messenger member again: the same account.
  telegramPage.clear();
  click(QStringLiteral("landing_sign_in_with_telegram"));
  ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
  comeBackFromTelegram();
  ASSERT_TRUE(onboarding());
  EXPECT_EQ(auth->currentUser()->uid, uid);
}

// A failure after the backend's check (here the member's record cannot be written) is recorded
// for the developers and told in one of three texts, chosen by what the failure says.
TEST_F(ProviderSignInFlowTest, AMessengerSignInThatFailsAfterTheCheckIsRecordedAndTold) {
  auto connection = std::make_shared<MemberWritesLost>(backend);
  // No member is seeded here, so writes can be refused from the start; the first one to fail is
  // the record that the sign-in makes.
  connection->refuseMember = true;
  PluginRegistry::instance()
      .registrar(QStringLiteral("document_store"))
      .provide(std::make_shared<DocumentStore>(connection));
  models::resetGlobalReferences();
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  const auto logic = [&] {
    return qvariant_cast<LandingLogic*>(find(QStringLiteral("landingView"))->property("logic"));
  };
  // The error code is the same in the three rows, so the toast can depend on the message alone.
  const struct {
    const char* failure;
    const char* toastKey;
  } rows[] = {
      {"the network is unreachable", "telegramNetworkError"},
      {"the verification of the session failed", "telegramVerificationFailed"},
      {"the backend cannot be reached", "telegramLoginFailed"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.failure);
    connection->refusal = Error(errc::kUnavailable, QString::fromLatin1(row.failure));
    telegramPage.clear();
    click(QStringLiteral("landing_sign_in_with_telegram"));
    ASSERT_TRUE(waitFor([&] { return !telegramPage.isEmpty(); }));
    comeBackFromTelegram();
    ASSERT_TRUE(waitForToast(mrv::tr(QString::fromLatin1(row.toastKey))))
        << toastTexts().join(u'|').toStdString();
    // The next row taps the same button, so the flow has to be over first.
    ASSERT_TRUE(waitFor([&] { return logic() && !logic()->telegramBusy(); }));
    EXPECT_EQ(router().topRouteName(), QStringLiteral("LandingRoute"));
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
    // Opened anew in each round, to read what the latest failure has added.
    QFile reports(crash->reportFile());
    ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(reports.readAll()).contains(QString::fromLatin1(row.failure)));
  }
  // The clock is not moved, so the toasts of the three rows are still up; a fourth would mean that
  // one failure was told twice.
  EXPECT_EQ(toastTexts().size(), 3) << toastTexts().join(u'|').toStdString();
}

// Calls the service directly, without views. The backend's step is replaced by one that returns
// whatever `answer` holds, so each row can present a reply that the real step might not give.
TEST_F(ProviderSignInFlowTest, TheMessengerCheckAnswersAreReadAsTheServiceSays) {
  const QString ann = run(auth->createUserWithEmailAndPassword(QStringLiteral("ann@example.com"),
                                                               QStringLiteral("secret-pass-1")))
                          .user.uid;
  run(auth->signOut());
  const QString bob = run(auth->createUserWithEmailAndPassword(QStringLiteral("bob@example.com"),
                                                               QStringLiteral("secret-pass-2")))
                          .user.uid;
  QVariant answer;
  auto host = std::make_shared<backend::FunctionHost>(
      DocumentStore(std::make_shared<backend::SqliteBackend>(workspace.backendFile())), nullptr,
      accounts);
  host->registerStep(QStringLiteral("verifyTelegramLogin"),
                     [&answer](backend::CallContext, QVariant) -> QCoro::Task<QVariant> {
                       // An invalid QVariant plays a check that cannot be reached; a valid one is
                       // returned as it is.
                       if (!answer.isValid())
                         throw Error(errc::kUnavailable, QStringLiteral("the check is down"));
                       co_return answer;
                     });
  TelegramAuthService service(std::make_shared<platform::functions::CallableFunctions>(
                                  host, std::make_shared<platform::auth::AuthCallerIdentity>()),
                              auth);
  const QVariantMap annSignIn{{"success", true},
                              {"userId", ann},
                              {"tempEmail", QStringLiteral("ann@example.com")},
                              {"tempPassword", QStringLiteral("secret-pass-1")}};
  // Works on a copy of the map, so annSignIn stays complete for the next row. A valid value sets
  // the key and an invalid one removes it.
  const auto with = [](QVariantMap map, const char* key, QVariant value) {
    if (value.isValid()) {
      map.insert(QLatin1String(key), value);
    } else {
      map.remove(QLatin1String(key));
    }
    return map;
  };
  // In the row with another account's password the credentials are right and sign Ann in, but her
  // id is not the one in the answer. The service has to notice that after the sign-in and undo it.
  const struct {
    const char* name;
    QVariant answer;
    const char* error;
  } cases[] = {
      {"refused without a reason", QVariantMap{{"success", false}}, "Verification failed"},
      {"refused with one", QVariantMap{{"success", false}, {"error", "Missing hash"}},
       "Missing hash"},
      {"no user", with(annSignIn, "userId", {}), "No user ID received"},
      {"no password", with(annSignIn, "tempPassword", {}), "Login credentials missing"},
      {"another account's password", with(annSignIn, "userId", QStringLiteral("someone")),
       "Account mismatch"},
      {"the check cannot be reached", QVariant(),
       "Cloud Function error: unavailable - the check is down"},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    const TelegramLoginResult result = run(service.loginWithTelegram({{"id", 1}}));
    EXPECT_FALSE(result.success) << c.name;
    EXPECT_EQ(result.error.value_or(QString()), QLatin1String(c.error)) << c.name;
  }
  EXPECT_FALSE(auth->currentUser()) << "a mismatched account is signed out again";

  // Another member signed in before is signed out first.
  run(auth->signInWithEmailAndPassword(QStringLiteral("bob@example.com"),
                                       QStringLiteral("secret-pass-2")));
  // Bob is signed in at this point, and the answer carries Ann's credentials.
  answer = with(annSignIn, "isNewUser", true);
  const TelegramLoginResult result = run(service.loginWithTelegram({{"id", 1}}));
  EXPECT_TRUE(result.success);
  EXPECT_TRUE(result.isNewUser);
  EXPECT_EQ(auth->currentUser()->uid, ann);
  // Makes sure the two ids differ; otherwise the check above could pass without a change of
  // account.
  EXPECT_NE(ann, bob);
}

// All three account providers offered, each played by a provider of the tests' own.
class EveryProviderSignInFlowTest : public ProviderSignInFlowTest {
 protected:
  // The base constructor has set up the verifiers for the three providers and offered Google;
  // these calls add the other two.
  EveryProviderSignInFlowTest() {
    offer<platform::auth::AppleSignIn>(QStringLiteral("apple_sign_in"),
                                       platform::auth::kAppleProvider, appleProvider);
    offer<platform::auth::FacebookSignIn>(QStringLiteral("facebook_sign_in"),
                                          platform::auth::kFacebookProvider, facebookProvider);
  }
  struct Offered {
    const char* name;
    QString button;
    TestOidcProvider* issuer;
    QString scope;  // what the sign-in page is asked for
  };
  // The entries point at the fixture's own providers, so a change made through `issuer` is what
  // the app meets on the next tap. The order matters to the tests that keep expected texts in a
  // list beside it.
  std::vector<Offered> offered() {
    return {{"Google", QStringLiteral("landing_sign_in_with_google"), &provider,
             QStringLiteral("openid email profile")},
            {"Apple", QStringLiteral("landing_sign_in_with_apple"), &appleProvider,
             QStringLiteral("openid name email")},
            {"Facebook", QStringLiteral("landing_sign_in_with_facebook"), &facebookProvider,
             QStringLiteral("openid email public_profile")}};
  }
  // For use while the landing page is there; on another page find() records a failure.
  LandingLogic* landing() {
    return qvariant_cast<LandingLogic*>(find(QStringLiteral("landingView"))->property("logic"));
  }
  // Every flow has ended.
  bool idle() {
    return waitFor([&] {
      LandingLogic* logic = landing();
      return logic && !logic->googleBusy() && !logic->appleBusy() && !logic->facebookBusy();
    });
  }
  void signOutToLanding() {
    run(ServiceRegistry::instance().find<UserService>().logout());
    router().replaceAll({LandingRoute()});
    ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  }
  // Taps `button` and waits for a new toast `text`.
  bool tapUntilToast(const QString& button, const QString& text) {
    // Counted before the tap, so a toast with the same text from an earlier round does not end the
    // wait.
    const qsizetype before = toastTexts().count(text);
    click(button);
    return waitFor([&] { return toastTexts().count(text) > before; });
  }
  // The custom keys of the newest crash record.
  QJsonObject lastCrashKeys() {
    QFile reports(crash->reportFile());
    if (!reports.open(QIODevice::ReadOnly)) return {};
    // The report file holds one JSON record per line. Trimming drops the final line break, which
    // would otherwise leave an empty last piece after the split.
    const QList<QByteArray> lines = reports.readAll().trimmed().split('\n');
    return QJsonDocument::fromJson(lines.last()).object().value(QStringLiteral("keys")).toObject();
  }
  static QString copiedToClipboard(const QString& text) {
    return text + QStringLiteral(
                      "\nThe error has been copied to the clipboard; you can paste it to the "
                      "developers");
  }
};

TEST_F(EveryProviderSignInFlowTest, EachProviderSignsInANewMemberThenTheSameMemberAgain) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  OverlayService& overlay = OverlayService::instance();
  for (const Offered& p : offered()) {
    SCOPED_TRACE(p.name);
    const bool apple = p.issuer == &appleProvider;
    // Each provider's member has an address of their own.
    p.issuer->token.email = QString::fromLatin1(p.name).toLower() + QStringLiteral("@example.com");
    // Another flow's loading overlay is up meanwhile: this flow leaves it alone.
    const int foreign = overlay.showLoading();
    // Started on the logic object and not by a tap, because the other flow's overlay is up over
    // the page at this point.
    if (apple) {
      landing()->signInWithApple();
    } else {
      QMetaObject::invokeMethod(landing(),
                                p.issuer == &provider ? "signInWithGoogle" : "signInWithFacebook");
    }
    ASSERT_TRUE(onboarding()) << toastTexts().join(u'|').toStdString();
    // The one left is the foreign overlay: this flow has removed its own and no other.
    EXPECT_EQ(overlay.loadingCount(), 1);
    overlay.dismissLoading(foreign);
    const QString uid = auth->currentUser()->uid;
    EXPECT_TRUE(run(models::personsRef().doc(uid).reference().get()).exists());
    EXPECT_EQ(QUrlQuery(p.issuer->lastOpened).queryItemValue(QStringLiteral("scope")), p.scope);
    // Apple posts its answer back as a form.
    EXPECT_EQ(p.issuer->formPosts, apple ? 1 : 0);
    ASSERT_NO_FATAL_FAILURE(signOutToLanding());

    // The second round goes through the button, with the issuer unchanged, so it presents the same
    // member and has to find the same account.
    click(p.button);
    ASSERT_TRUE(onboarding());
    EXPECT_EQ(auth->currentUser()->uid, uid);
    ASSERT_NO_FATAL_FAILURE(signOutToLanding());
  }
  EXPECT_TRUE(toastTexts().isEmpty()) << toastTexts().join(u'|').toStdString();
}

TEST_F(EveryProviderSignInFlowTest, CancellingInTheBrowserOrBeforeItEndsTheFlow) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  for (const Offered& p : offered()) {
    SCOPED_TRACE(p.name);
    p.issuer->member = TestOidcProvider::Member::Declines;
    click(p.button);
    // The flow counts as over only after the browser was sent off; idle() alone could be true
    // before the tap has taken effect.
    ASSERT_TRUE(waitFor([&] { return !p.issuer->lastOpened.isEmpty(); }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(router().topRouteName(), QStringLiteral("LandingRoute"));
    EXPECT_FALSE(auth->currentUser());
  }
  // Google and Facebook end quietly; Apple says so and puts its report on the clipboard.
  EXPECT_EQ(toastTexts(),
            QStringList{copiedToClipboard(QStringLiteral("You cancelled the Apple sign-in"))});
  ASSERT_TRUE(waitFor([] {
    return QGuiApplication::clipboard()->text().startsWith(
        QStringLiteral("Apple登录失败(异常)\ntype: Error(cancelled)\nmessage: "));
  }));
  EXPECT_EQ(lastCrashKeys().value(QStringLiteral("apple_signin_exception_type")),
            QStringLiteral("Error(cancelled)"));

  // Cancelled while the provider's discovery document is still on its way: the browser is never
  // sent off, and the button works again.
  provider.holdDiscovery = true;
  // Cleared so that an address found later could come from this attempt alone.
  provider.lastOpened.clear();
  click(QStringLiteral("landing_sign_in_with_google"));
  // The request has to be on its way before the cancel, or the test would not catch the moment it
  // is about.
  ASSERT_TRUE(waitFor([&] { return provider.discoveryRequests > 0; }));
  click(QStringLiteral("alertAction_cancel"));
  ASSERT_TRUE(idle());
  provider.releaseDiscovery();
  // Gives the late answer time to be handled, so the check that no browser was opened comes after
  // the chance to open one.
  advance(std::chrono::milliseconds(100));
  EXPECT_TRUE(provider.lastOpened.isEmpty());
  // Still just Apple's toast from above: cancelling Google added none.
  EXPECT_EQ(toastTexts().size(), 1);
  provider.member = TestOidcProvider::Member::Consents;
  click(QStringLiteral("landing_sign_in_with_google"));
  ASSERT_TRUE(onboarding());
}

TEST_F(EveryProviderSignInFlowTest, TokensThatProveNothingAreRefusedWithEachProvidersText) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // In the order of offered(); `i` below picks the text that belongs to the provider.
  const QString refused[] = {
      mrv::tr(QStringLiteral("googleCredentialInvalid")),
      copiedToClipboard(
          QStringLiteral("Apple sign-in credential is invalid or has expired, please try again")),
      QStringLiteral("Facebook sign-in credential is invalid")};
  const struct {
    const char* name;
    std::function<void(TestOidcProvider::Token&)> change;
  } forgeries[] = {
      {"forged signature", [](auto& t) { t.forged = true; }},
      {"another app's token", [](auto& t) { t.audience = QStringLiteral("someone-else"); }},
      {"expired", [](auto& t) { t.lifetimeSeconds = -1; }},
  };
  int i = 0;
  for (const Offered& p : offered()) {
    for (const auto& forgery : forgeries) {
      SCOPED_TRACE(std::string(p.name) + ": " + forgery.name);
      // Each round starts from a good token, so one fault is tested at a time and does not carry
      // over.
      p.issuer->token = {};
      forgery.change(p.issuer->token);
      ASSERT_TRUE(tapUntilToast(p.button, refused[i]));
      ASSERT_TRUE(idle());
      // One picture is enough for the nine rounds. Comparing addresses works because the loop
      // takes the rows by reference.
      if (i == 0 && &forgery == &forgeries[0]) grab(QStringLiteral("google-credential-refused"));
      EXPECT_FALSE(auth->currentUser());
      EXPECT_EQ(router().topRouteName(), QStringLiteral("LandingRoute"));
    }
    ++i;
  }
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  // The account service's code stays with the crash reports' next record.
  run(crash->recordError(QStringLiteral("StateError"), QStringLiteral("later"), {}));
  // The key was set when Apple's sign-in was refused and shows up in this unrelated record, so it
  // stays attached to later reports.
  EXPECT_EQ(lastCrashKeys().value(QStringLiteral("apple_signin_firebase_code")),
            QStringLiteral("invalid-credential"));
  EXPECT_FALSE(
      lastCrashKeys().value(QStringLiteral("apple_signin_firebase_message")).toString().isEmpty());
}

TEST_F(EveryProviderSignInFlowTest, MissingTokensRefusalsFailedExchangesAndAppleTimeLimit) {
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // Each row changes one thing at its issuer and names the toast that has to follow. Google's rows
  // share one issuer, so the loop has to undo the change after each of them.
  const struct {
    const char* name;
    TestOidcProvider* issuer;
    QString button;
    std::function<void(TestOidcProvider&)> change;
    QString toast;
  } cases[] = {
      {"Google without an access token", &provider, QStringLiteral("landing_sign_in_with_google"),
       [](auto& i) { i.token.accessToken = false; },
       mrv::tr(QStringLiteral("googleNoAccessToken"))},
      {"Google without an ID token", &provider, QStringLiteral("landing_sign_in_with_google"),
       [](auto& i) { i.token.idToken = false; }, mrv::tr(QStringLiteral("googleNoIdToken"))},
      {"Google's code not exchanged", &provider, QStringLiteral("landing_sign_in_with_google"),
       [](auto& i) { i.refuseTokens = true; },
       QStringLiteral("Google sign-in failed\nCould not get the sign-in details\nPlease try again "
                      "or contact support")},
      {"Facebook without an access token", &facebookProvider,
       QStringLiteral("landing_sign_in_with_facebook"),
       [](auto& i) { i.token.accessToken = false; },
       QStringLiteral("Facebook sign-in failed: no access token was received")},
      {"Facebook refusing in its own words", &facebookProvider,
       QStringLiteral("landing_sign_in_with_facebook"),
       [](auto& i) { i.member = TestOidcProvider::Member::Fails; },
       QStringLiteral("Die Anmeldung ist gerade nicht möglich 🙈")},
      {"Apple with neither token", &appleProvider, QStringLiteral("landing_sign_in_with_apple"),
       [](auto& i) {
         // Both tokens are withheld, and the crash key checked after the loop confirms that this
         // is the case that was recorded.
         i.token.idToken = false;
         i.token.accessToken = false;
       },
       copiedToClipboard(QStringLiteral("Apple returned no valid credential, please try again or "
                                        "use another way of signing in"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change(*c.issuer);
    ASSERT_TRUE(tapUntilToast(c.button, c.toast));
    ASSERT_TRUE(idle());
    EXPECT_FALSE(auth->currentUser());
    if (c.issuer == &appleProvider) grab(QStringLiteral("apple-no-credential"));
    // Restores the issuer. Without this, the missing access token of the first row would still be
    // missing in the second and would give the first row's toast again.
    c.issuer->token = {};
    c.issuer->refuseTokens = false;
    c.issuer->member = TestOidcProvider::Member::Consents;
  }
  // Apple's row is the last one, so the newest record is its own.
  EXPECT_EQ(lastCrashKeys().value(QStringLiteral("apple_signin_fail")),
            QStringLiteral("no_idtoken_no_code"));

  // Apple's sheet gets no answer within a minute.
  appleProvider.member = TestOidcProvider::Member::ClosesTheBrowser;
  // Holds the address of Apple's row above, which would end the wait below before the new flow has
  // opened anything.
  appleProvider.lastOpened.clear();
  click(QStringLiteral("landing_sign_in_with_apple"));
  ASSERT_TRUE(waitFor([&] { return !appleProvider.lastOpened.isEmpty(); }));
  // The limit is met from both sides: at 59 seconds the flow still waits, and one second more
  // makes the full minute and ends it.
  advance(std::chrono::seconds(59));
  EXPECT_TRUE(landing()->appleBusy());
  const QString late = copiedToClipboard(QStringLiteral("Sign-in timed out, please try again"));
  grab(QStringLiteral("apple-in-browser"));
  advance(std::chrono::seconds(1));
  ASSERT_TRUE(waitForToast(late)) << toastTexts().join(u'|').toStdString();
  ASSERT_TRUE(idle());
}

// Apple's account is signed in but its profile cannot be loaded: the member hears so, the crash
// reports keep the failure, and the root route is entered all the same for its guards to decide.
// Apple's account is signed in but its profile cannot be loaded: the member hears so, the crash
// reports keep the failure, and the root route is entered all the same; its guards find a
// signed-in account without a member and take the visitor back to the landing page.
TEST_F(EveryProviderSignInFlowTest, AnAppleSignInWhoseProfileCannotLoadStillEntersTheRoot) {
  auto connection = std::make_shared<MemberWritesLost>(backend);
  // Refused from the start: the account service does not write through this store, so the Apple
  // account itself can still be made.
  connection->refuseMember = true;
  PluginRegistry::instance()
      .registrar(QStringLiteral("document_store"))
      .provide(std::make_shared<DocumentStore>(connection));
  models::resetGlobalReferences();
  startApp();
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  // Started before the tap, so the guard's line falls into what it captures.
  const LogCapture log;
  ASSERT_TRUE(tapUntilToast(QStringLiteral("landing_sign_in_with_apple"),
                            mrv::tr(QStringLiteral("signedInProfileLoadFailed"))));
  // The root route's profile guard saw the Apple account.
  ASSERT_TRUE(waitFor([&] {
    return std::any_of(log.lines().begin(), log.lines().end(), [](const QString& line) {
      // The guard also sends visitors without an account to the landing page and then logs
      // "auth=null". Leaving those lines out proves that it ran with the Apple account signed in.
      return line.startsWith(QStringLiteral("ProfileFilledGuard → Landing (auth=")) &&
             !line.contains(QStringLiteral("auth=null"));
    });
  })) << log.text().toStdString();
  // The landing page was on top before the tap as well, so this shows where the app ends up; that
  // the root was entered is proved by the log line above.
  ASSERT_TRUE(reach(QStringLiteral("LandingRoute")));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  QFile reports(crash->reportFile());
  ASSERT_TRUE(reports.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(reports.readAll()).contains("the backend cannot be reached"));
}

}  // namespace
}  // namespace mrv::test
