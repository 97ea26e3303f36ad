/*
 * Tests how the saved and active venue lists are loaded, kept consistent, persisted and tied to
 * the followed venues. Both services share one store and one member document, so a change on
 * either side can be seen in the object, in the document and in the other service. The saved
 * venues hold a plain pointer to the follow service and are therefore built after it and destroyed
 * before it. Delayed writes run on the fake clock.
 */
#include "app/components/invitation_card/saved_venues.h"
#include "app/look_and_feel_fixture.h"
#include "app/services/followed_venues_service.h"
#include "backend/sqlite_backend.h"
#include "platform/store/document_store.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using namespace platform::store;

// The same uid goes to both services and into the document path, so all of them work on one
// document.
constexpr auto kMe = "me";

class SavedVenuesTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    followed = std::make_unique<FollowedStoresService>(FollowedStoresService::Dependencies{
        .store = store, .signedInUid = [] { return QString::fromLatin1(kMe); }});
    saved = std::make_unique<SavedVenues>(SavedVenues::Dependencies{
        .prefs = prefs, .store = store, .followed = followed.get(), .signedInUid = [] {
          return QString::fromLatin1(kMe);
        }});
  }
  void TearDown() override {
    saved.reset();
    followed.reset();
    LookAndFeelTest::TearDown();
  }
  // Replaces the whole document, so no key from an earlier call remains.
  void member(const MapValue& data) { run(store->doc(QStringLiteral("users/") + kMe).set(data)); }
  // Reads the document itself, to check what was written and not just what the object holds.
  QStringList stored(const char* key) {
    const auto data = run(store->doc(QStringLiteral("users/") + kMe).get()).data();
    return FollowedStoresService::stringList(data.find(QLatin1String(key)));
  }

  TempWorkspace workspace;
  std::shared_ptr<DocumentStore> store = std::make_shared<DocumentStore>(
      std::make_shared<backend::SqliteBackend>(workspace.backendFile()));
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::unique_ptr<FollowedStoresService> followed;
  std::unique_ptr<SavedVenues> saved;
};

TEST_F(SavedVenuesTest, LoadsPreferencesThenTheMemberDocumentKeepingActiveWithinSaved) {
  // The empty id is dropped on loading, and the active "c" goes because it is not among the saved.
  prefs->setValue(SavedVenues::kSavedKey, QStringList{"a", "", "b"});
  prefs->setValue(SavedVenues::kActiveKey, QStringList{"b", "c"});
  saved->loadFromPrefs();
  EXPECT_EQ(saved->savedIds(), QStringList({"a", "b"}));
  EXPECT_EQ(saved->activeIds(), QStringList({"b"}));

  struct Case {
    const char* what;
    MapValue doc;
    // The active ids in memory before loading; they matter when the document has no active list.
    QStringList activeBefore;
    QStringList activeAfter;
  };
  // In the first case the "c" in memory is not saved, so no active id is left and both saved ones
  // become active. In the last, "b" survives and "z" goes, and one remaining id is enough to keep
  // the list from being filled.
  const QList<Case> cases = {
      {"no active list: the active ones not saved are dropped, none left means all",
       {{SavedVenues::kSavedKey, Value::array({"a", "b"})}},
       {"c"},
       {"a", "b"}},
      {"an active list of unsaved ids makes all active",
       {{SavedVenues::kSavedKey, Value::array({"a", "b"})},
        {SavedVenues::kActiveKey, Value::array({"z"})}},
       {"a"},
       {"a", "b"}},
      {"an active list is kept within the saved",
       {{SavedVenues::kSavedKey, Value::array({"a", "b"})},
        {SavedVenues::kActiveKey, Value::array({"b", "z"})}},
       {},
       {"b"}},
  };
  for (const Case& c : cases) {
    member(c.doc);
    saved->setLists({}, c.activeBefore);
    run(saved->loadFromMember());
    EXPECT_EQ(saved->activeIds(), c.activeAfter) << c.what;
  }
}

TEST_F(SavedVenuesTest, FollowingOnTheVenuePageSavesAndUnfollowingDropsFromBothLists) {
  member({{"uid", kMe}});
  saved->installHook();
  saved->setLists({"a"}, {"a"});
  run(followed->follow("v"));
  EXPECT_EQ(saved->savedIds(), QStringList({"a", "v"}));
  // Both lists are set to hold "v", so that unfollowing has something to remove from each.
  saved->setLists({"a", "v"}, {"a", "v"});
  run(followed->unfollow("v"));
  EXPECT_EQ(saved->savedIds(), QStringList({"a"}));
  EXPECT_EQ(saved->activeIds(), QStringList({"a"}));
  // A hook that a newer owner replaced is left alone when the older goes.
  followed->onPresenceLinkOwner = nullptr;
  saved.reset();
  EXPECT_TRUE(bool(followed->onPresenceLinkChanged));
}

TEST_F(SavedVenuesTest, AfterLinkingADelayedPersistWritesOnceAndUnfollowsWhatWasTakenOff) {
  member({{"uid", kMe},
          {"followed_commercial_presence_ids", Value::array({"f"})},
          {SavedVenues::kSavedKey, Value::array({"a"})}});
  run(saved->loadFromMember());
  // Linking took the followed venue in and followed every saved one.
  EXPECT_EQ(saved->savedIds(), QStringList({"a", "f"}));
  EXPECT_EQ(stored("followed_commercial_presence_ids"), QStringList({"f", "a"}));

  // Loading may write preferences itself, so the count starts here.
  const int writesBefore = prefs->writes;
  // Taking "f" off the list is what the persist must turn into an unfollow.
  saved->setLists({"a"}, {"a"});
  saved->schedulePersist();
  // Each new request restarts the delay: 400 ms pass in two steps without a write, and the full
  // delay after the last request brings one.
  m_clock.advance(std::chrono::milliseconds(200));
  saved->schedulePersist();
  m_clock.advance(std::chrono::milliseconds(200));
  saved->schedulePersist();
  EXPECT_EQ(prefs->writes, writesBefore);
  m_clock.advance(SavedVenues::kPersistDelay);
  // The unfollow finishes on the event loop after the timer has fired, so it is awaited before the
  // stored lists are read.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !followed->isFollowing("f"); }, 5000));
  EXPECT_EQ(prefs->writes, writesBefore + 2);  // one persist: both lists once
  EXPECT_EQ(stored(SavedVenues::kSavedKey), QStringList({"a"}));
  EXPECT_EQ(stored("followed_commercial_presence_ids"), QStringList({"a"}));
}

TEST_F(SavedVenuesTest, MergingVenuesIntoTheAccountStartsFromTheStoredListAndFollowsThem) {
  member({{"uid", kMe}, {SavedVenues::kSavedKey, Value::array({"a"})}});
  // Differs from the document, to show that merging starts from the stored "a" and not from
  // memory.
  saved->setLists({"stale"}, {});
  // The spaces around "y" are trimmed. The merged ids become the active ones, while saved and
  // followed hold all three.
  run(saved->mergeIntoAccount({"x", " y "}));
  EXPECT_EQ(saved->savedIds(), QStringList({"a", "x", "y"}));
  EXPECT_EQ(saved->activeIds(), QStringList({"x", "y"}));
  EXPECT_EQ(stored(SavedVenues::kSavedKey), QStringList({"a", "x", "y"}));
  EXPECT_EQ(followed->followedIds(), QStringList({"a", "x", "y"}));
}

}  // namespace
}  // namespace mrv::test
