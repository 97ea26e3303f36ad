#include "app/i18n/translator.h"
#include "app/pages/search_friend/search_friend_registration.h"
#include "app/services/user_recommend_service.h"
#include "connections_fixture.h"
#include "engine/completer.h"
#include "platform/prefs/file_preferences.h"
#include "support/log_capture.h"

namespace mrv::test {
namespace {

using platform::store::Value;

// Ann searches. Alice01 is found by her public ID; Zed stored his in upper case without the
// lower-case copy; Kim has the keyword "climbing"; Hid hides from Ann; Bob is Ann's friend (and
// she follows him too), Cy is followed by her.
class SearchFriendTest : public ConnectionsTest {
 protected:
  void SetUp() override {
    ConnectionsTest::SetUp();
    join("ann",
         {{"public_id_lowercase", "ann00"}, {"search_keywords", Value::array({"climbing"})}});
    join("alice", {{"username", "Alice"},
                   {"public_id_lowercase", "alice01"},
                   {"search_keywords", Value::array({"alice01"})}});
    join("other", {{"username", "alice01 fan"}, {"search_keywords", Value::array({"alice01"})}});
    join("zed", {{"username", "Zed"}, {"public_id", "ZED99"}});
    join("kim", {{"username", "Kim 김"},
                 {"search_keywords", Value::array({"climbing"})},
                 {"photos", Value::array({"https://127.0.0.1:9/kim.jpg"})},
                 {"is_verified", true}});
    join("hid", {{"username", "Hidden climber"},
                 {"search_keywords", Value::array({"climbing"})},
                 {"hidden_from_search_uids", Value::array({Value(uid("ann"))})}});
    join("bob", {{"username", "Bob"}, {"public_id_lowercase", "bob"}});
    join("cy", {{"username", "Cy"}, {"public_id_lowercase", "cy"}});
    edge("ann", "bob", false);
    edge("ann", "bob", true);
    edge("ann", "cy", true);
    viewAs("ann");
    // Kept for the program's run, as the app keeps its own: loads may end after a test.
    static const auto recommend =
        std::make_shared<UserRecommendService>(UserRecommendService::Dependencies{
            .functions = nullptr, .signedInUid = &ProfileConnectionsService::viewerUid});
    logic = std::make_unique<SearchFriendLogic>(recommend);
  }
  void TearDown() override {
    logic.reset();
    ConnectionsTest::TearDown();
  }
  QStringList found(const QString& query) {
    logic->setQuery(query);
    run(logic->searchUsers(query));
    QStringList out;
    for (const QVariant& row : logic->results())
      out.append(row.toMap().value("username").toString());
    return out;
  }
  QString relationOf(const QString& name) {
    for (const QVariant& row : logic->results()) {
      if (row.toMap().value("uid") == uid(name)) return row.toMap().value("relation").toString();
    }
    return "absent";
  }

  std::unique_ptr<SearchFriendLogic> logic;
};

TEST_F(SearchFriendTest, TheCascadeStopsAtTheFirstStageThatFindsSomeone) {
  struct Case {
    const char* query;
    QStringList expected;
  };
  const QList<Case> cases = {
      {"Alice01", {"Alice"}},    // the exact public ID alone, though keywords match others
      {"zed99", {"Zed"}},        // an upper-case ID without its lower-case copy: the scan
      {"climbing", {"Kim 김"}},  // keywords: never Ann herself, nor who hides from her
      {"ann00", {}},             // her own ID finds herself, who is never listed
      {"hidden", {}},            // the scan finds Hid, who hides from Ann
  };
  for (const Case& c : cases) {
    EXPECT_EQ(found(QString::fromUtf8(c.query)), c.expected) << c.query;
  }
  EXPECT_EQ(logic->body(), "message");
  EXPECT_EQ(logic->searchMessage(), tr("searchNoResults"));
}

TEST_F(SearchFriendTest, TheScanReadsAHundredRecordsAPageAtATimeAndKeepsTwenty) {
  for (int i = 0; i < 130; ++i) {
    const QString id = QStringLiteral("scan%1").arg(i, 3, 10, QLatin1Char('0'));
    run(admin->doc("users/" + id).set({{"uid", id}, {"username", "Walker " + id}}));
  }
  const QStringList walkers = found("walker");
  EXPECT_EQ(walkers.size(), SearchFriendLogic::kScanKept);
  // Records past the first hundred are never read.
  run(admin->doc("users/zzz").set({{"uid", "zzz"}, {"username", "Lone rover"}}));
  EXPECT_TRUE(found("rover").isEmpty());
}

TEST_F(SearchFriendTest, RowsShowFriendsOverFollowsAndAFollowTurnsTheButton) {
  found("bob");
  EXPECT_EQ(relationOf("bob"), "friend");
  found("cy");
  EXPECT_EQ(relationOf("cy"), "following");
  found("alice01");
  EXPECT_EQ(relationOf("alice"), "");
  logic->follow(uid("alice"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return relationOf("alice") == "following"; }, 10000));
  EXPECT_TRUE(toasts().contains(tr("followSuccessToast")));

  // A member who hides from Ann does not take her as a follower.
  logic->follow(uid("hid"));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return toasts().contains(tr("followBlockedByTarget")); }, 10000));
  EXPECT_FALSE(run(admin->doc("friends/follow_" + uid("ann") + "_" + uid("hid")).get()).exists());
}

TEST_F(SearchFriendTest, OnlyTheTextThatStaysForTheDebounceIsSearched) {
  logic->setQuery("alice0");
  m_clock.advance(std::chrono::milliseconds(200));
  logic->setQuery("alice01");
  m_clock.advance(std::chrono::milliseconds(299));
  QCoreApplication::processEvents();
  EXPECT_EQ(logic->body(), "empty") << "no search has run yet";
  m_clock.advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->body() == "results"; }, 10000));
  EXPECT_EQ(logic->results().size(), 1);

  // Emptying the field brings the suggestions back at once; the search of "" then clears.
  logic->setQuery("");
  EXPECT_EQ(logic->body(), "suggestions");
  m_clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->results().isEmpty(); }));
}

TEST_F(SearchFriendTest, WithoutAMemberRecordEverySearchFails) {
  ServiceRegistry::instance().find<UserService>().setCurrent(std::nullopt);
  found("alice01");
  EXPECT_EQ(logic->body(), "message");
  EXPECT_TRUE(logic->searchMessage().startsWith(tr("searchFailed")));
}

// A new run has no suggestions in memory: the ones the device kept show first, and stay on screen
// when the fresh load then fails.
TEST_F(SearchFriendTest, KeptSuggestionsShowFirstAndStayWhenTheFreshLoadFails) {
  run(admin->doc("users/" + uid("kim"))
          .update({{"onlined_at", platform::store::Timestamp{1'700'000'000, 0}}}));
  const auto prefs = std::make_shared<platform::FilePreferences>(workspace.path("prefs.json"));
  UserRecommendService lastRun(
      {.functions = nullptr, .signedInUid = &ProfileConnectionsService::viewerUid, .prefs = prefs});
  ASSERT_FALSE(run(lastRun.loadSuggested()).hits.isEmpty());

  // The step answers only when the test says so.
  struct Late : platform::functions::FunctionsBackend {
    QCoro::Task<QByteArray> invoke(platform::Caller, QString, QByteArray) override {
      co_return co_await answer;
    }
    Completer<QByteArray> answer;
  };
  const auto late = std::make_shared<Late>();
  const auto recommend = std::make_shared<UserRecommendService>(UserRecommendService::Dependencies{
      .functions = std::make_shared<platform::functions::CallableFunctions>(late, identity),
      .signedInUid = &ProfileConnectionsService::viewerUid,
      .prefs = prefs});
  LogCapture log;
  // The page starts its load as it opens.
  logic = std::make_unique<SearchFriendLogic>(recommend);
  const auto names = [&] {
    QStringList out;
    for (const QVariant& row : logic->suggestions())
      out.append(row.toMap().value("username").toString());
    return out;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic->suggestedBody() == "list"; }, 10000));
  const QStringList kept = names();
  EXPECT_TRUE(kept.contains("Kim 김")) << kept.join("|").toStdString();

  late->answer.fail(Error(errc::kUnavailable, QStringLiteral("backend down")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return log.contains("backend down"); }, 10000))
      << "the fresh load has failed";
  QCoreApplication::processEvents();
  EXPECT_EQ(logic->suggestedBody(), "list");
  EXPECT_EQ(names(), kept);
}

TEST_F(SearchFriendTest, ThePageFiltersTheFieldAndShowsSuggestionsThenResults) {
  logic.reset();
  // Members seen lately are suggested.
  for (const char* name : {"kim", "zed", "alice"}) {
    run(admin->doc("users/" + uid(name))
            .update({{"onlined_at", platform::store::Timestamp{1'700'000'000, 0}}}));
  }
  show("SearchFriendPage { width: 430; height: 880 }");
  auto* page = harness->root()->findChild<SearchFriendRegistration*>()->logic();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->suggestedBody() == "list"; }, 10000));
  harness->waitForFrame();
  EXPECT_EQ(textOf("suggestedHeader"), tr("userSearchDefaultRecommend") + " \u2022 3");
  grabLightAndDark(*harness, "search_friend", "suggestions");

  item("searchFriendInput")->forceActiveFocus();
  harness->typeText("ali ce-01!");
  EXPECT_EQ(item("searchFriendInput")->property("text").toString(), "alice01");
  // CJK ideographs are letters here too.
  harness->typeText("陈");
  EXPECT_EQ(item("searchFriendInput")->property("text").toString(), "alice01陈");
  harness->pressKey(Qt::Key_Backspace);
  m_clock.advance(SearchFriendLogic::kDebounce);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->body() == "results"; }, 10000));
  harness->waitForFrame();
  EXPECT_TRUE(item("searchFriendList")->isVisible());
  grabLightAndDark(*harness, "search_friend", "results");

  for (int i = 0; i < 7; ++i) harness->pressKey(Qt::Key_Backspace);
  harness->typeText("nobodyhere");
  m_clock.advance(SearchFriendLogic::kDebounce);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->body() == "message"; }, 10000));
  harness->waitForFrame();
  EXPECT_EQ(textOf("searchFriendNoticeText"), tr("searchNoResults"));
  grabLightAndDark(*harness, "search_friend", "no_results");
}

}  // namespace
}  // namespace mrv::test
