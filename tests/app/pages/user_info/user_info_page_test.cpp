/*
 * Opens a member's profile page as viewers with different ties to that member, and checks what it
 * shows, which actions it offers and what those actions write. The fixture fills in one member,
 * "host", in the backend; a test then picks a viewer, shows the page, waits for its logic to
 * settle and taps items by their object names. Results are read from two sides: the items on
 * screen and the documents in the backend store. The viewer is set before the page is shown, and
 * because data arrives asynchronously, a check or tap that depends on it has to wait first.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QPointer>

#include "app/pages/inbox/inbox_logic.h"
#include "app/services/share_entries.h"
#include "app/services/share_link_navigator.h"
#include "app/utils/share_link_attribution.h"
#include "engine/async.h"
#include "engine/error_sink.h"
#include "user_info_fixture.h"

namespace mrv::test {
namespace {

using platform::store::DateTime;
using platform::store::MapValue;
using platform::store::Value;

class UserInfoPageTest : public UserInfoTest {
 protected:
  void SetUp() override {
    UserInfoTest::SetUp();
    // The host as members know it: a name in two scripts, two photos stored as uploads are,
    // chips and an about section.
    signInAs("host");
    // The photos are stored under the host's own identity and token, so the host has to be signed
    // in up to the last upload. The sign-out below leaves the choice of viewer to each test.
    const platform::Caller owner{uid("host"), run(auth->getIdToken())};
    QStringList photos;
    for (const QColor& tint : {QColor(200, 120, 90), QColor(70, 130, 180)}) {
      QImage photo(300, 400, QImage::Format_RGB32);
      // The tint darkens from top to bottom: a factor of 100 keeps the colour in the first rows,
      // and the last row, y = 399, gets 100 + 99 = 199, about half the brightness.
      for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
          photo.setPixel(x, y, tint.darker(100 + y / 4).rgb());
      QByteArray bytes;
      QBuffer buffer(&bytes);
      buffer.open(QIODevice::WriteOnly);
      photo.save(&buffer, "PNG");
      // The list's length before the append numbers the files, so the two photos become p0.png and
      // p1.png and do not overwrite each other.
      const QString path = QStringLiteral("users/%1/p%2.png").arg(owner.uid).arg(photos.size());
      run(files.put(owner, path, bytes, {}, {}));
      photos << run(files.downloadUrl(owner, path));
    }
    run(auth->signOut());
    // Other tests lean on these fields: the share link test puts the public_id into its link, and
    // the about test expects no tags row because no tags are written here. The LL in the birthday
    // keeps the product in 64 bits, as 631152000 times 1000000 is about 6.3e14 and would overflow
    // a 32-bit int.
    run(backendStore.doc("users/" + uid("host"))
            .update({{"username", "Lina 林娜"},
                     {"public_id", "lina"},
                     {"photos", Value(photos)},
                     {"gender", "female"},
                     {"birthday", DateTime::fromMicros(631152000LL * 1000000, true)},
                     {"mbti", "ENFP"},
                     {"country", "Estonia"},
                     {"city", "Tallinn"},
                     {"languages", Value::array({"English", "中文", "العربية"})},
                     {"hometown", Value::array({"Tartu"})},
                     {"sports", Value::array({"Climbing 🧗", "Running", "Sailing"})},
                     {"books", Value::array({"Solaris"})}}));
    // This invitation's id is used again by the tests that open its card and by the one that
    // shares it in a chat.
    publish("pub", [](models::Activity& a) { a.name = "Sunset climbing 🧗"; });
  }
  // The profile of the host as `viewer` opens it from a chat or a list.
  void openPage(const char* viewer, std::optional<QString> invitationId = std::nullopt) {
    viewAs(viewer);
    showProfile(UserInfoRoute(uid("host"), invitationId));
    // The logic is null until the page has been made, so that is tested first. The status "ready"
    // does not cover the invitations or work still running, hence the other two conditions;
    // without them a tap or a grab could meet a page that is still changing. A failed ASSERT here
    // leaves this helper only, not the test that called it.
    ASSERT_TRUE(waitFor([&] {
      UserInfoLogic* logic = shownLogic();
      return logic && logic->status() == "ready" && logic->idle() &&
             logic->invitationsStatus() != "loading";
    }));
    harness->waitForFrame();
  }
  QString text(const QString& name) { return find(name)->property("text").toString(); }
  // Scrolls the hero away, so that the tabs sit under the toolbar (again while the page still
  // lays out).
  void scrollToTabs() {
    QQuickItem* scroller = find("userInfoScroller");
    // The target is worked out anew on every try, because the tabs' y moves while the items above
    // them are laid out. With the tabs at y 500, contentY becomes 444, which leaves 56 above them
    // for the toolbar. The outcome of the wait is dropped, so a test that depends on the pinned
    // tabs checks them itself.
    waitFor([&] {
      scroller->setProperty("contentY", find("userInfoTabs")->y() - 56);
      harness->waitForFrame();
      return shown("userInfoPinnedTabs");
    });
  }
  // Gives the visible buttons in the order of the names below, not by their place on screen, so an
  // expected list must keep that same order.
  QStringList actionButtons() {
    QStringList out;
    for (const char* name :
         {"profileChatButton", "profileReportButton", "profileRemoveButton", "profileGroupsButton"})
      if (shown(name)) out << QString::fromLatin1(name);
    return out;
  }
};

// The connect button and the action bar follow the viewer's edge to the member.
TEST_F(UserInfoPageTest, TheConnectButtonAndActionBarFollowTheViewersEdge) {
  // One row per kind of tie: bob is a friend, carol only follows the host, eve has no tie, and the
  // host looks at their own page. Chat needs the friendship, while removing needs an edge of
  // either kind. The host's label stays empty because it is not read when there is no button.
  const struct {
    const char* viewer;
    bool button;
    const char* label;
    QStringList actions;
  } rows[] = {
      {"bob",
       true,
       "profileStatConnected",
       {"profileChatButton", "profileReportButton", "profileRemoveButton", "profileGroupsButton"}},
      {"carol",
       true,
       "webProfileGuestAddFriend",
       {"profileReportButton", "profileRemoveButton", "profileGroupsButton"}},
      {"eve", true, "webProfileGuestAddFriend", {"profileReportButton"}},
      {"host", false, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.viewer);
    openPage(row.viewer);
    // The edge can arrive after the profile and reads "unknown" until then, so an earlier check
    // could compare the wrong label. The host's row passes at once, whatever its edge.
    ASSERT_TRUE(waitFor([&] { return shownLogic()->edge() != "unknown" || !row.button; }));
    harness->waitForFrame();
    EXPECT_EQ(shown("addFriendStatButton"), row.button);
    if (row.button) {
      EXPECT_EQ(find("addFriendStatButton")->property("label").toString(), tr(row.label));
    }
    EXPECT_EQ(actionButtons(), row.actions);
    EXPECT_EQ(shown("profileActionBar"), !row.actions.isEmpty());
  }
}

TEST_F(UserInfoPageTest, TheHeroTabsAndAboutAreGrabbedInBothModes) {
  // dan has no edge to the host but one friend in common, which is why the badge shows and its
  // count is 1.
  openPage("dan");
  EXPECT_EQ(text("profileName"), "Lina 林娜");
  EXPECT_TRUE(shown("profileVerified"));
  EXPECT_TRUE(shown("mutualFriendsBadge"));
  EXPECT_EQ(text("mutualFriendsCount"), "1 " + tr("mutualFriends"));
  // Either outcome is accepted for the invitations: a collapsed card or the empty notice.
  EXPECT_TRUE(find("profileCardCollapsed") != nullptr || shown("invitationsEmpty"));
  grabLightAndDark(*harness, "user_info", "profile_stranger");

  // The about tab: only sections that hold something, rows in stored order.
  harness->click(find("userInfoTab_about"));
  ASSERT_TRUE(waitFor([&] { return shown("aboutTab"); }));
  EXPECT_TRUE(shown("aboutSection_aboutMe"));
  EXPECT_TRUE(shown("aboutSection_myInformation"));
  EXPECT_TRUE(shown("aboutSection_myInterests"));
  EXPECT_FALSE(shown("aboutRow_e851")) << "no tags";
  EXPECT_TRUE(shown("aboutRow_e8e2"));
  harness->waitForFrame();
  scrollToTabs();
  EXPECT_TRUE(shown("userInfoTitle")) << "the name moves into the toolbar";
  EXPECT_TRUE(shown("userInfoPinnedTabs"));
  grabLightAndDark(*harness, "user_info", "profile_about");
}

TEST_F(UserInfoPageTest, AFriendSeesTheInvitationAndOpensItsCard) {
  openPage("bob", QStringLiteral("pub"));
  ASSERT_TRUE(waitFor([&] { return shown("profileCardExpanded"); }))
      << "the page opened for an invitation shows its card open";
  scrollToTabs();
  grabLightAndDark(*harness, "user_info", "profile_friend_invitation");
  harness->click(find("profileCardCollapse"));
  ASSERT_TRUE(waitFor([&] { return shown("profileCardCollapsed"); }));
  // Collapsing must also clear the selection held in the logic's state, not just hide the expanded
  // card.
  EXPECT_EQ(shownLogic()->state()->selectedActivityId(), QString());
}

// A change to one invitation (a share writing onto it, a new name) updates its card in place: the
// open card, and whatever is open on it, stays.
TEST_F(UserInfoPageTest, AChangedInvitationKeepsItsOpenCard) {
  openPage("bob", QStringLiteral("pub"));
  ASSERT_TRUE(waitFor([&] { return shown("profileCardExpanded"); }));
  // A QPointer turns null when its item is deleted. If the card were made again, the comparison
  // below would fail, even if the new item happened to get the old one's address.
  const QPointer<QQuickItem> card = find("profileInvitationCard_pub");
  ASSERT_TRUE(card);
  run(backendStore.doc("activities/pub").update({{"name", "Sunset climbing 🧗 غروب"}}));
  // The Arabic word is in the new name only, so seeing it proves that the update reached the card
  // before the items are compared.
  ASSERT_TRUE(waitFor([&] { return text("profileCardTitle").contains(u"غروب"); }));
  EXPECT_EQ(find("profileInvitationCard_pub"), card.data()) << "the card was made again";
  EXPECT_TRUE(shown("profileCardExpanded"));
  grabLightAndDark(*harness, "user_info", "profile_changed_invitation");
}

TEST_F(UserInfoPageTest, AStrangerSendsAConnectRequestFromTheSheet) {
  openPage("eve");
  harness->click(find("addFriendStatButton"));
  ASSERT_TRUE(waitFor([&] { return shown("connectRequestSheet"); }));
  EXPECT_EQ(text("connectRequestTitle"), tr("saySomethingToTemplate", {"Lina 林娜"}));
  QQuickItem* field = find("connectRequestMessage");
  EXPECT_EQ(field->property("text").toString(), tr("canIConnect"));
  grabLightAndDark(*harness, "user_info", "connect_sheet");
  // Asks the backend afresh on each call, so it counts what was really stored for the host
  // whatever the page claims.
  const auto letters = [&] {
    return run(
        backendStore.collection("notifications").whereEqualTo("receiver_uid", uid("host")).get());
  };

  // Signed out meanwhile, the send fails: the failure goes to the error sink, nothing is said to
  // have been sent, and the sheet stays open with the text as typed.
  QStringList sunk;
  // The sink holds a reference to the local list, so it must be taken out again before this test
  // ends. That is why the wait below uses EXPECT: a timeout still goes on to the reset.
  setErrorSink(
      [&](std::exception_ptr error, const QString&) { sunk.append(describeException(error)); });
  field->setProperty("text", QStringLiteral("Climb with me? 🧗"));
  run(auth->signOut());
  harness->click(find("connectRequestSend"));
  EXPECT_TRUE(waitFor([&] { return sunk.join('|').contains("User not logged in"); }))
      << sunk.join('|').toStdString();
  setErrorSink({});
  harness->waitForFrame();
  EXPECT_TRUE(shown("connectRequestSheet"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("Climb with me? 🧗"));
  EXPECT_FALSE(toastTexts().contains(tr("connectHasSent")));
  EXPECT_EQ(letters().size(), 0);

  // Back again and cleared, the message is the ready-made one, and the sheet closes once it went;
  // a second tap while it goes sends nothing more.
  signInAs("eve");
  field->setProperty("text", QString());
  // There is no wait between the two taps, so the second comes while the first send may still be
  // running. A single stored letter below shows that it was ignored.
  harness->click(find("connectRequestSend"));
  harness->click(find("connectRequestSend"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("connectHasSent")); }));
  ASSERT_TRUE(waitFor([&] { return !shown("connectRequestSheet"); }));
  // Fatal on purpose, since first() on an empty list would be undefined.
  ASSERT_EQ(letters().size(), 1);
  EXPECT_EQ(letters().docs().first().data().value("message"), Value(tr("canIConnect")));
  EXPECT_EQ(letters().docs().first().data().value("sender_uid"), Value(uid("eve")));
}

// A friendship made while the profile shows (the member accepted elsewhere) counts at once, read
// through what the rules let a stranger see.
TEST_F(UserInfoPageTest, AFriendshipMadeWhileThePageShowsCountsAmongTheFriends) {
  openPage("eve");
  const auto friends = [&] { return find("statFriends")->property("countText").toString(); };
  ASSERT_TRUE(waitFor([&] { return friends() == "1"; })) << friends().toStdString();
  befriend("eve", "host");
  // The edge and the count are awaited one after the other, so a failure tells which of them did
  // not follow. The count has to go from 1 to 2 without the page being opened again.
  ASSERT_TRUE(waitFor([&] { return shownLogic()->connected(); }));
  EXPECT_TRUE(waitFor([&] { return friends() == "2"; })) << friends().toStdString();
}

TEST_F(UserInfoPageTest, RemovingAFollowOrAFriendshipAsksFirstWithItsTexts) {
  // carol's edge is one-way, its id built from the follower and then the followed; bob's is the
  // shared document of a friendship. Each has its own question text.
  const struct {
    const char* viewer;
    QString edge;
    const char* body;
  } rows[] = {
      {"carol", models::Friend::followDocId(uid("carol"), uid("host")), "unfollowAlertBody"},
      {"bob", models::Friend::mutualFriendDocId(uid("bob"), uid("host")), "removeFriendAlertBody"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.viewer);
    openPage(row.viewer);
    const QString edge = "friends/" + row.edge;
    ASSERT_TRUE(waitFor([&] { return shown("profileRemoveButton"); }));
    harness->click(find("profileRemoveButton"));
    ASSERT_TRUE(waitFor([&] { return find("alertDialog") != nullptr; }));
    EXPECT_EQ(text("alertMessage"), tr(row.body));
    harness->click(find("alertAction_cancel"));
    // Nothing signals that a removal did not happen, so a short pause gives a mistaken one time to
    // reach the store before the check.
    QTest::qWait(100);
    EXPECT_TRUE(run(backendStore.doc(edge).get()).exists()) << "cancelled: nothing removed";
    harness->click(find("profileRemoveButton"));
    ASSERT_TRUE(waitFor([&] { return find("alertAction_confirm") != nullptr; }));
    harness->click(find("alertAction_confirm"));
    ASSERT_TRUE(waitFor([&] { return !run(backendStore.doc(edge).get()).exists(); }));
    ASSERT_TRUE(waitFor([&] { return !shown("profileRemoveButton"); }))
        << "the live edge takes the buttons away";
    EXPECT_EQ(actionButtons(), QStringList{"profileReportButton"});
    EXPECT_EQ(find("addFriendStatButton")->property("label").toString(),
              tr("webProfileGuestAddFriend"));
  }
}

// The ways into a profile (a chat share card, an inbox row, a share link) open this page, and
// from it the chat button opens the direct room where a message is sent.
TEST_F(UserInfoPageTest, FromAChatShareCardToTheProfileAndOnToADirectChat) {
  viewAs("bob");
  models::Room room{.ownerId = uid("bob"), .createdAt = DateTime::now(true)};
  // The pair is stored smaller uid first, whichever of the two owns the room, so the same two
  // members always give the same list.
  room.participants = {std::min(uid("bob"), uid("host")), std::max(uid("bob"), uid("host"))};
  room.updatedAt = room.createdAt;
  room.id = "dm";
  // The four fields below are then set to explicit nulls, so they exist in the stored document
  // whatever the conversion wrote for them.
  MapValue roomData = models::toFirestore(room);
  for (const char* field : {"activity_id", "presence_id", "last_message_id", "deleted_at"})
    roomData.insert(QString::fromLatin1(field), Value());
  run(backendStore.doc("rooms/dm").set(roomData));
  run(backendStore.doc("rooms/dm/messages/m1")
          .set(models::toFirestore(
              models::Message{.roomId = "dm",
                              .senderId = uid("host"),
                              .content = ShareLinkAttribution::activityShare("pub").toString(),
                              .createdAt = DateTime::now(true),
                              .status = models::MessageStatus::sent})));
  MarovineRouter& router = showApp(ChatRoomRoute(room));
  QQuickItem* card = nullptr;
  // An item can exist before it has a size, and a tap needs an area to land on. The pointer is
  // refreshed on each try, so the tap goes to the item found last.
  ASSERT_TRUE(waitFor([&] {
    card = find("shareCard_m1");
    return card && card->isVisible() && card->height() > 0;
  }));
  QTest::qWait(300);  // the card reads its activity
  harness->click(card);
  ASSERT_TRUE(waitFor([&] { return router.topRouteName() == "UserInfoRoute"; }));
  ASSERT_TRUE(waitFor(
      [&] { return shown("userInfoView") && shownLogic() && shownLogic()->status() == "ready"; }));
  EXPECT_EQ(shownLogic()->uid(), uid("host"));
  ASSERT_TRUE(waitFor([&] { return shown("profileChatButton"); }));
  harness->waitForFrame();
  harness->click(find("profileChatButton"));
  // Three deep means chat, profile and chat again, which puts the newly opened room at index 2
  // below.
  ASSERT_TRUE(waitFor([&] { return router.depth() == 3; }))
      << router.stackNames().join(",").toStdString() << " " << toastTexts().join("|").toStdString();
  EXPECT_EQ(router.topRouteName(), "ChatRoomRoute");
  EXPECT_EQ(router.routeAt(2).argsAs<ChatRoomRouteArgs>()->room.id, QStringLiteral("dm"))
      << "the pair's room, not a second one";
  ASSERT_TRUE(waitFor([&] { return shown("composerField"); }));
  QQuickItem* field = find("composerField");
  field->forceActiveFocus();
  harness->typeText("See you at the pier 👋");
  ASSERT_TRUE(waitFor([&] { return shown("sendButton"); }));
  harness->click(find("sendButton"));
  // The room already holds the shared link as m1, so the new message is looked for by its content
  // rather than by a count.
  ASSERT_TRUE(waitFor([&] {
    const auto messages = run(backendStore.collection("rooms/dm/messages").get());
    for (const auto& doc : messages.docs())
      if (doc.data().value("content") == Value("See you at the pier 👋")) return true;
    return false;
  })) << "sent into the pair's one direct room";
}

TEST_F(UserInfoPageTest, AnInboxRowAndAShareLinkOpenTheProfile) {
  viewAs("eve");
  MarovineRouter& router = showApp(UserInfoRoute(uid("eve")));
  // Starting on eve's own profile makes the later uid checks meaningful, because the page beneath
  // belongs to someone else.
  ASSERT_TRUE(waitFor([&] { return shownLogic() && shownLogic()->isSelf(); }));
  // The inbox row's way in.
  InboxLogic::Dependencies::fromApp().openProfile(uid("host"));
  ASSERT_TRUE(waitFor([&] { return shownLogic() && shownLogic()->status() == "ready"; }));
  EXPECT_EQ(shownLogic()->uid(), uid("host"));
  EXPECT_FALSE(shownLogic()->fromScanner());
  router.pop();
  // A profile link: the page opens for a scan, on its about tab.
  spawn(openShareLinkInApp(ShareLinkAttribution::profileShare("lina").toString(),
                           ShareLinkOpening::fromApp()));
  // fromScanner() tells the page opened by the link from eve's own one, which is on top again
  // after the pop. The link carries "lina", and the page has to end up with the host's uid.
  ASSERT_TRUE(waitFor([&] {
    return shownLogic() && shownLogic()->fromScanner() && shownLogic()->status() == "ready";
  }));
  EXPECT_EQ(shownLogic()->uid(), uid("host"));
  ASSERT_TRUE(waitFor([&] { return shown("aboutTab"); }));
  // Opening through the link also leaves a record of which member was reached that way.
  EXPECT_TRUE(ProfileShareEntry::isFrom(uid("host")));
}

}  // namespace
}  // namespace mrv::test
