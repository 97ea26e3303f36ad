/*
 * Drives the account-security forms and page against a real backend file, with failures injected
 * where a test needs them. A form reaches the account service through `auth` and `accountService`,
 * and documents through the guarded `connection` or the callable steps. Outcomes are then read
 * past those layers, by `backendStore`, a second sign-in or the message outbox, so a check sees
 * what was really kept. SetUp has to create the accounts and profiles and register the plugins
 * before the session logs in. Most tests call a form's awaitable method directly; where a button
 * or a sixth digit starts the work, they wait for its effect instead.
 */
#include <QFile>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/account_security/account_security_logic.h"
#include "app/pages/account_security/credential_forms.h"
#include "app/pages/account_security/delete_account_form_logic.h"
#include "app/pages/account_security/phone_reset_form_logic.h"
#include "app/pages/account_security/public_id_reset_form_logic.h"
#include "app/pages/email_auth/text_input_formatters.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/activity_document.h"
#include "app/services/invitation_service.h"
#include "app/services/member_session.h"
#include "app/services/user_guard_session.h"
#include "app/services/user_service.h"
#include "app/utils/open_link.h"
#include "backend/access_rules.h"
#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/sqlite_backend.h"
#include "backend/steps/account_steps.h"
#include "backend/steps/participation_steps.h"
#include "backend/steps/social_steps.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/crash/crash_reporter.h"
#include "platform/functions/callable_functions.h"
#include "platform/keystore/secure_store.h"
#include "platform/store/document_store.h"
#include "support/forwarding_auth_backend.h"
#include "support/forwarding_store_backend.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using platform::store::DocumentStore;
using platform::store::MapValue;
using platform::store::Timestamp;
using platform::store::Value;

// Ann, Bob and Carol share this password, so a sign-in that fails with it points to the address or
// the account, not to a mismatch between members.
constexpr auto kPassword = "secret-pass-1";

// The device's connection to the backend file; writes under `refusedPrefix` do not get through.
class WritesRefused : public ForwardingStoreBackend {
 public:
  using ForwardingStoreBackend::ForwardingStoreBackend;
  // Only commits are intercepted, so reads keep working while writes are refused. The error is
  // thrown inside the coroutine and reaches the caller when it awaits the task.
  QCoro::Task<> commit(QList<platform::store::Write> writes) override {
    // The whole batch is checked before anything is forwarded: one refused path fails the commit
    // and none of its writes reaches the inner backend.
    for (const platform::store::Write& write : writes) {
      // The empty prefix needs its own check, because startsWith() is true for an empty string and
      // would otherwise refuse each write.
      if (!refusedPrefix.isEmpty() && write.path.startsWith(refusedPrefix))
        throw Error(errc::kUnavailable, QStringLiteral("the backend cannot be reached"));
    }
    co_await m_inner->commit(std::move(writes));
  }
  // Empty lets writes through. It is matched against the start of the document path, so "users/"
  // refuses "users/abc" but not "friends/abc".
  QString refusedPrefix;
};

// The device's account service; the call named `refusedCall` fails with `refusal`.
class AccountCallRefused : public ForwardingAuthBackend {
 public:
  using ForwardingAuthBackend::ForwardingAuthBackend;
  // The refusal comes before the inner call, so a refused change leaves the stored account as it
  // was. The other overrides here keep the same order.
  QCoro::Task<User> updatePassword(QString session, QString newPassword) override {
    refuseIfAsked("updatePassword");
    co_return co_await m_inner->updatePassword(std::move(session), std::move(newPassword));
  }
  QCoro::Task<User> updatePhoneNumber(QString session, AuthCredential phoneCredential) override {
    refuseIfAsked("updatePhoneNumber");
    co_return co_await m_inner->updatePhoneNumber(std::move(session), std::move(phoneCredential));
  }
  QCoro::Task<> verifyBeforeUpdateEmail(QString session, QString newEmail,
                                        QString language) override {
    refuseIfAsked("verifyBeforeUpdateEmail");
    co_await m_inner->verifyBeforeUpdateEmail(std::move(session), std::move(newEmail),
                                              std::move(language));
  }
  QCoro::Task<platform::auth::PhoneCodeSent> sendPhoneCode(QString phoneNumber, QString resendToken,
                                                           QString language) override {
    refuseIfAsked("sendPhoneCode");
    co_return co_await m_inner->sendPhoneCode(std::move(phoneNumber), std::move(resendToken),
                                              std::move(language));
  }

  // Must equal the method name passed to refuseIfAsked(); a name that none of the overrides passes
  // refuses nothing.
  QString refusedCall;
  // While unset, calls go through whatever `refusedCall` says. It is not used up by a failure: the
  // same error is thrown again until a test changes one of the two fields.
  std::optional<Error> refusal;

 private:
  void refuseIfAsked(const char* call) const {
    if (refusal && refusedCall == QLatin1StringView(call)) throw *refusal;
  }
};

// The kind of the newest toast on screen with this text; none when no toast has it.
std::optional<OverlayService::ToastKind> toastKindOf(const QString& text) {
  // The roles are looked up by name, since the toasts are reached only through the generic item
  // model.
  QAbstractItemModel* model = OverlayService::instance().toasts();
  const int textRole = model->roleNames().key("text");
  const int kindRole = model->roleNames().key("toastKind");
  // Walks from the last row back, so of two toasts with the same text the later one decides the
  // kind. An empty model starts at -1 and skips the loop.
  for (int row = model->rowCount() - 1; row >= 0; --row) {
    if (model->index(row, 0).data(textRole).toString() == text)
      return static_cast<OverlayService::ToastKind>(model->index(row, 0).data(kindRole).toInt());
  }
  return std::nullopt;
}

// Ann is signed in on this device with an e-mail account, as the account forms require; Bob and
// Carol have accounts of their own. The app reaches the backend as Ann does: through her account
// client, a store that the access rules guard, and the server-side steps run as the backend runs
// them.
class AccountSecurityTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  // The order matters: accounts first, then profiles, then the plugins that hand them to the app,
  // then the services, and the login last, when everything it may look up is in place.
  void SetUp() override {
    LookAndFeelTest::SetUp();
    backend::Accounts::Options options;
    // Passwords are hashed at the minimal cost, since accounts are created and signed in for each
    // test.
    options.hashCost = backend::PasswordHashCost::Minimal;
    accounts = std::make_shared<backend::EmbeddedAuth>(workspace.backendFile(), options);
    // Bob and Carol are created straight in the backend file and not through `auth`, so this
    // device's session is Ann's alone.
    for (const char* name : {"bob", "carol"}) {
      const QString email = QString::fromLatin1(name) + "@example.com";
      uids.insert(name, backend::Accounts(workspace.backendFile(), options)
                            .createUserWithEmail(email, kPassword, clock().nowMicros())
                            .user.uid);
    }
    // The refusing wrapper sits only between this device and the accounts. signInElsewhere() uses
    // `accounts` directly, so an injected refusal does not disturb its answer.
    accountService = std::make_shared<AccountCallRefused>(accounts);
    auth = std::make_shared<platform::auth::Auth>(
        accountService, workspace.profileDir() + QStringLiteral("/auth_session"));
    // Waits until the session store has been read before the first account call is made.
    await(auth->ready());
    uids.insert("ann",
                run(auth->createUserWithEmailAndPassword("ann@example.com", kPassword)).user.uid);
    for (const char* name : {"ann", "bob", "carol"}) {
      // Written through `backendStore`, which is given no identity or access rules, so profiles of
      // all three members can be seeded. Public ids come out as "ann1234", "bob1234" and
      // "carol1234", which later tests rely on.
      run(backendStore.doc("users/" + uid(name))
              .set(MapValue{{"uid", uid(name)},
                            {"username", QString::fromLatin1(name) + " 🌿"},
                            {"public_id", QString::fromLatin1(name) + "1234"}}));
    }

    auto& plugins = PluginRegistry::instance();
    // The registry is shared by the whole process, so entries of an earlier test are dropped
    // before this test's plugins go in.
    plugins.clear();
    plugins.registrar(QStringLiteral("auth")).provide(auth);
    // One identity serves both the guarded store and the callable functions, so the access rules
    // and the steps judge the same caller.
    const auto identity = std::make_shared<platform::auth::AuthCallerIdentity>();
    // Kept as a member of its concrete type so that a test can set `refusedPrefix` after the store
    // has been handed to the app.
    connection = std::make_shared<WritesRefused>(std::make_shared<backend::SqliteBackend>(
        workspace.backendFile(), identity, backend::AccessRules::builtIn()));
    plugins.registrar(QStringLiteral("document_store"))
        .provide(std::make_shared<DocumentStore>(connection));
    plugins.registrar(QStringLiteral("crash_reports")).provide(crash);
    // The steps work on `backendStore`, not on `connection`, so `refusedPrefix` stops only what
    // the device writes itself and never what a step writes.
    auto steps = std::make_shared<backend::FunctionHost>(backendStore, nullptr, accounts);
    backend::registerAccountSteps(*steps);
    backend::registerSocialSteps(*steps);
    backend::registerParticipationSteps(*steps);
    plugins.registrar(QStringLiteral("callable_functions"))
        .provide(std::make_shared<platform::functions::CallableFunctions>(steps, identity));
    models::resetGlobalReferences();

    ServiceRegistry& registry = ServiceRegistry::instance();
    registry.put(std::make_shared<MarovineRouter>(std::make_shared<UserGuardSession>(registry)));
    // The registry keeps the service; `session` is a plain pointer into it and is valid only while
    // the registration lasts.
    session =
        &registerMemberSession(registry, {.auth = auth,
                                          .prefs = std::make_shared<MemoryPreferences>(),
                                          .keys = std::make_shared<platform::MemorySecureStore>()});
    // The uid is asked for at each call through `session`, so the service follows the signed-in
    // member rather than a uid copied during set-up.
    registry.put(std::make_shared<InvitationService>(
        InvitationService::Dependencies{.signedInUid = [this] { return session->uid(); }}));
    run(session->login());
  }
  // The QML scene goes first, while the services and plugins its items may still use exist. The
  // plugin registry is emptied last.
  void TearDown() override {
    harness.reset();
    OverlayService::instance().clear();
    // An opener set by a test may capture that test's locals by reference, and those are gone by
    // now, so it must not outlive the test.
    setSystemUrlOpener({});
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  // A name that was not seeded gives an empty string, not a failure, so a misspelt name shows up
  // only as a wrong path or comparison.
  QString uid(const char* name) const { return uids.value(QString::fromLatin1(name)); }
  // Reads by way of `backendStore`, so the result is what the backend file holds, whatever the
  // device's connection refuses.
  MapValue stored(const QString& path) { return run(backendStore.doc(path).get()).data(); }
  bool exists(const QString& path) { return run(backendStore.doc(path).get()).exists(); }
  // How a sign-in with these answers on another device: "" when it signs in, else the code.
  QString signInElsewhere(const QString& email, const QString& password) {
    // The second client has its own session file under another profile directory, so signing in
    // here leaves Ann's session on this device alone.
    platform::auth::Auth other(accounts, workspace.profileDir("elsewhere") + "/auth_session");
    await(other.ready());
    return errorOf(other.signInWithEmailAndPassword(email, password));
  }
  // The messages the account service sent to `recipient`, oldest first.
  QStringList messagesTo(const QString& recipient) {
    QStringList out;
    // Opens the accounts afresh on the same file for each call, so messages caused by any other
    // client of that file are seen too. The recipient must match exactly, including case and the
    // leading "+" of a number.
    for (const auto& message : backend::Accounts(workspace.backendFile(), {}).outbox())
      if (message.recipient == recipient) out.append(message.body);
    return out;
  }
  // Returns as soon as the condition holds and gives up after 5000 ms. Events are processed
  // meanwhile, which lets work started by a button press finish.
  static bool waitFor(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
  }
  static QString t(const char* key) { return tr(QString::fromLatin1(key)); }

  TempWorkspace workspace;
  // Must stay below `workspace`: members are initialised in order of declaration, and this one
  // needs the backend file's path. On destruction the store then goes before the workspace.
  DocumentStore backendStore{std::make_shared<backend::SqliteBackend>(workspace.backendFile())};
  // What the crash reporter holds so far.
  QString crashReports() {
    // A report file that cannot be opened reads as empty text, so a test expecting a report has to
    // wait for it with waitFor().
    QFile reports(crash->reportFile());
    return reports.open(QIODevice::ReadOnly) ? QString::fromUtf8(reports.readAll()) : QString();
  }
  // An activity as a host publishes it: scheduled, an hour from now, with its participants.
  void activity(const QString& id, const QString& host, const QStringList& participants) {
    // The document replaces one already stored under the same id, so a test can reset an activity
    // between rows. The times are derived from the test clock.
    run(backendStore.doc("activities/" + id)
            .set(scheduledActivityDocument(host, participants, clock().nowMillis())));
  }

  std::shared_ptr<backend::EmbeddedAuth> accounts;
  std::shared_ptr<AccountCallRefused> accountService;
  std::shared_ptr<platform::auth::Auth> auth;
  std::shared_ptr<WritesRefused> connection;
  std::shared_ptr<platform::crash::CrashReporter> crash =
      std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  QHash<QString, QString> uids;
  // Not owned here; SetUp fills it from the service registry.
  UserService* session = nullptr;
  // Set only by the test that shows the page, and null for those that drive the form logic alone.
  std::unique_ptr<QmlHarness> harness;
};

// ---- Password ----

TEST_F(AccountSecurityTest,
       ThePasswordFormValidatesTheNewPasswordTrimmedAndTheConfirmationExactly) {
  // The length rule looks at the trimmed text: "  abcde  " has five characters left and fails, "
  // abcdef  " has six and passes. The confirmation is compared as typed, so the third row fails
  // although both texts trim to "abcdef". Two empty fields match each other and report only the
  // length error.
  const struct {
    const char* newPassword;
    const char* confirmation;
    const char* newError;
    const char* confirmationError;
  } rows[] = {
      {"  abcde  ", "  abcde  ", "passwordValidateRule", ""},  // five once trimmed
      {"  abcdef  ", "  abcdef  ", "", ""},
      {"  abcdef  ", "  abcdef", "", "passwordNotMatch"},
      {"", "", "passwordValidateRule", ""},
  };
  for (const auto& row : rows) {
    PasswordResetFormLogic form;
    form.setNewPassword(QString::fromUtf8(row.newPassword));
    form.setConfirmation(QString::fromUtf8(row.confirmation));
    const bool passes = !*row.newError && !*row.confirmationError;
    // Only rows with an expected error press the button; a passing row is judged by its field
    // checks alone, without starting a change.
    if (!passes) {
      EXPECT_FALSE(form.confirmPressed()) << row.newPassword;
    }
    EXPECT_EQ(PasswordResetFormLogic::newPasswordFieldError(form.newPassword()),
              *row.newError ? t(row.newError) : QString())
        << row.newPassword;
    EXPECT_EQ(
        PasswordResetFormLogic::confirmationFieldError(form.confirmation(), form.newPassword()),
        *row.confirmationError ? t(row.confirmationError) : QString())
        << row.confirmation;
  }
}

TEST_F(AccountSecurityTest, APasswordChangeNeedsTheOldPasswordAndKeepsTheNewOneAsTyped) {
  // Capturing starts before the first password is entered, so the check at the end covers the
  // refused attempt as well as the accepted one.
  const LogCapture log(/*debugOnly=*/false);
  PasswordResetFormLogic form;
  QSignalSpy closed(&form, &PasswordResetFormLogic::finished);
  form.setNewPassword("  新しい-pass  ");
  form.setConfirmation("  新しい-pass  ");

  form.setOldPassword("not-the-password");
  run(form.resetPassword());
  // The old password is judged by the service. A refusal gives this one toast, leaves the form
  // open and takes the loading overlay away.
  EXPECT_EQ(toastTexts(), QStringList{t("wrongOldPassword")});
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "");

  form.setOldPassword(kPassword);
  run(form.resetPassword());
  EXPECT_EQ(closed.count(), 1);
  // Looks for the toast among others, since the one from the refused attempt may still be listed.
  EXPECT_TRUE(toastTexts().contains(t("passwordUpdated")));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  // The spaces around the password are part of it: trimming serves the length rule and must not
  // change what is stored.
  EXPECT_EQ(signInElsewhere("ann@example.com", "  新しい-pass  "), "");
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "wrong-password");
  EXPECT_TRUE(auth->currentUser()) << "this device stays signed in";
  // Neither the old password, nor a wrong one, nor the new one reaches the log.
  for (const QString& secret : {QStringLiteral("not-the-password"), QString::fromLatin1(kPassword),
                                QStringLiteral("新しい-pass")}) {
    // The new password is searched for without its outer spaces, which finds it both as typed and
    // trimmed.
    EXPECT_FALSE(log.contains(secret)) << log.text().toStdString();
  }
}

// ---- E-mail ----

TEST_F(AccountSecurityTest, AnAddressChangeSendsALinkToTheNewAddressAndWaitsForIt) {
  EmailResetFormLogic form;
  form.setPassword(kPassword);
  // A domain outside ASCII, an address without "@" and one with two: each is stopped by the form's
  // own check, before the service is asked.
  for (const char* invalid : {"ann@例え.jp", "ann", "ann@@example.com"}) {
    form.setNewEmail(QString::fromUtf8(invalid));
    EXPECT_FALSE(form.nextPressed()) << invalid;
    EXPECT_EQ(form.newEmailError(), t("invalidEmail")) << invalid;
  }

  const struct {
    const char* password;
    const char* address;
    const char* toast;
  } refused[] = {
      {"wrong-password", "ann.new@example.com", "wrongPassword"},
      {"", "ann.new@example.com", "wrongPassword"},  // the form does not catch an empty one
      {kPassword, "bob@example.com", "emailAlreadyInUse"},
  };
  // Calls resetEmail() directly so that its end can be awaited. Toasts are cleared per row because
  // the comparison expects exactly one.
  for (const auto& row : refused) {
    OverlayService::instance().clear();
    form.setPassword(QString::fromUtf8(row.password));
    form.setNewEmail(QString::fromUtf8(row.address));
    run(form.resetEmail());
    EXPECT_EQ(toastTexts(), QStringList{t(row.toast)}) << row.password << " " << row.address;
    EXPECT_EQ(form.step(), 1);
  }
  EXPECT_TRUE(messagesTo("ann.new@example.com").isEmpty());

  form.setPassword(kPassword);
  form.setNewEmail("Ann.New@example.com");
  // The press returns before the request has finished, hence the wait for step 2. The message is
  // then found under the lower-case address, although capitals were typed.
  EXPECT_TRUE(form.nextPressed());
  ASSERT_TRUE(waitFor([&] { return form.step() == 2; }));
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  const QStringList sent = messagesTo("ann.new@example.com");
  ASSERT_EQ(sent.size(), 1);
  // Until the link is followed the account signs in with its old address.
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "");
  EXPECT_EQ(signInElsewhere("ann.new@example.com", kPassword), "user-not-found");

  // The link is the last word of the message: section(' ', -1) takes what follows the final space.
  // Its oobCode parameter is what completes the change.
  const QUrl link(sent.first().section(' ', -1));
  run(auth->applyActionCode(QUrlQuery(link).queryItemValue("oobCode")));
  EXPECT_EQ(signInElsewhere("ann.new@example.com", kPassword), "");
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "user-not-found");
}

// A failure of the account service that is none of its refusals is not put into words: the
// overlay goes, the failure passes on, and the sheet stays where it was with nothing changed.
TEST_F(AccountSecurityTest, APasswordOrAddressChangeThatFailsPassesTheFailureOnAndStays) {
  const Error unreachable(errc::kUnavailable,
                          QStringLiteral("the account service cannot be reached"));
  PasswordResetFormLogic password;
  QSignalSpy passwordClosed(&password, &PasswordResetFormLogic::finished);
  password.setOldPassword(kPassword);
  password.setNewPassword("new-pass-2");
  password.setConfirmation("new-pass-2");
  EmailResetFormLogic address;
  QSignalSpy addressClosed(&address, &EmailResetFormLogic::finished);
  address.setPassword(kPassword);
  address.setNewEmail("ann.new@example.com");

  // Each row names the service call to fail, the submission that leads to it and what "still open"
  // means for that form. The lambdas refer to the forms above, which outlive the loop.
  const struct {
    const char* call;
    std::function<QCoro::Task<>()> submit;
    std::function<bool()> stays;
  } rows[] = {
      {"updatePassword", [&] { return password.resetPassword(); },
       [&] { return passwordClosed.isEmpty(); }},
      {"verifyBeforeUpdateEmail", [&] { return address.resetEmail(); },
       [&] { return addressClosed.isEmpty() && address.step() == 1; }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.call);
    // Only the named call fails, so the rest of the submission runs against the real accounts. The
    // second row moves the refusal to the other call.
    accountService->refusedCall = QString::fromLatin1(row.call);
    accountService->refusal = unreachable;
    // The error has to come out of the task itself; a form that swallowed it would give an empty
    // code here.
    EXPECT_EQ(errorOf(row.submit()), "unavailable");
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
    EXPECT_TRUE(row.stays());
  }
  // The old password still works and no link went out, so neither failure left half a change
  // behind.
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "");
  EXPECT_TRUE(messagesTo("ann.new@example.com").isEmpty());
}

// ---- Phone ----

TEST_F(AccountSecurityTest, APhoneChangeProvesThePasswordThenTheNumber) {
  // Carol's account signs in with the number Ann tries first.
  {
    // A separate client of the same file signs in by phone, which puts the number in use before
    // Ann asks for it. The code is the first six characters of the message.
    backend::Accounts carol(workspace.backendFile(), {backend::PasswordHashCost::Minimal, {}});
    const auto sent = carol.sendPhoneCode("+15555550123", {}, {}, clock().nowMicros());
    const QString code = carol.outbox().last().body.left(6);
    carol.signIn(platform::auth::AuthCredential::phone(sent.verificationId, code),
                 clock().nowMicros());
  }
  PhoneResetFormLogic form;
  QSignalSpy closed(&form, &PhoneResetFormLogic::finished);
  form.setCountry("US");
  form.setNationalNumber("5555550123");

  // Five characters fail the form's own check, with an error at the field. "wrong-pass" is long
  // enough to reach the service, which refuses it with a toast.
  form.setPassword("abcde");
  EXPECT_FALSE(form.nextPressed());
  EXPECT_EQ(form.passwordError(), t("invalidPassword"));
  form.setPassword("wrong-pass");
  run(form.resetPhoneSendCode());
  EXPECT_EQ(toastTexts(), QStringList{t("wrongPassword")});
  // The one message is the code sent during the preparation above; a second would mean that Ann's
  // request got through without her password.
  EXPECT_TRUE(messagesTo("+15555550123").size() == 1) << "no code before the password";

  // Takes the newest message, as a resend adds to the earlier ones. last() needs a non-empty list,
  // so this may be called only after a code was sent.
  const auto codeSentTo = [&](const QString& number) { return messagesTo(number).last().left(6); };
  form.setPassword(kPassword);
  run(form.resetPhoneSendCode());
  ASSERT_EQ(form.step(), 2);
  EXPECT_EQ(form.fullNumber(), "+15555550123");
  OverlayService::instance().clear();
  // The code itself is right. The service refuses the number because it belongs to an account
  // already, and the form stays open.
  run(form.resetPhoneConfirm(codeSentTo("+15555550123")));
  EXPECT_EQ(toastTexts(), QStringList{t("phoneInUse")});
  EXPECT_EQ(closed.count(), 0);

  // Back to the first step for another number, as a member would.
  form.setNationalNumber("(555) 555-0100");
  // The punctuation typed is dropped, so "(555) 555-0100" with country US is sent to
  // "+15555550100". The password proved earlier is not asked for again.
  run(form.requestPinCode());
  const QString right = codeSentTo("+15555550100");
  // Changes the first digit so that the code is sure to differ: "123456" becomes "223456", and
  // "904112" becomes "104112".
  const QString wrong = QString(right).replace(0, 1, right.at(0) == '1' ? "2" : "1");
  OverlayService::instance().clear();
  form.setCode(wrong);  // the sixth digit confirms at once
  ASSERT_TRUE(waitFor([&] { return !toastTexts().isEmpty(); }));
  EXPECT_EQ(toastTexts(), QStringList{t("invalidVerificationCode")});
  // Setting the right code confirms by itself too, so a refused code must not block a second try.
  form.setCode(right);
  ASSERT_TRUE(waitFor([&] { return closed.count() == 1; }));
  EXPECT_TRUE(toastTexts().contains(t("updated")));
  EXPECT_EQ(run(auth->reload()).phoneNumber, "+15555550100");
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

// A resend the service refuses is told with the service's words and recorded; the code sent
// before still confirms. A confirmation without a verification id sends nothing.
TEST_F(AccountSecurityTest, ARefusedResendKeepsTheCodeSentBeforeAndNoVerificationIdSendsNothing) {
  {
    // This form never asked for a code and so has no verification id. Confirming must end in a
    // general error with the overlay gone.
    PhoneResetFormLogic unsent;
    unsent.setCountry("US");
    unsent.setNationalNumber("5555550177");
    run(unsent.resetPhoneConfirm("123456"));
    EXPECT_EQ(toastTexts(), QStringList{t("unknownError")});
    EXPECT_EQ(unsent.step(), 1);
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  }
  OverlayService::instance().clear();

  PhoneResetFormLogic form;
  QSignalSpy closed(&form, &PhoneResetFormLogic::finished);
  form.setCountry("US");
  form.setNationalNumber("5555550177");
  form.setPassword(kPassword);
  run(form.resetPhoneSendCode());
  ASSERT_EQ(form.step(), 2);
  // The service sends a number a few codes an hour; each resend replaces the code before.
  for (int sent = 1; sent < backend::Accounts::kPhoneCodesPerHour; ++sent) {
    // Two digits are too few to confirm, which happens at the sixth, yet enough to show whether
    // the field is cleared.
    form.setCode("12");
    run(form.requestPinCode());
    EXPECT_EQ(form.code(), "") << "a new code clears the field";
  }
  // Remembered before the refused resend, to show that neither the id nor the code it belongs to
  // is replaced.
  const QString lastId = form.verificationId();
  const QString lastCode = messagesTo("+15555550177").last().left(6);
  form.setCode("12");
  run(form.requestPinCode());
  ASSERT_EQ(toastTexts().size(), 1);
  EXPECT_TRUE(toastTexts().first().contains("too many codes"))
      << toastTexts().first().toStdString();
  EXPECT_EQ(toastKindOf(toastTexts().first()), OverlayService::ToastKind::Error);
  // The report may be written after the toast appears, so it is waited for.
  EXPECT_TRUE(waitFor([&] { return crashReports().contains("too-many-requests"); }));
  EXPECT_EQ(form.step(), 2);
  // A refused resend keeps what was typed, unlike the accepted ones above, which cleared the
  // field.
  EXPECT_EQ(form.code(), "12");
  EXPECT_EQ(form.verificationId(), lastId);

  form.setCode(lastCode);
  ASSERT_TRUE(waitFor([&] { return closed.count() == 1; }));
  EXPECT_EQ(run(auth->reload()).phoneNumber, "+15555550177");
}

// The service's refusals in words, told in an error notice: sending has its own table and
// confirming its own; what confirming does not list is recorded for the developers.
TEST_F(AccountSecurityTest, PhoneRefusalsAreToldByTheStepTheyHappenIn) {
  // The form is brought to step 2 with a real code first. Without a verification id, confirming
  // would stop before the service call whose refusals are tested.
  PhoneResetFormLogic form;
  form.setCountry("US");
  form.setNationalNumber("5555550166");
  form.setPassword(kPassword);
  run(form.resetPhoneSendCode());
  ASSERT_EQ(form.step(), 2);

  // One code can read differently in the two steps: a disabled account has its own words when
  // sending but is an unknown error when confirming, and only that row is recorded.
  const struct {
    const char* code;
    const char* sending;
    const char* confirming;
    bool recordedWhenConfirming;
  } rows[] = {
      {errc::kInvalidVerificationId, "wrongOTP", "invalidVerificationId", false},
      {errc::kUserDisabled, "accountDisabled", "unknownError", true},
      {errc::kPhoneNumberAlreadyExists, "phoneInUse", "phoneInUse", false},
      {errc::kSessionExpired, "smsCodeExpired", "smsCodeExpired", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.code);
    const QString code = QString::fromLatin1(row.code);
    OverlayService::instance().clear();
    accountService->refusedCall = "sendPhoneCode";
    // The step is written into the error message, so the crash report later shows not just which
    // refusal was recorded but where it arose.
    accountService->refusal = Error(code, code + " while sending");
    run(form.requestPinCode());
    EXPECT_EQ(toastTexts(), QStringList{t(row.sending)});
    EXPECT_EQ(toastKindOf(t(row.sending)), OverlayService::ToastKind::Error);

    OverlayService::instance().clear();
    // Moves the refusal to the confirming call; the sending call works again from here until the
    // next row.
    accountService->refusedCall = "updatePhoneNumber";
    accountService->refusal = Error(code, code + " while confirming");
    run(form.resetPhoneConfirm("123456"));
    EXPECT_EQ(toastTexts(), QStringList{t(row.confirming)});
    EXPECT_EQ(toastKindOf(t(row.confirming)), OverlayService::ToastKind::Error);
    EXPECT_EQ(form.step(), 2);
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  }
  // Waits for the one report that must come, so the checks below do not run before anything has
  // been written.
  EXPECT_TRUE(waitFor([&] { return crashReports().contains("user-disabled while confirming"); }));
  for (const auto& row : rows) {
    EXPECT_EQ(crashReports().contains(QString::fromLatin1(row.code) + " while confirming"),
              row.recordedWhenConfirming)
        << row.code;
  }
  // All four codes have words of their own when sending and are not recorded. The rate limit in
  // the test before had none, and was.
  EXPECT_FALSE(crashReports().contains("while sending"));
}

// ---- Public id ----

TEST_F(AccountSecurityTest, ThePublicIdFieldKeepsLowerCaseLettersAndDigitsWhereTheCaretWas) {
  // Carets count UTF-16 units and move back by what was dropped before them. In "Ann-Lee7" the
  // caret at 4 stands after the hyphen, which goes, leaving 3. In "abc🌿d" the emoji takes two
  // units, so 5 becomes 3. In "ABCDEFGHIJ" nothing is dropped, and 2 stays 2.
  const struct {
    const char* typed;
    int caret;
    const char* text;
    int keptCaret;
  } edits[] = {
      {"Ann-Lee7", 4, "annlee7", 3}, {"李安娜abc", 6, "abc", 3},         {"abc🌿d", 5, "abcd", 3},
      {"سارة99", 6, "99", 2},        {"ABCDEFGHIJ", 2, "abcdefghij", 2},
  };
  for (const auto& row : edits) {
    // Base and extent are equal: a plain caret with nothing selected.
    const TextEditingValue typed{QString::fromUtf8(row.typed), row.caret, row.caret};
    const TextEditingValue kept = PublicIdResetFormLogic::formatEdit({}, typed);
    EXPECT_EQ(kept.text, QString::fromUtf8(row.text)) << row.typed;
    EXPECT_EQ(kept.selectionBase, row.keptCaret) << row.typed;
  }
  // The lower-casing formatter drops nothing here, so the selection from 1 to 3 comes through
  // unchanged.
  EXPECT_EQ(LowerCaseTextInputFormatter::formatEditUpdate({}, {"MiXeD", 1, 3}),
            (TextEditingValue{"mixed", 1, 3}));

  // Lengths of 5, 6, 18 and 19 characters, the two sides of each limit: six to eighteen pass.
  for (const auto& [id, passes] :
       {std::pair{"abcde", false}, std::pair{"abcdef", true}, std::pair{"abcdefghijklmnopqr", true},
        std::pair{"abcdefghijklmnopqrs", false}}) {
    EXPECT_EQ(PublicIdResetFormLogic::publicIdFieldError(id).isEmpty(), passes) << id;
  }
}

TEST_F(AccountSecurityTest, APublicIdTakenByAnotherMemberIsRefusedAndAFreeOneIsKept) {
  PublicIdResetFormLogic form;
  QSignalSpy closed(&form, &PublicIdResetFormLogic::finished);
  // The form starts out with the id of the signed-in member, taken from the profile seeded in
  // SetUp.
  EXPECT_EQ(form.currentPublicId(), "ann1234");
  EXPECT_FALSE(form.okPressed()) << "the current id again does nothing";
  EXPECT_EQ(closed.count(), 0);

  form.setPublicId("bob1234");
  // A taken id closes the sheet as well as showing the toast, unlike a wrong password in the other
  // forms, which keeps the sheet open.
  run(form.resetPublicId());
  EXPECT_EQ(toastTexts(), QStringList{t("publicIdAlreadyExist")});
  EXPECT_EQ(closed.count(), 1);
  EXPECT_EQ(stored("users/" + uid("ann")).value("public_id"), Value("ann1234"));

  form.setPublicId("annlee2026");
  run(form.resetPublicId());
  EXPECT_EQ(closed.count(), 2);
  EXPECT_EQ(stored("users/" + uid("ann")).value("public_id"), Value("annlee2026"));
  // The member held in memory must change along with the stored document, as the page reads the id
  // from the session.
  EXPECT_EQ(session->current()->publicId, "annlee2026");
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

// A public id the backend cannot write is no refusal to translate: the sheet closes, and the
// failure goes on to the global error capture.
TEST_F(AccountSecurityTest, APublicIdChangeThatFailsPassesTheFailureOnAndChangesNothing) {
  // Replaces the plugin from SetUp with a host that has no steps registered, so the call behind
  // the change cannot succeed.
  PluginRegistry::instance()
      .registrar(QStringLiteral("callable_functions"))
      .provide(std::make_shared<platform::functions::CallableFunctions>(
          std::make_shared<backend::FunctionHost>(backendStore, nullptr, accounts),
          std::make_shared<platform::auth::AuthCallerIdentity>()));
  PublicIdResetFormLogic form;
  QSignalSpy closed(&form, &PublicIdResetFormLogic::finished);
  form.setPublicId("annlee2026");
  // Only the fact of a failure is checked, not its code.
  EXPECT_NE(errorOf(form.resetPublicId()), "");
  EXPECT_EQ(closed.count(), 1);
  EXPECT_TRUE(toastTexts().isEmpty());
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  EXPECT_EQ(stored("users/" + uid("ann")).value("public_id"), Value("ann1234"));
  EXPECT_EQ(session->current()->publicId, "ann1234");
}

// ---- Deletion ----

TEST_F(AccountSecurityTest, DeletionNeedsThePasswordThenEndsEdgesAndTheAccountAndShowsTheLanding) {
  const QString ann = uid("ann"), bob = uid("bob"), carol = uid("carol");
  // A friendship's id joins the two uids in ascending order, so the pair has one id whoever comes
  // first: "a1" and "b2" give "a1-b2" both ways. The users list keeps the same order.
  const QString friendship = ann < bob ? ann + "-" + bob : bob + "-" + ann;
  run(backendStore.doc("friends/" + friendship)
          .set(MapValue{{"users", Value(ann < bob ? QStringList{ann, bob} : QStringList{bob, ann})},
                        {"friendship_kind", "friend"},
                        {"created_at", Timestamp{1767225600, 0}}}));
  // A follow is not sorted: its id and its users list both put Carol before Ann. Deletion has to
  // find this edge as well as the friendship.
  run(backendStore.doc("friends/follow_" + carol + "_" + ann)
          .set(MapValue{{"users", Value::array({carol, ann})},
                        {"friendship_kind", "follow"},
                        {"created_at", Timestamp{1767225600, 0}}}));

  // Ann hosts one activity with Bob in it, and takes part in one of Carol's.
  activity("anns", ann, {ann, bob});
  // Two others stay in this activity, so the check below shows that only Ann is taken out and that
  // the order of the rest is kept.
  activity("carols", carol, {carol, ann, bob});
  // Ann takes no part in this one; it must come through the deletion unchanged.
  activity("bobs", bob, {bob});

  const LogCapture log(/*debugOnly=*/false);
  DeleteAccountFormLogic form;
  QSignalSpy closed(&form, &DeleteAccountFormLogic::finished);
  form.setPassword("wrong-pass");
  run(form.deleteAccount());
  EXPECT_EQ(toastTexts(), QStringList{t("wrongPassword")});
  // With a wrong password nothing may have been undone yet: the friendship stands and the profile
  // carries no deletion mark.
  EXPECT_TRUE(exists("friends/" + friendship));
  EXPECT_FALSE(stored("users/" + ann).contains("deleted_at"));
  EXPECT_EQ(closed.count(), 0);

  form.setPassword(kPassword);
  run(form.deleteAccount());
  EXPECT_EQ(closed.count(), 1);
  EXPECT_FALSE(exists("friends/" + friendship));
  EXPECT_FALSE(exists("friends/follow_" + carol + "_" + ann));
  // The profile document is kept and marked with a time rather than removed, while the sign-in
  // account below is gone.
  EXPECT_TRUE(stored("users/" + ann).value("deleted_at").isTimestamp());
  EXPECT_EQ(toastKindOf(t("accountDeletionInitiated")), OverlayService::ToastKind::Warning);
  // The landing page must be the whole stack, so that no page of the deleted member is left to go
  // back to.
  EXPECT_EQ(ServiceRegistry::instance().find<MarovineRouter>().stackNames(),
            QStringList{LandingRoute::kName});
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "user-not-found");
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);

  // Nothing of Ann's is scheduled any more, and no one else's activity still lists her.
  EXPECT_NE(stored("activities/anns").value("state"), Value("scheduled"));
  EXPECT_EQ(stored("activities/carols").value("participants"), Value::array({carol, bob}));
  EXPECT_EQ(stored("activities/bobs").value("participants"), Value::array({bob}));
  // Asks the whole collection rather than the three ids above, so an activity overlooked there
  // would still be found.
  EXPECT_EQ(
      participationsLeft(
          run(backendStore.collection("activities").whereArrayContains("participants", ann).get()),
          ann),
      QStringList());
  EXPECT_FALSE(log.contains(QString::fromLatin1(kPassword)));
}

// Only the account service's refusals are told in a toast: a store that cannot be reached is a
// failure the form passes on, with the sheet left open to try again.
TEST_F(AccountSecurityTest, ADeletionTheStoreCannotTakePassesTheFailureOnAndKeepsTheAccount) {
  // Refuses the device's write to the profile. Ann has no activities or friendships in this test,
  // so this is the step at which the deletion stops.
  connection->refusedPrefix = "users/";
  DeleteAccountFormLogic form;
  QSignalSpy closed(&form, &DeleteAccountFormLogic::finished);
  form.setPassword(kPassword);
  // The account is still there afterwards, so the profile has to be marked before the account is
  // removed; the other order would leave a member without a sign-in.
  EXPECT_EQ(errorOf(form.deleteAccount()), "unavailable");
  EXPECT_TRUE(toastTexts().isEmpty());
  EXPECT_EQ(closed.count(), 0);
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
  EXPECT_FALSE(stored("users/" + uid("ann")).contains("deleted_at"));
  EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "");
}

// The member leaves its activities before anything else is undone: when that step fails, the
// account still works, is not marked deleted, and keeps its friendships.
TEST_F(AccountSecurityTest, ADeletionThatCannotLeaveAnActivityLeavesTheAccountUsable) {
  const QString ann = uid("ann"), bob = uid("bob");
  const QString friendship = ann < bob ? ann + "-" + bob : bob + "-" + ann;
  run(backendStore.doc("friends/" + friendship)
          .set(MapValue{{"users", Value(ann < bob ? QStringList{ann, bob} : QStringList{bob, ann})},
                        {"friendship_kind", "friend"},
                        {"created_at", Timestamp{1767225600, 0}}}));
  // Two ways of leaving can fail. Ann's own activity is cancelled by a write from the device,
  // which the prefix stops; another host's is left through a backend step, which the prefix does
  // not touch.
  const struct {
    const char* name;
    const char* host;
    const char* guest;
    std::function<void()> refuse;
  } rows[] = {
      {"cancelling her own, the store refuses the write", "ann", "bob",
       [&] { connection->refusedPrefix = "activities/"; }},
      {"leaving another's, the backend cannot take her out", "carol", "ann",
       [&] {
         // The first row's refusal is lifted, so that the unregistered participation step is the
         // only cause of failure left.
         connection->refusedPrefix.clear();
         // Friendships still end through the backend; only leaving an activity is missing.
         auto steps = std::make_shared<backend::FunctionHost>(backendStore, nullptr, accounts);
         backend::registerAccountSteps(*steps);
         backend::registerSocialSteps(*steps);
         PluginRegistry::instance()
             .registrar(QStringLiteral("callable_functions"))
             .provide(std::make_shared<platform::functions::CallableFunctions>(
                 steps, std::make_shared<platform::auth::AuthCallerIdentity>()));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QStringList participants{uid(row.host), uid(row.guest)};
    // Stores the same document again for each row, with its own host and guest. It goes through
    // `backendStore`, so the prefix still set from the row before does not refuse it.
    activity("joined", uid(row.host), participants);
    row.refuse();
    DeleteAccountFormLogic form;
    QSignalSpy closed(&form, &DeleteAccountFormLogic::finished);
    form.setPassword(kPassword);
    // The two rows fail with different errors, so only the presence of a code is checked.
    EXPECT_NE(errorOf(form.deleteAccount()), "");
    EXPECT_TRUE(toastTexts().isEmpty());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
    EXPECT_FALSE(stored("users/" + ann).contains("deleted_at"));
    // Asserted because the next line dereferences it.
    ASSERT_TRUE(session->current());
    EXPECT_EQ(session->current()->uid, ann);
    EXPECT_TRUE(auth->currentUser());
    // The friendship survives only if leaving the activities comes before ending the edges.
    EXPECT_TRUE(exists("friends/" + friendship));
    EXPECT_EQ(stored("activities/joined").value("participants"), Value(participants));
    EXPECT_EQ(stored("activities/joined").value("state"), Value("scheduled"));
    EXPECT_EQ(signInElsewhere("ann@example.com", kPassword), "");
  }
}

// ---- The page ----

TEST_F(AccountSecurityTest, TheInvestorAgreementRowFollowsTheMembersAgreement) {
  QStringList opened;
  // The opener notes the address instead of opening it, and returns true to report it as handled.
  setSystemUrlOpener([&](const QUrl& url) {
    opened.append(url.toString());
    return true;
  });
  const auto logic = std::make_shared<AccountSecurityLogic>();
  ServiceRegistry::instance().put(logic);
  EXPECT_FALSE(logic->hasInvestorAgreement());

  const QString path = "investor_agreements/" + uid("ann");
  // Whether a tap opens something depends on the link and not on the status: the pending row has
  // one and opens it, while a signed row without one shows the notice. A status that is not text,
  // such as 7, reads as processing.
  const struct {
    MapValue agreement;
    const char* subtitle;
    const char* opens;  // "" shows the not-ready notice
  } rows[] = {
      {{{"status", "signed"}, {"signed_pdf_url", "https://example.com/a.pdf"}},
       "investorAgreementSigned",
       "https://example.com/a.pdf"},
      {{{"status", "signed"}}, "investorAgreementProcessing", ""},
      {{{"status", "pending"}, {"signed_pdf_url", "https://example.com/b.pdf"}},
       "investorAgreementProcessing",
       "https://example.com/b.pdf"},
      {{{"status", "signature_requested"}}, "investorAgreementSignatureRequested", ""},
      {{{"status", 7}}, "investorAgreementProcessing", ""},
  };
  for (const auto& row : rows) {
    run(backendStore.doc(path).set(row.agreement));
    // The change arrives some time after the write, so all three values are awaited together. Rows
    // two and three share a subtitle and differ only in the link; waiting for the subtitle alone
    // could tap with the old link.
    ASSERT_TRUE(waitFor([&] {
      return logic->hasInvestorAgreement() &&
             logic->investorAgreementSubtitle() == t(row.subtitle) &&
             logic->signedPdfUrl() == QString::fromUtf8(row.opens);
    })) << row.subtitle;
    opened.clear();
    OverlayService::instance().clear();
    logic->investorAgreementTapped();
    // Lets events already queued run once before the outcome is checked.
    QTest::qWait(0);
    if (*row.opens) {
      EXPECT_TRUE(waitFor([&] { return opened == QStringList{row.opens}; }));
    } else {
      EXPECT_EQ(toastTexts(), QStringList{t("investorAgreementNotReady")});
    }
  }
  // Removing the document must take the row away again without the logic being created anew.
  run(backendStore.doc(path).remove());
  EXPECT_TRUE(waitFor([&] { return !logic->hasInvestorAgreement(); }));
}

TEST_F(AccountSecurityTest, ThePageListsTheChangesAndEachRowOpensItsForm) {
  // The page and the overlay host share one scene, since the sheets and toasts are shown by the
  // host. Its animations are off, so captures do not catch a sheet halfway.
  harness = std::make_unique<QmlHarness>(QSize(430, 880));
  ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 880
    color: Theme.pageBackground
    AccountSecurityPage { objectName: "page"; anchors.fill: parent }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
  harness->window().show();
  QQuickItem* root = harness->root();
  ASSERT_TRUE(findItem(root, "passwordResetRow"));
  // The row exists in the scene but stays hidden, as Ann has no agreement document here.
  EXPECT_FALSE(findItem(root, "investorAgreementRow")->isVisible());
  grabLightAndDark(*harness, "account-security", "page");

  const struct {
    const char* row;
    const char* form;
  } forms[] = {
      {"passwordResetRow", "passwordResetForm"},    {"mobileResetRow", "phoneResetForm"},
      {"emailResetRow", "emailResetForm"},          {"publicIdRow", "publicIdResetForm"},
      {"deleteAccountButton", "deleteAccountForm"},
  };
  for (const auto& f : forms) {
    harness->click(findItem(root, f.row));
    // The sheet may not exist yet when first looked for, hence the null check. Waiting for a frame
    // makes sure it has been drawn before the capture.
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* sheet = findItem(root, f.form);
      return sheet && sheet->isVisible() && harness->waitForFrame();
    })) << f.form;
    grabLightAndDark(*harness, "account-security", f.form);
    if (QLatin1String(f.form) == QLatin1String("publicIdResetForm")) {
      QQuickItem* field = findItem(findItem(root, "publicIdField"), "freeTextField");
      EXPECT_EQ(field->property("text").toString(), "ann1234");
      field->forceActiveFocus();
      // With the old id selected, typing replaces it. The hyphen and the space are dropped and
      // capitals lowered as the keys arrive, so "Ann-Lee 7" ends as "annlee7".
      QMetaObject::invokeMethod(field, "selectAll");
      harness->typeText("Ann-Lee 7");
      EXPECT_EQ(field->property("text").toString(), "annlee7");
    }
    OverlayService::instance().dismissTop();
    // The sheet has to be gone before the next row is clicked, or it would still lie over the page
    // and take the click.
    ASSERT_TRUE(waitFor([&] { return findItem(root, f.form) == nullptr; })) << f.form;
  }

  // The deletion through the sheet: the password typed, the red button, and the notice that
  // tells the member what deletion now means.
  harness->click(findItem(root, "deleteAccountButton"));
  ASSERT_TRUE(waitFor([&] { return findItem(root, "deleteAccountForm") != nullptr; }));
  QQuickItem* password = findItem(findItem(root, "deletePasswordInput"), "freeTextField");
  ASSERT_NE(password, nullptr);
  // Typed keys go to the item with the focus, so the field must have it before the password is
  // typed.
  password->forceActiveFocus();
  harness->typeText(kPassword);
  harness->click(findItem(root, "deleteConfirmButton"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(t("accountDeletionInitiated")); }));
  // Waits for the sheet to go as well as for the toast, so the capture shows the notice without
  // the form over it.
  ASSERT_TRUE(waitFor([&] { return findItem(root, "deleteAccountForm") == nullptr; }));
  grabLightAndDark(*harness, "account-security", "deletion-notice");
}

}  // namespace
}  // namespace mrv::test
