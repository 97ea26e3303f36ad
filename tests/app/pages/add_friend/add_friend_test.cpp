/*
 * Follows a scanned code from its text to the friendship, toast or profile page it leads to, and
 * checks the card that the screen offers to others. The logic under test gets its dependencies as
 * lambdas: its connect goes to the backend's actionConnectDirectly step on the member's own
 * connection, and the fixture counts the attempts and keeps the refused tokens. Setup signs "me"
 * in and pushes the add-friend route; a test then calls open(), which has to come before scan()
 * and show(), as both use the logic it creates. Outcomes are read from the toasts, the router's
 * stack and the friendship documents in the store.
 */
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QUrlQuery>

#include "../explore/explore_population.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/add_friend/add_friend_logic.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/router/marovine_router.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/steps/share_link_steps.h"
#include "engine/plugin_registry.h"
#include "platform/images/image_picker.h"
#include "platform/qr/qr_codes.h"
#include "support/file_dialog_driver.h"
#include "support/qml_harness.h"
#include "support/tasks.h"

namespace mrv::test {
namespace {

using platform::qr::ScannedCode;
using Outcome = UserService::ConnectOutcome;

// Fills both text fields alike, so a test does not depend on which one is read. A plain
// ScannedCode{} serves as an entry without a value.
ScannedCode code(const QString& text) {
  return {.displayValue = text, .rawValue = text};
}

// "me" on its own connection; a stranger "s" who hands out a connect token, a friend "f1", and
// "u", who has no public ID. The scan connects through the backend's own step as "me".
class AddFriendTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population = std::make_unique<ExplorePopulation>(workspace.backendFile());
    for (const char* name : {"me", "f1", "s", "u"}) population->member(name, false);
    population->friends("me", "f1");
    population->connectToken("s", "token-of-s");
    population->connectToken("f1", "token-of-f1");
    // The user documents are committed before publicId() runs, because it updates documents that
    // already exist.
    population->commit();
    publicId("me", "me2024");
    publicId("f1", "fiona7");
    publicId("s", "sam42");
    backend::registerShareLinkSteps(*population->steps());
    me = population->as("me");
    auto& plugins = PluginRegistry::instance();
    // Emptied first, so that the store, the functions and the picker found by the logic are the
    // ones provided here.
    plugins.clear();
    plugins.registrar(QStringLiteral("document_store")).provide(me.store);
    plugins.registrar(QStringLiteral("callable_functions")).provide(me.functions);
    plugins.registrar(QStringLiteral("photo_library"))
        .provide<platform::images::ImagePicker>(
            std::make_shared<platform::images::DesktopImagePicker>(
                platform::images::chooseImageFileWithDialog));
    models::resetGlobalReferences();
    session->signInComplete(population->uid("me"));
    router = &ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
    // Goes on top of the router's first page; when the screen closes, VideoSplashRoute is what
    // remains on the stack.
    router->push(AddFriendRoute());
  }
  void TearDown() override {
    // The QML holds a bare pointer to the logic, so the harness has to go before the logic leaves
    // the registry.
    harness.reset();
    ServiceRegistry::instance().remove<AddFriendLogic>();
    OverlayService::instance().clear();
    LookAndFeelTest::TearDown();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
  }

  void publicId(const QString& name, const QString& id) {
    run(population->store().doc("users/" + population->uid(name)).update({{"public_id", id}}));
  }
  // Read over the member's own connection, so the person is what the member's app may see.
  models::Person person(const QString& name) {
    auto read = me.store->doc("users/" + population->uid(name)).get();
    return models::Person::fromJson(run(std::move(read)).data());
  }

  // Registered as the page registers it, so that it starts.
  AddFriendLogic& open() {
    // The registry keeps the logic alive; the fixture's pointer is for access and dangles once the
    // logic is removed.
    logic = &ServiceRegistry::instance().put(
        std::make_shared<AddFriendLogic>(AddFriendLogic::Dependencies{
            .member = [this] { return std::optional(person("me")); },
            .signedInUid = [this] { return std::optional(population->uid("me")); },
            .connect = [this](models::Person target,
                              QString token) { return connect(target, token); },
            .connectToken = []() -> QCoro::Task<QString> {
              co_return QStringLiteral("token-of-me");
            },
            .codes = codes,
            .picker = PluginRegistry::instance().get<platform::images::ImagePicker>()}));
    // Card data appears once the member has been loaded, so a test that gets past this wait can
    // scan or show the screen at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !logic->cardData().isEmpty(); }, 5000));
    return *logic;
  }
  // The member service's connect, as the member's app calls the backend: a refused token asks.
  QCoro::Task<Outcome> connect(models::Person target, QString token) {
    // Counted before the call, so refused and failed attempts count too.
    ++connects;
    try {
      auto call = me.functions->call(
          QStringLiteral("actionConnectDirectly"),
          QVariantMap{{QStringLiteral("uid"), target.uid}, {QStringLiteral("token"), token}});
      const QVariant answer = co_await std::move(call);
      // The backend answers without an error for an existing friend as well; connected is then
      // false, as for "f1" with its valid token.
      co_return answer.toMap().value("connected").toBool() ? Outcome::Connected
                                                           : Outcome::AlreadyFriends;
    } catch (const Error& e) {
      // Permission denied is the one error turned into an outcome. Anything else goes on to the
      // caller, so an unexpected backend failure is not mistaken for a sent request.
      if (e.code() != QLatin1String(errc::kPermissionDenied)) throw;
      refusedTokens.append(token);
      co_return Outcome::Requested;
    }
  }
  void scan(const QList<ScannedCode>& capture) {
    run(logic->handleScannedBarcode(capture));
    // Lets queued events run before the test looks at toasts and routes.
    QCoreApplication::processEvents();
  }
  bool friends(const QString& a, const QString& b) {
    const QString x = population->uid(a), y = population->uid(b);
    // The document id puts the smaller uid first, so the order of the arguments does not matter:
    // for "b7" and "a3" it is "a3-b7" either way.
    auto read = population->store().doc("friends/" + (x < y ? x + "-" + y : y + "-" + x)).get();
    return run(std::move(read)).exists();
  }
  static QString cardOf(const QString& publicId, const QString& token) {
    QUrl url = ShareLinkAttribution::profileShare(publicId);
    // QUrlQuery is a copy of the link's query. The token is added beside the parameters already
    // there, and the copy has to be set back on the URL.
    QUrlQuery query(url);
    query.addQueryItem(AddFriendLogic::kTokenParameter, token);
    url.setQuery(query);
    return url.toString();
  }
  // The uid of the profile the top page shows, and whether it was opened by the scanner.
  std::pair<QString, bool> topProfile() const {
    // With another page on top this gives an empty uid and false, which does not match a real
    // member's profile.
    if (router->topRouteName() != UserInfoRoute::kName) return {};
    const auto* args = router->routeAt(router->depth() - 1).argsAs<UserInfoRouteArgs>();
    return {args->uid, args->fromScanner.value_or(false)};
  }
  void show() {
    harness = std::make_unique<QmlHarness>(QSize(430, 1000));
    // The property has to be set before the QML is loaded, and `logic` is null until open() has
    // run.
    harness->engine().rootContext()->setContextProperty("addFriendLogic", logic);
    ASSERT_TRUE(harness->loadData(
        "import QtQuick\nimport Marovine\n"
        "Rectangle { width: 430; height: 1000; color: Theme.pageBackground\n"
        "  AddFriendView { id: page; anchors.fill: parent; logic: addFriendLogic }\n"
        "  OverlayHost { anchors.fill: parent; animated: false; backdrop: page } }\n"))
        << harness->errors().toStdString();
    harness->waitForFrame();
  }

  TempWorkspace workspace;
  std::unique_ptr<ExplorePopulation> population;
  ExplorePopulation::Connection me;
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  std::shared_ptr<platform::qr::QrCodes> codes = std::make_shared<platform::qr::ZxingQrCodes>();
  // Owned by the registry, like the logic below.
  MarovineRouter* router = nullptr;
  AddFriendLogic* logic = nullptr;
  std::unique_ptr<QmlHarness> harness;
  int connects = 0;
  QStringList refusedTokens;
};

TEST(AddFriendScanTextTest, ReadsTheIdAndTheTokenOfAScannedText) {
  // The share link already has a query, so the token can be appended with "&". Its %2B must be
  // decoded to a plus sign, giving "tok+1".
  const QString ownCard = ShareLinkAttribution::profileShare("sam42").toString() + "&ct=tok%2B1";
  // Written white space is dropped but an escaped space is kept: " ID = abc123 " gives "abc123",
  // while id=a%20b gives "a b". A text without a recognisable id comes back whole, as the link to
  // another site does, and is left for the lookup to refuse.
  struct Case {
    QString scanned, id, token;
  } cases[] = {
      {"id:abc123", "abc123", ""},
      {" ID = abc123 ", "abc123", ""},
      {"Id=ABC123", "ABC123", ""},
      {"https://example.org/x?ref=x&id=a%20b", "a b", ""},
      // Not the exact key "id": found by the case-blind pattern instead.
      {"https://example.org/x?ref=x&ID=Q%2FR", "Q/R", ""},
      {ownCard, "sam42", "tok+1"},
      {"https://elsewhere.example/u/sam42", "https://elsewhere.example/u/sam42", ""},
      {"名前 🙂", "名前🙂", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scanned.toStdString());
    const QString normalized = AddFriendLogic::normalizeScanValue(c.scanned);
    EXPECT_EQ(AddFriendLogic::extractPublicId(normalized), c.id);
    EXPECT_EQ(AddFriendLogic::extractConnectToken(normalized), c.token);
  }
}

TEST_F(AddFriendTest, AStrangersCardChosenAsAPictureMakesFriendsAndClosesTheScreen) {
  open();
  show();
  // The stranger's card, photographed: its code on a page of its own.
  const QImage card = codes->draw(cardOf("sam42", "token-of-s"), 260);
  // A card 260 wide drawn at 70 leaves a white margin of 70 on both sides of the 400 pixel
  // picture, so the code has to be found within a larger image.
  QImage photo(400, 400, QImage::Format_RGB32);
  photo.fill(Qt::white);
  // The painter is a temporary and finishes at the end of this statement, before the picture is
  // saved.
  QPainter(&photo).drawImage(70, 70, card);
  const QString file = workspace.path("card.png");
  ASSERT_TRUE(photo.save(file));

  // Created before the click, so it is ready when the file dialog opens.
  FileDialogDriver chooser;
  harness->click(harness->find("scanFromPicture"));
  ASSERT_TRUE(chooser.waitForOpen());
  ASSERT_TRUE(chooser.choose(file));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle() && logic->hasConnected(); }, 10000));
  EXPECT_TRUE(friends("me", "s"));
  EXPECT_EQ(toastTexts(), QStringList{"You and s are now connected! Start exploring his/her open "
                                      "invitations!"});
  EXPECT_EQ(router->stackNames(), QStringList{VideoSplashRoute::kName})
      << "the screen closed, no profile opened";
  // A new friendship leaves the scanner off, unlike the outcomes that open a profile and make it
  // live again.
  EXPECT_FALSE(logic->scannerActive());
}

TEST_F(AddFriendTest, AScanOpensTheProfileWhenNoNewFriendshipIsMade) {
  open();
  // The wanted code comes third, after an entry without a value and a blank one, so the logic has
  // to pass over both to reach it.
  const auto prepared = [&](const QString& name, const QString& value) {
    Q_UNUSED(name);
    return QList<ScannedCode>{ScannedCode{}, code("  "), code(value)};
  };
  struct Case {
    const char* name;
    QString scanned;
    QString toast;
    bool connectTried;
  } cases[] = {
      // A forged token: the backend refuses it and the stranger is asked instead.
      {"s", cardOf("sam42", "forged"), "Your connect request has been sent.", true},
      {"f1", cardOf("fiona7", "token-of-f1"), "You are friends already", true},
      // The own card: no connection is tried.
      {"me", cardOf("me2024", "token-of-me"), "", false},
      // No public ID: the card holds the bare uid, found as a document id.
      {"u", QString(), "Your connect request has been sent.", true},
  };
  // Taken by reference because the uid of "u" is known only at run time and is filled in here.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.scanned.isEmpty()) c.scanned = population->uid(c.name);
    OverlayService::instance().clear();
    // The counter runs on through the loop, so each case compares the difference: one attempt, or
    // none for the member's own card.
    const int before = connects;
    scan(prepared(c.name, c.scanned));
    EXPECT_EQ(connects - before, c.connectTried ? 1 : 0);
    EXPECT_EQ(toastTexts(), c.toast.isEmpty() ? QStringList() : QStringList{c.toast});
    EXPECT_EQ(topProfile(), std::make_pair(population->uid(c.name), true));
    EXPECT_TRUE(logic->scannerActive()) << "live again for the member's way back";
    // Leaves the profile, so that the next case starts from the add-friend screen again.
    router->pop();
  }
  // The forged token, and the bare ID's missing one.
  EXPECT_EQ(refusedTokens, QStringList({"forged", ""}));
  // A refused token ends in a request, which must not write a friendship document.
  EXPECT_FALSE(friends("me", "s"));
  EXPECT_FALSE(friends("me", "u"));
}

TEST_F(AddFriendTest, ACodeThatNamesNobodySaysSoAndScansAgain) {
  open();
  for (const QString& scanned :
       {QStringLiteral("https://elsewhere.example/pay?to=x"), QStringLiteral("id:nobody")}) {
    SCOPED_TRACE(scanned.toStdString());
    OverlayService::instance().clear();
    // The first text holds no id and is looked up as it stands; the second is looked up as
    // "nobody". Neither finds a member.
    scan({code(scanned)});
    EXPECT_EQ(toastTexts(), QStringList{"User ID not found"});
    EXPECT_EQ(router->topRouteName(), AddFriendRoute::kName);
    EXPECT_TRUE(logic->scannerActive());
  }
  // A capture with no usable value changes nothing.
  scan({ScannedCode{}, code(" ")});
  // Covers the two unknown codes as well as the blank capture: without a member found, no
  // connection is tried.
  EXPECT_EQ(connects, 0);
}

TEST_F(AddFriendTest, CapturesArrivingWhileOneIsHandledAreDropped) {
  open();
  // The task starts running when it is called and stops at its first wait, so the handler is
  // already busy before the test awaits it.
  auto first = logic->handleScannedBarcode({code(cardOf("fiona7", "token-of-f1"))});
  EXPECT_TRUE(logic->isHandlingScan());
  EXPECT_FALSE(logic->scannerActive());
  // Arrives while the first capture is unfinished and must return without connecting, although its
  // token is valid. The single attempt counted below is the one for "f1".
  scan({code(cardOf("sam42", "token-of-s"))});
  run(std::move(first));
  EXPECT_EQ(connects, 1);
  EXPECT_FALSE(friends("me", "s"));
}

// The card on the screen carries the member's connect token; the shared one is the bare profile
// link, indexed and shown as the branded card with the share targets.
TEST_F(AddFriendTest, ShowsTheMembersIdAndOwnCardAndSharesTheBareLink) {
  // Changed before open(), so that the logic loads the new name for its title, with an accent, an
  // emoji and a Chinese character in it.
  run(population->store().doc("users/" + population->uid("me")).update({{"username", "Mé 🎈 李"}}));
  open();
  EXPECT_EQ(logic->publicIdLine(), "ID: me2024");
  EXPECT_EQ(logic->cardTitle(), "Mé 🎈 李");

  show();
  QQuickItem* card = harness->find("addFriendCard");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->width(), AddFriendLogic::kCardSide);
  // The grab is asynchronous and its image stays null until the item has been rendered. Scanning
  // those pixels shows that the card can be read as drawn, not just that its link is right.
  const auto grabbed = card->grabToImage();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !grabbed->image().isNull(); }, 5000));
  const QList<ScannedCode> read = run(codes->scan(grabbed->image()));
  ASSERT_EQ(read.size(), 1);
  const QString normalized = AddFriendLogic::normalizeScanValue(*read[0].displayValue);
  EXPECT_EQ(AddFriendLogic::extractPublicId(normalized), "me2024");
  EXPECT_EQ(AddFriendLogic::extractConnectToken(normalized), "token-of-me");
  grabLightAndDark(*harness, "add_friend", "screen");

  harness->click(harness->find("addFriendShare"));
  QQuickItem* shared = nullptr;
  // The lambda also stores the card it finds, so `shared` can be used once the wait succeeds.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return (shared = harness->find("brandedQrCard")) && shared->isVisible(); }, 5000));
  const QUrl link = ShareLinkAttribution::profileShare("me2024");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), link.toString())
      << "the shared link carries no token";
  EXPECT_EQ(shared->property("link").toString(), link.toString());
  EXPECT_EQ(harness->find("brandedQrCaption")->property("text").toString(), "Scan to add me");
  EXPECT_EQ(harness->find("brandedQrTitle")->property("text").toString(), "Mé 🎈 李");
  EXPECT_TRUE(harness->find("shareCopyLink") && harness->find("shareDownload"));
  // The index entry is found by an id derived from the canonical form of the link, so the test
  // computes it the same way.
  const auto indexed = run(population->store()
                               .collection("growth_share_links")
                               .doc(shareLinkDocumentId(canonicalShareUrl(link)))
                               .get());
  EXPECT_EQ(indexed.data().value("source_label"), platform::store::Value("Mé 🎈 李"))
      << "labelled with the member's username";
  harness->waitForFrame();
  grabLightAndDark(*harness, "add_friend", "share_dialog");
  // Sharing stays in progress while its dialog is open, so the dialog is cleared before the logic
  // is expected to become idle.
  OverlayService::instance().clear();
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->idle(); }, 5000)) << "ends as the dialog closes";
}

}  // namespace
}  // namespace mrv::test
