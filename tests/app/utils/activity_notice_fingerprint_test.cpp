#include "app/components/invitation_card/activity_notice_fingerprint.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <functional>

#include "app/models/activity.h"

namespace mrv::test {
namespace {

using models::Activity;
using platform::store::DateTime;
using platform::store::GeoPoint;

Activity bare() {
  Activity a{.uid = "host",
             .name = "Walk",
             .createdAt = DateTime::fromMicros(0, true),
             .age = 30,
             .gender = models::Gender::female};
  a.allowGroupsFriendToSee = false;
  return a;
}

DateTime utc(int y, int mo, int d, int h, int mi, int s, int ms) {
  return DateTime::fromQDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC));
}

TEST(ActivityFingerprintTest, GoldenTexts) {
  struct Row {
    const char* what;
    std::function<void(Activity&)> fill;
    const char* expected;
  };
  const QList<Row> rows = {
      {"nothing set", [](Activity&) {},
       R"({"name":"Walk","startedAt":null,"duration":null,"description":"","groups":[],)"
       R"("address":"","geo":null,"maxParticipants":null,"allowGroupsFriendToSee":false,)"
       R"("allowStrangersToSee":false,"country":"","province":"","city":"","weeklyRepeat":false,)"
       R"("repeatOnWeekdays":[],"advancedCoverUrl":"","icons":[],"skipJoinApproval":false,)"
       R"("presenceIds":[],"invisible":false,"state":"incomplete"})"},
      {"everything set, normalised",
       [](Activity& a) {
         a.name = "  Walk \n";
         a.startedAt = utc(2025, 3, 2, 9, 5, 3, 250).toLocal();
         a.duration = 5400;
         a.description = " by the river ";
         a.groups = {"g2", "all", "G1"};
         a.address = " Pier 4 ";
         a.geo = GeoPoint{31.2304165, 121.4737};
         a.maxParticipants = 12;
         a.allowGroupsFriendToSee = true;
         a.allowStrangersToSee = true;
         a.country = " CN";
         a.city = "Shanghai ";
         a.weeklyRepeat = true;
         a.repeatOnWeekdays = {3, 0, 1};
         a.advancedCoverUrl = " https://x.test/c.jpg ";
         a.icons = {"Music", "Arts"};
         a.skipJoinApproval = true;
         a.presenceIds = {"v2", "v1"};
         a.invisible = true;
         a.state = models::ActivityState::scheduled;
       },
       R"({"name":"Walk","startedAt":"2025-03-02T09:05:03.250Z","duration":5400,)"
       R"("description":"by the river","groups":["G1","all","g2"],"address":"Pier 4",)"
       R"("geo":{"lat":31.230417,"lng":121.4737},"maxParticipants":12,)"
       R"("allowGroupsFriendToSee":true,"allowStrangersToSee":true,"country":" CN","province":"",)"
       R"("city":"Shanghai ","weeklyRepeat":true,"repeatOnWeekdays":[1,3],)"
       R"("advancedCoverUrl":"https://x.test/c.jpg","icons":["Music","Arts"],)"
       R"("skipJoinApproval":true,"presenceIds":["v1","v2"],"invisible":true,"state":"scheduled"})"},
      {"whole and tiny coordinates, texts that need escaping",
       [](Activity& a) {
         a.name = "Say \"hi\" \\ \x01 café";
         a.geo = GeoPoint{30.0, -0.0000006};
         a.startedAt = DateTime::fromMicros(999, true);  // cut down, not rounded
         a.state = models::ActivityState::finished;
       },
       R"({"name":"Say \"hi\" \\ \u0001 café","startedAt":"1970-01-01T00:00:00.000Z",)"
       R"("duration":null,"description":"","groups":[],"address":"",)"
       R"("geo":{"lat":30,"lng":-0.000001},"maxParticipants":null,)"
       R"("allowGroupsFriendToSee":false,"allowStrangersToSee":false,"country":"","province":"",)"
       R"("city":"","weeklyRepeat":false,"repeatOnWeekdays":[],"advancedCoverUrl":"","icons":[],)"
       R"("skipJoinApproval":false,"presenceIds":[],"invisible":false,"state":"finished"})"},
  };
  for (const Row& row : rows) {
    Activity a = bare();
    row.fill(a);
    EXPECT_EQ(activityContentFingerprint(a).toStdString(), std::string(row.expected)) << row.what;
  }
}

TEST(ActivityFingerprintTest, OnlyMemberVisibleContentCounts) {
  Activity a = bare();
  a.icons = {"Music", "Arts"};
  a.groups = {"a", "b"};
  a.presenceIds = {"v1", "v2"};
  const QString base = activityContentFingerprint(a);

  Activity other = a;
  other.id = "x";
  other.uid = "someone";
  other.participants = {"p"};
  other.cardColor = "blue";
  other.listingKind = "stay";
  other.groups = {"b", "a"};
  other.presenceIds = {"v2", "v1"};
  other.name = " Walk ";
  EXPECT_EQ(activityContentFingerprint(other), base);

  other.icons = {"Arts", "Music"};
  EXPECT_NE(activityContentFingerprint(other), base) << "the icons keep their order";
}

}  // namespace
}  // namespace mrv::test
