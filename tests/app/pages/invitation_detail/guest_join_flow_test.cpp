/*
 * Drives a visitor's path to membership end to end: a form for an invitation or a venue writes an
 * answer through the backend's steps and keeps a sign-up prefill on the device, and the quick-bind
 * dialog then makes an account out of it. The fixture registers the steps and creates the host's
 * account, then signs out, so a test begins as a visitor. Tests that look at a sheet or dialog
 * call startApp first, because items are found by object name in its window. Results are checked
 * on both sides, as toasts and items in the window and as documents in the store.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "app/components/guest/guest_join_form.h"
#include "app/components/guest/guest_quick_bind.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/guest_join_service.h"
#include "app/services/guest_signup_prefill_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/presence_chat_service.h"
#include "app/shell/app_startup_fixture.h"
#include "backend/accounts.h"
#include "backend/function_host.h"
#include "backend/steps/guest_steps.h"
#include "backend/steps/participation_steps.h"
#include "engine/async.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/functions/callable_functions.h"
#include "support/qml_harness.h"

namespace mrv::test {
namespace {

using models::Activity;
using platform::store::Value;

// Encodes a flat 640 by 480 picture in memory, so the forms get real PNG bytes without a file on
// disk. The buffer writes straight into `out`, which is complete once save returns.
QByteArray photoBytes() {
  QImage image(640, 480, QImage::Format_RGB32);
  image.fill(QColor(0xd5, 0x7b, 0x3a));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return out;
}

// The whole app on a real embedded backend whose steps run as the backend runs them: a visitor
// answers an invitation as a guest, then becomes a member in the quick-bind dialog.
class GuestJoinFlowTest : public AppStartupTest {
 protected:
  // The base class and the member initialisers have run before this body, so functionHost is ready
  // here although it is declared further down.
  GuestJoinFlowTest() {
    backend::registerParticipationSteps(*functionHost);
    backend::registerGuestSteps(*functionHost, workspace.backendFile());
    // App code reaches the backend's steps through this registry entry. It wraps the same
    // functionHost that got the steps above, so a form's call ends in them, under the identity of
    // whoever is signed in.
    PluginRegistry::instance()
        .registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(
            functionHost, std::make_shared<platform::auth::AuthCallerIdentity>()));
    // The uid is kept because publish needs an owner. The sign-out after it matters: with the host
    // still signed in, the forms would be used by a member and not by a visitor.
    host = run(auth->createUserWithEmailAndPassword("host@example.com", "secret-pass-1")).user.uid;
    run(auth->signOut());
  }
  // The window goes before functionHost and before what the base class owns, since its QML objects
  // work on them. The explicit reset keeps that order even if a member is later declared after
  // harness.
  ~GuestJoinFlowTest() override { harness.reset(); }

  // Stores an activity whose only participant is the host and returns it with its id, which the
  // form needs to answer it.
  Activity publish(bool strangers) {
    Activity a{.uid = host,
               .name = "Picnic",
               .createdAt = platform::store::DateTime::now(true),
               .age = 30,
               .gender = models::Gender::female};
    a.state = models::ActivityState::scheduled;
    a.participants = {host};
    a.allowStrangersToSee = strangers;
    // The id follows from the flag, so tests can name the document: the refused join expects
    // "friends" in the preferences, and the sign-up test reads activities/open. Publishing twice
    // with the same flag writes the same document again.
    a.id = strangers ? "open" : "friends";
    run(store.doc("activities/" + *a.id).set(models::toFirestore(a)));
    return a;
  }
  // Counts the whole collection and not one activity's answers, so a test that reads an exact
  // number should publish a single activity.
  qsizetype rsvps() { return run(store.collection("activity_web_guest_rsvps").get()).size(); }
  void grab(const QString& name) {
    for (const bool dark : {false, true}) {
      registered<Theme>().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(600);  // the colour transitions and the sheet's slide
      harness->waitForFrame();
      // The name and the mode make the file, so "quick_bind" gives quick_bind_light.png and
      // quick_bind_dark.png. The check is that the grab succeeds; the picture is not compared with
      // another one here.
      EXPECT_TRUE(harness->grabTo(QCoreApplication::applicationDirPath() +
                                  QStringLiteral("/../test-output/invitation_detail/%1_%2.png")
                                      .arg(name, dark ? "dark" : "light")));
    }
    registered<Theme>().applyMode(Theme::Mode::Light);
  }

  // The venue's form over the app, as the venue chat shows it to a visitor without an account.
  GuestJoinFormLogic* openVenueSheet(const QString& presenceId) {
    // Gives null when the sheet is not found or its logic has another type, so callers assert on
    // the result before they use it.
    showPresenceGuestJoinDialog(presenceId);
    harness->waitForFrame();
    QQuickItem* sheet = findItem(harness->root(), "guestJoinSheet");
    return sheet ? qobject_cast<GuestJoinFormLogic*>(sheet->property("logic").value<QObject*>())
                 : nullptr;
  }
  qsizetype venueJoins() { return run(store.collection("presence_web_guest_joins").get()).size(); }

  // The whole app in a window, signed out, on its landing page.
  void startApp() {
    // A failed ASSERT leaves only this helper, not the test that called it.
    // ASSERT_NO_FATAL_FAILURE around the call is what stops the test as well.
    harness = std::make_unique<QmlHarness>();
    ASSERT_TRUE(harness->loadData("import Marovine\nApp {}\n")) << harness->errors().toStdString();
    harness->window().show();
    // The router is registered while the app starts. The first half of the condition keeps
    // registered from being asked for it before it is there.
    ASSERT_TRUE(waitFor([&] {
      return ServiceRegistry::instance().isRegistered<MarovineRouter>() &&
             registered<MarovineRouter>().topRouteName() == "LandingRoute";
    }));
  }

  // Its accounts live in the workspace's backend file, the same file from which the phone test
  // reads the code that was sent.
  std::shared_ptr<backend::FunctionHost> functionHost = std::make_shared<backend::FunctionHost>(
      store, nullptr, std::make_shared<backend::EmbeddedAuth>(workspace.backendFile()));
  QString host;
  std::unique_ptr<QmlHarness> harness;
};

// Checks one rule in two places: the form turns the visitor away by the activity it was given, and
// the backend turns away a call that never went through the form.
TEST_F(GuestJoinFlowTest, AGuestJoinWithARefusedTargetUploadsNothing) {
  const Activity friendsOnly = publish(false);
  // Declared before the form, so that it is destroyed after it; the form is given its address.
  QObject page;
  GuestJoinFormLogic form(friendsOnly, {.page = &page});
  form.setPhoto(photoBytes(), {});
  run(form.submitNow("Gus"));
  EXPECT_EQ(toastTexts().last(), mrv::tr("activityShareFriendsOnlyHint"));
  // Only as a member may the visitor ask to join: the activity waits for the next sign-in.
  EXPECT_EQ(
      prefs->getString(QString::fromLatin1(PendingWebActivityLoginJoinService::kPreferenceKey)),
      QStringLiteral("friends"));
  // Past the form, the backend's step refuses it too.
  Activity forged = friendsOnly;
  // Only this copy changes, while the stored document still says false. A refusal now cannot come
  // from the flag that was passed in.
  forged.allowStrangersToSee = true;
  // ADD_FAILURE records a failure without throwing, so the catch cannot hide it. Comparing the
  // message makes sure that it was this refusal and not another error.
  try {
    run(GuestJoinService::submitWebGuestShareRsvp(forged, "Gus", photoBytes()));
    ADD_FAILURE() << "the step let a guest answer an activity for friends only";
  } catch (const Error& e) {
    EXPECT_EQ(e.message(), QStringLiteral("This invitation is not open to strangers"));
  }
  // A refused answer leaves neither a document nor a prefill, so a later sign-up has nothing to
  // carry over.
  EXPECT_EQ(rsvps(), 0);
  EXPECT_FALSE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
}

// The count of answers traces the path: none at first, one after the guest's submit, and none
// again once the new member stands among the participants in its place.
TEST_F(GuestJoinFlowTest, AVisitorJoinsAsAGuestThenSignsUpAndTheAnswerIsCarriedOver) {
  const Activity activity = publish(true);
  ASSERT_NO_FATAL_FAILURE(startApp());

  // The sheet is closed while the answer is written: the answer and its prefill stay.
  QObject page;
  bool joinedOnPage = false;
  // This form is built directly, without a sheet, which stands for one closed during the write.
  // submitNow still has to store the answer but must leave onJoinSuccess uncalled.
  GuestJoinFormLogic closedEarly(
      activity, {.page = &page,
                 .onJoinSuccess = [&](const QString&, const QString&) { joinedOnPage = true; }});
  closedEarly.setPhoto(photoBytes(), {});
  // The blanks around the name are there to be trimmed: "  Gus  " has to be stored as "Gus".
  run(closedEarly.submitNow("  Gus  "));
  EXPECT_FALSE(joinedOnPage) << "the page hears of it only while the sheet is open";
  ASSERT_EQ(rsvps(), 1);
  const auto rsvp = run(store.collection("activity_web_guest_rsvps").get()).docs().first();
  EXPECT_EQ(rsvp.data().value("guest_name"), Value("Gus"));
  // Whoever reads the answer must not read the secret along with it. The plain value is looked for
  // on the device instead, under the prefill's key.
  EXPECT_FALSE(rsvp.data().contains("link_secret"));
  ASSERT_TRUE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  // A missing secret becomes an empty string, so it fails as length 0 against 36 and does not end
  // the test with an access to an empty optional.
  EXPECT_EQ(run(keys->read("guest_signup_prefill_v1.linkSecret")).value_or(QString()).size(), 36);

  // The quick-bind dialog: a wrong confirmation keeps it usable; passwords are taken as typed.
  showGuestJoinQuickBindPrompt();
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "guestQuickBindDialog"); }));
  auto* dialog = findItem(harness->root(), "guestQuickBindDialog")
                     ->property("logic")
                     .value<GuestQuickBindLogic*>();
  // The conversion gives null when the property is missing or holds another type, and the calls
  // below would then go through a null pointer.
  ASSERT_TRUE(dialog);
  harness->waitForFrame();
  grab("quick_bind");
  dialog->goTo(GuestQuickBindLogic::EmailInput);
  // Each password field is hidden until its own eye shows it (TextInput.Normal 0, Password 2).
  constexpr int kShown = 0, kHidden = 2;
  // Both fields are looked up before they show, which works because the dialog already holds the
  // items of this step. Only their visibility has to be waited for.
  QQuickItem* password = findItem(harness->root(), "quickBindPassword");
  QQuickItem* confirmation = findItem(harness->root(), "quickBindConfirmation");
  ASSERT_TRUE(waitFor([&] { return password->isVisible(); }));
  EXPECT_EQ(password->property("echoMode").toInt(), kHidden);
  harness->click(findItem(harness->root(), "quickBindPasswordEye"));
  EXPECT_EQ(password->property("echoMode").toInt(), kShown);
  EXPECT_EQ(confirmation->property("echoMode").toInt(), kHidden);
  // The two passwords differ by one trailing blank. If the dialog trimmed them they would match,
  // and the account would be made instead of refused.
  run(dialog->submitEmailNow("gus@example.com", "secret1 ", "secret1"));
  EXPECT_EQ(toastTexts().last(), mrv::tr("passwordVerifyFailed"));
  // After a refusal busy has to be off again and the step unchanged, or the visitor could not
  // correct the entry and send it once more.
  EXPECT_FALSE(dialog->busy());
  EXPECT_EQ(dialog->step(), GuestQuickBindLogic::EmailInput);
  grab("quick_bind_email");
  run(dialog->submitEmailNow(" gus@example.com ", "secret1 ", "secret1 "));

  // The answer may still be on its way to the account when submitEmailNow returns, so the count is
  // polled and not read once.
  ASSERT_TRUE(waitFor([&] { return rsvps() == 0; })) << "the member took the guest's place";
  const QString uid = auth->currentUser()->uid;
  EXPECT_TRUE(run(store.doc("activities/open").get())
                  .data()
                  .value("participants")
                  .toArray()
                  .contains(Value(uid)));
  // The dialog was given an address and two passwords but no name, so "Gus" can only come from the
  // guest's prefill.
  EXPECT_EQ(run(store.doc("users/" + uid).get()).data().value("username"), Value("Gus"));
  // The prefill is used up by the sign-up; if it stayed, a later account on this device could take
  // it again.
  EXPECT_FALSE(GuestSignupPrefillService::hasActiveGuestSignupPrefill());
  // The password was kept as typed, with its trailing blank.
  run(auth->signOut());
  EXPECT_NO_THROW(run(auth->signInWithEmailAndPassword("gus@example.com", "secret1 ")));
}

TEST_F(GuestJoinFlowTest, AVisitorOpeningAVenueRoomJoinsItAsAGuestAndIsOfferedToSignUp) {
  run(store.doc("commercial_presences/v1").set({{"display_name", "Harbour Cafe"}}));
  ASSERT_NO_FATAL_FAILURE(startApp());
  PresenceChatService opener(RoomOpenerDependencies::fromApp());
  // The id comes with blanks around it. Without an account, opening the room has to lead to the
  // venue's guest form and leave the route where it was.
  run(opener.openFromStoreProfile(" v1 "));
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "guestJoinSheet"); }));
  QQuickItem* sheet = findItem(harness->root(), "guestJoinSheet");
  auto* form = sheet->property("logic").value<GuestJoinFormLogic*>();
  // The same sheet serves invitations and venues, and forVenue tells them apart. The pointer is
  // tested first because the property may not convert.
  ASSERT_TRUE(form && form->forVenue());
  EXPECT_TRUE(findItem(sheet, "guestJoinFaceTip")->isVisible());
  EXPECT_EQ(registered<MarovineRouter>().topRouteName(), "LandingRoute") << "no room is shown";
  grab("venue_guest_join_from_room");
}

// Goes from PhoneInput to PhoneOtp and on to a signed-in member, with a wrong entry at each of the
// two steps first. A wrong entry gives a notice and must leave the step as it is.
TEST_F(GuestJoinFlowTest, ByPhoneAWrongCodeKeepsTheDialogOnItsStepAndTheRightOneSignsIn) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  showGuestJoinQuickBindPrompt();
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "guestQuickBindDialog"); }));
  auto* dialog = findItem(harness->root(), "guestQuickBindDialog")
                     ->property("logic")
                     .value<GuestQuickBindLogic*>();
  harness->click(findItem(harness->root(), "quickBindPhone"));
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "quickBindCountry")->isVisible(); }));
  EXPECT_EQ(dialog->country(), "US") << "the app's locale names the United States";

  // The field checks the number as it is typed; the dialling code leads the number.
  QQuickItem* number = findItem(harness->root(), "quickBindPhoneNumber");
  harness->click(number);
  harness->typeText("555-0100");
  // The US code 1 goes in front of what was typed, hyphen included: "555-0100" becomes
  // "+1555-0100".
  EXPECT_EQ(dialog->phoneNumber(), "+1555-0100");
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "phoneFieldError")->isVisible(); }));
  EXPECT_EQ(findItem(harness->root(), "phoneFieldError")->property("text").toString(),
            mrv::tr("invalidPhoneNumber"));
  harness->waitForFrame();
  grab("quick_bind_phone");
  harness->click(findItem(harness->root(), "quickBindSendCode"));
  // Without its hyphen the number is "+15550100", the nine characters named in the message below.
  // The list is tested for entries first, because last() needs one.
  EXPECT_TRUE(waitFor([&] {
    return !toastTexts().isEmpty() &&
           toastTexts().last() == mrv::tr("guestSignupQuickBindInvalidPhone");
  })) << "nine characters";
  EXPECT_EQ(dialog->step(), GuestQuickBindLogic::PhoneInput);

  // Another country from the list: the typed number stays and takes the new dialling code.
  harness->click(findItem(harness->root(), "quickBindCountry"));
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "countrySearch"); }));
  QTest::qWait(600);  // the sheet's slide
  harness->click(findItem(harness->root(), "countrySearch"));
  harness->typeText("King");
  // The row may not exist until the search has narrowed the list, so the pointer is tested before
  // its visibility.
  ASSERT_TRUE(waitFor([&] {
    QQuickItem* row = findItem(harness->root(), "country_GB");
    return row && row->isVisible();
  }));
  harness->click(findItem(harness->root(), "country_GB"));
  ASSERT_TRUE(waitFor([&] { return dialog->country() == "GB"; }));
  EXPECT_EQ(dialog->phoneNumber(), "+44555-0100");
  dialog->setCountry("US");
  // The dialog keeps the number as typed, while the code goes to the cleaned one: "+1(555)
  // 010-0199" loses its brackets, blank and hyphen and becomes "+15550100199".
  dialog->setNationalNumber("(555) 010-0199");
  run(dialog->sendPhoneCodeNow());
  ASSERT_TRUE(waitFor([&] { return dialog->step() == GuestQuickBindLogic::PhoneOtp; }));
  EXPECT_EQ(dialog->phoneNumber(), "+1(555) 010-0199") << "shown as typed";
  QString code;
  // Another Accounts object on the same backend file reads what was sent. The last message to this
  // number wins, and its first six characters are the code; with no match the code stays empty and
  // the size check stops the test.
  for (const auto& message : backend::Accounts(workspace.backendFile(), {}).outbox()) {
    if (message.recipient == "+15550100199") code = message.body.left(6);
  }
  ASSERT_EQ(code.size(), 6) << "sent to the number without its spaces, brackets and hyphens";

  // The six cells: a pasted code fills them all; backspace takes the last digit back.
  QQuickItem* cells = findItem(harness->root(), "quickBindCode");
  QQuickItem* input = findItem(cells, "codeInput");
  advance(OverlayService::kToastDuration);  // the earlier notice goes
  harness->waitForFrame();
  grab("quick_bind_code");
  harness->click(cells);
  // Pasting drops the blank, so "12 34" fills four cells. Four digits are not yet a whole code, so
  // nothing is sent and the cells can still be edited.
  QGuiApplication::clipboard()->setText("12 34");
  QTest::keySequence(&harness->window(), QKeySequence::Paste);
  EXPECT_EQ(cells->property("code").toString(), "1234");
  harness->pressKey(Qt::Key_Backspace);
  EXPECT_EQ(cells->property("code").toString(), "123");
  // Picks a code that cannot be the right one: "000000", unless that is the real code, and then
  // "111111".
  const QString wrong = code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 3; ++i) harness->pressKey(Qt::Key_Backspace);
  EXPECT_EQ(cells->property("code").toString(), "");
  QGuiApplication::clipboard()->setText(wrong.left(3) + " " + wrong.mid(3));
  QTest::keySequence(&harness->window(), QKeySequence::Paste);
  EXPECT_EQ(cells->property("code").toString(), wrong);
  // No button is pressed, since the sixth digit starts the check by itself. Waiting for busy to
  // end as well keeps the next call from overlapping with this one.
  ASSERT_TRUE(
      waitFor([&] { return !dialog->busy() && toastTexts().last() == mrv::tr("wrongOTP"); }));
  EXPECT_FALSE(input->hasActiveFocus()) << "the sixth digit takes the focus away";
  EXPECT_EQ(dialog->step(), GuestQuickBindLogic::PhoneOtp);
  run(dialog->verifyCodeNow(code));
  ASSERT_TRUE(auth->currentUser().has_value());
  EXPECT_EQ(auth->currentUser()->phoneNumber, "+15550100199");
  EXPECT_TRUE(run(store.doc("users/" + auth->currentUser()->uid).get()).exists());
}

TEST_F(GuestJoinFlowTest, AVenueGuestJoinsWithNameAndFacePhotoThenIsOfferedTheQuickBindDialog) {
  run(store.doc("commercial_presences/cafe").set({{"display_name", "Cafe Lumen"}}));
  startApp();
  // A venue that is not there: the backend's refusal is shown and the form stays as it was.
  GuestJoinFormLogic* missing = openVenueSheet("nowhere");
  ASSERT_TRUE(missing);
  // The name and the photo are both given so that the form's own checks pass and the refusal comes
  // from the backend.
  missing->setPhoto(photoBytes(), {});
  run(missing->submitNow("Gus"));
  EXPECT_EQ(toastTexts().last(), mrv::tr("guestVenueNotFound"));
  EXPECT_FALSE(missing->busy());
  EXPECT_TRUE(missing->hasPhoto());
  // A refused submit leaves the sheet open, so it is closed by hand. The wait after it matters
  // because openVenueSheet looks the sheet up by name and could otherwise find this old one.
  OverlayService::instance().close(
      OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet));
  ASSERT_TRUE(waitFor([&] { return !findItem(harness->root(), "guestJoinSheet"); }));

  GuestJoinFormLogic* form = openVenueSheet("cafe");
  ASSERT_TRUE(form);
  EXPECT_TRUE(findItem(harness->root(), "guestJoinFaceTip")->isVisible());
  grab("venue_guest_join");

  // Each check stops the submit with its notice and sends nothing.
  run(form->submitNow("Gus"));
  EXPECT_EQ(toastTexts().last(), mrv::tr("guestJoinPhotoRequired"));
  // Each of the two submits lacks one thing only, first the photo and then a name that is more
  // than blanks, so the result does not depend on which check comes first.
  form->setPhoto(photoBytes(), {});
  run(form->submitNow("   "));
  EXPECT_EQ(toastTexts().last(), mrv::tr("guestJoinNameRequired"));
  EXPECT_EQ(venueJoins(), 0);

  run(form->submitNow("  Gus  "));
  ASSERT_EQ(venueJoins(), 1);
  const auto join = run(store.collection("presence_web_guest_joins").get()).docs().first();
  EXPECT_EQ(join.data().value("guest_name"), Value("Gus"));
  // The record on the device has to name the stored join by kind and id, because that is how a
  // later sign-up finds what belongs to the visitor.
  const auto record = run(GuestSignupPrefillService::activeGuestRecord());
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->kind, "presence");
  EXPECT_EQ(record->id, join.id());
  EXPECT_EQ(record->secret.size(), 36);
  ASSERT_TRUE(waitFor([&] { return !findItem(harness->root(), "guestJoinSheet"); }));
  // The clock stops one millisecond short of the delay, where no dialog may show yet, and then
  // takes the last one. A shorter delay fails the first check and a longer one the second.
  advance(std::chrono::milliseconds(GuestJoinFormLogic::kQuickBindDelay.count() - 1));
  EXPECT_FALSE(findItem(harness->root(), "guestQuickBindDialog"));
  advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "guestQuickBindDialog"); }));
  EXPECT_EQ(findItem(harness->root(), "guestQuickBindDialog")
                ->property("logic")
                .value<GuestQuickBindLogic*>()
                ->body(),
            mrv::tr("storeGuestSignupPrefillBody"));
}

// Only that an account exists is known when the hint is asked, so the dialog has nothing about
// the account to show: its title, the body and the two answers.
TEST_F(GuestJoinFlowTest, TheExistingAccountHintAsksOnlyOverAPageAndATapOutsideKeepsIt) {
  // With nothing to show the dialog over, the call has to answer false by itself, since no tap
  // could ever end the wait.
  EXPECT_FALSE(run(showGuestExistingAccountHintDialog("body"))) << "no page to show it over";
  EXPECT_EQ(OverlayService::instance().dialogCount(), 0);

  startApp();
  const QString body = mrv::tr("guestSignupExistingAccountBodyEmail");
  for (const auto& [button, expected] :
       std::initializer_list<std::pair<QString, bool>>{{"cancel", false}, {"continue", true}}) {
    // Empty means not answered yet, which a plain bool could not tell from the false that "cancel"
    // gives. It is made anew for each button.
    std::optional<bool> answer;
    // The task ends only with a tap, so it is spawned; run would wait here before the click below.
    // The text and the pointer are parameters and not captures, because parameters are kept in the
    // coroutine's frame while captures would go with the temporary lambda.
    spawn([](QString text, std::optional<bool>* out) -> QCoro::Task<> {
      *out = co_await showGuestExistingAccountHintDialog(std::move(text));
    }(body, &answer));
    ASSERT_TRUE(waitFor([&] { return findItem(harness->root(), "alertAction_" + button); }));
    EXPECT_EQ(findItem(harness->root(), "alertTitle")->property("text").toString(),
              mrv::tr("guestSignupExistingAccountTitle"));
    EXPECT_EQ(findItem(harness->root(), "alertMessage")->property("text").toString(), body);
    for (const auto& [action, key] :
         {std::pair{"cancel", "guestSignupExistingAccountCancel"},
          std::pair{"continue", "guestSignupExistingAccountContinue"}}) {
      // The label is the button's first child. value(0) gives null when there is none, and the
      // check then compares an empty text instead of crashing.
      const QQuickItem* label =
          findItem(harness->root(), QStringLiteral("alertAction_") + action)->childItems().value(0);
      EXPECT_EQ(label ? label->property("text").toString() : QString(), mrv::tr(key)) << action;
    }
    EXPECT_FALSE(OverlayService::instance().dismissTop()) << "a tap outside keeps it";
    if (expected) grab("existing_account_hint");
    harness->click(findItem(harness->root(), "alertAction_" + button));
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); })) << button.toStdString();
    EXPECT_EQ(*answer, expected) << button.toStdString();
  }
}

TEST_F(GuestJoinFlowTest, AMemberWhoReachesTheVenueSheetIsToldItJoinedAndOfferedNoDialog) {
  run(store.doc("commercial_presences/cafe").set({{"display_name", "Cafe Lumen"}}));
  startApp();
  run(auth->signInWithEmailAndPassword("host@example.com", "secret-pass-1"));
  GuestJoinFormLogic* form = openVenueSheet("cafe");
  ASSERT_TRUE(form);
  form->setPhoto(photoBytes(), {});
  run(form->submitNow("Hosta"));
  EXPECT_EQ(toastTexts().last(), mrv::tr("joined"));
  // The offer to a guest comes after a delay, so its absence means something only once the clock
  // has moved on.
  advance(std::chrono::milliseconds(1000));
  harness->waitForFrame();
  EXPECT_FALSE(findItem(harness->root(), "guestQuickBindDialog"));
}

}  // namespace
}  // namespace mrv::test
