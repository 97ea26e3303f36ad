#include <gtest/gtest.h>

#include "user_info_fixture.h"

namespace mrv::test {
namespace {

using platform::store::DateTime;
using platform::store::Value;

// What a profile shows is what the backend sends each viewer: the host went online an hour ago,
// hides that time for a day, and blocked carol by removing her as follower.
class UserInfoPrivacyTest : public UserInfoTest {
 protected:
  void SetUp() override {
    UserInfoTest::SetUp();
    run(backendStore.doc("users/" + uid("host"))
            .update({{"onlined_at", DateTime::now(true).addSecs(-3600)},
                     {"hidden_from_search_uids", Value::array({uid("carol")})}}));
    run(backendStore.doc(QStringLiteral("users/%1/store_list/h1").arg(uid("host")))
            .set({{"type", "hideOnlineTime"}, {"end_at", DateTime::now(true).addSecs(86400)}}));
  }
};

TEST_F(UserInfoPrivacyTest, ABlockedViewerFindsNoProfileEitherWay) {
  struct Case {
    const char* viewer;
    const char* member;
  };
  for (const Case& c : {Case{"carol", "host"}, Case{"host", "carol"}}) {
    UserInfoLogic& logic = open(c.viewer, c.member);
    EXPECT_EQ(logic.status(), "missing") << c.viewer << " opens " << c.member;
    EXPECT_TRUE(logic.username().isEmpty());
    EXPECT_TRUE(logic.lastOnlineText().isEmpty());
  }
  // The page shows the member as not there, not the member's data.
  viewAs("carol");
  showProfile(UserInfoRoute(uid("host")));
  ASSERT_TRUE(waitFor([&] { return shown("userNotExists"); }));
  EXPECT_FALSE(shown("profileHero"));
}

TEST_F(UserInfoPrivacyTest, OthersSeeTheProfileWithoutTheHiddenLastOnlineTime) {
  struct Case {
    const char* viewer;  // nullptr: a visitor without an account
    const char* who;
  };
  for (const Case& c :
       {Case{nullptr, "a visitor"}, Case{"bob", "a friend"}, Case{"eve", "a stranger"}}) {
    UserInfoLogic& logic = open(c.viewer, "host");
    EXPECT_EQ(logic.status(), "ready") << c.who;
    EXPECT_EQ(logic.username(), "host") << c.who;
    EXPECT_FALSE(logic.lastOnlineVisible()) << c.who;
    EXPECT_TRUE(logic.lastOnlineText().isEmpty()) << c.who << ": not even \"never online\"";
  }
  // Once the hiding has ended, the time shows again to others.
  run(backendStore.doc(QStringLiteral("users/%1/store_list/h1").arg(uid("host")))
          .update({{"end_at", DateTime::now(true).addSecs(-60)}}));
  UserInfoLogic& later = open("eve", "host");
  EXPECT_TRUE(later.lastOnlineVisible());
  EXPECT_FALSE(later.lastOnlineText().isEmpty());
  EXPECT_NE(later.lastOnlineText(), tr("neverOnline"));
}

}  // namespace
}  // namespace mrv::test
