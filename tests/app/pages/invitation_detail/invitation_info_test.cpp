/*
 * Tests the detail page of an invitation at three levels: rules called as plain functions over
 * tables, the page's logic object run without a window, and the page itself clicked through in a
 * QML harness. The fixture supplies three members and nobody signed in; signInAs then decides
 * whose view is tested. Documents are arranged and checked through backendStore with the backend's
 * own rights, while the page reads as the signed-in member through the access rules. A change
 * written to backendStore reaches an open page as a later update, so tests poll with waitFor
 * before they look.
 */
#include <QAbstractItemModel>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include "app/components/guest/guest_join_form.h"
#include "app/components/guest/web_guest_invitation_actions.h"
#include "app/components/invitation_apply/invitation_apply_footer.h"
#include "app/i18n/translator.h"
#include "app/pages/invitation_detail/description_links.h"
#include "app/pages/invitation_detail/invitation_info_logic.h"
#include "app/services/pending_web_activity_login_join_service.h"
#include "app/services/share_entries.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/steps/share_link_steps.h"
#include "invitation_detail_fixture.h"
#include "platform/auth/auth_caller_identity.h"
#include "platform/crash/crash_reporter.h"
#include "support/animation_clock.h"
#include "support/forwarding_store_backend.h"
#include "support/scene_graph_run.h"

namespace mrv::test {
namespace {

using models::Activity;
using models::ActivityState;
using platform::store::DateTime;
using platform::store::Value;
using Footer = InvitationInfoLogic::Footer;

// The app's connection, except that the venue documents named in `refused` cannot be followed.
class VenuesRefused : public ForwardingStoreBackend {
 public:
  VenuesRefused(std::shared_ptr<platform::store::StoreBackend> inner, QStringList refused)
      : ForwardingStoreBackend(std::move(inner)), m_refused(std::move(refused)) {}
  Subscription listenDocument(QString path, DocumentCallback onData,
                              ErrorCallback onError) override {
    // Paths that are not refused go on to the real connection, so one page can hold both a broken
    // venue and a working one.
    if (!m_refused.contains(path))
      return ForwardingStoreBackend::listenDocument(std::move(path), std::move(onData),
                                                    std::move(onError));
    // Shared by the timer and the subscription. Once the subscription's callback has cleared it, a
    // pending error is no longer delivered to a listener that has gone.
    auto live = std::make_shared<bool>(true);
    // The error waits for the next turn of the event loop, as a dropped stream would. Raised
    // inside the call, it would reach the listener before the caller holds its subscription.
    QTimer::singleShot(0, [live, onError] {
      if (*live) onError(Error(errc::kUnavailable, QStringLiteral("venue stream dropped")));
    });
    return Subscription([live] { *live = false; });
  }

 private:
  QStringList m_refused;
};

// Reads one role of every row as text, top to bottom. An unknown role name gives key 0, which is
// Qt::DisplayRole, so the name has to match the model's exactly.
QStringList column(QAbstractItemModel* model, const char* role) {
  QStringList out;
  const int key = model->roleNames().key(role);
  for (int r = 0; r < model->rowCount(); ++r) out << model->index(r, 0).data(key).toString();
  return out;
}

// The rows fix an order of precedence. Being host or participant at opening comes before the
// closed window, the closed window comes before a guest's own answer, and a guest name made of
// blanks counts as none.
TEST(InvitationInfoRules, TheFooterFollowsTheRoleAtOpeningThenTheJoinWindow) {
  const struct {
    const char* who;
    bool owner, participant, guest, closed;
    const char* localGuest;
    Footer expected;
  } rows[] = {
      {"host, open", true, true, false, false, "", Footer::Taking},
      {"host, ended", true, true, false, true, "", Footer::Taking},
      {"participant after the end keeps leave and invite", false, true, false, true, "",
       Footer::Taking},
      {"member, open", false, false, false, false, "", Footer::MemberApply},
      {"member, ended", false, false, false, true, "", Footer::Finished},
      {"visitor, open", false, false, true, false, "", Footer::GuestApply},
      {"visitor of blanks only", false, false, true, false, "  ", Footer::GuestApply},
      {"visitor who joined as a guest", false, false, true, false, "Gus", Footer::GuestJoined},
      {"visitor, ended, even after a guest join", false, false, true, true, "Gus",
       Footer::Finished},
  };
  for (const auto& row : rows) {
    // The last three arguments keep their defaults here, which stand for a page on which nothing
    // has changed since it opened.
    EXPECT_EQ(InvitationInfoLogic::footerFor(row.owner, row.participant, row.guest, row.closed,
                                             QString::fromLatin1(row.localGuest)),
              row.expected)
        << row.who;
  }
  // What changed while the page was open: called off, accepted, asked.
  const struct {
    // Read as an order again: the host's role beats a cancel, a cancel beats taking part and a
    // waiting request, an acceptance since opening beats the closed window, and the closed window
    // beats a request.
    const char* who;
    bool owner, participant, closed, cancelled, joinedSince, requested;
    Footer expected;
  } live[] = {
      {"host of a cancelled one keeps the host's footer", true, true, false, true, false, false,
       Footer::Taking},
      {"participant of a cancelled one", false, true, false, true, false, false, Footer::Cancelled},
      {"member of a cancelled one, even with a request", false, false, false, true, false, true,
       Footer::Cancelled},
      {"accepted since the page opened", false, false, false, false, true, false, Footer::Joined},
      {"accepted since, after the end", false, false, true, false, true, false, Footer::Joined},
      {"asked and waiting", false, false, false, false, false, true, Footer::Requested},
      {"asked, after the end", false, false, true, false, false, true, Footer::Finished},
  };
  for (const auto& row : live) {
    EXPECT_EQ(InvitationInfoLogic::footerFor(row.owner, row.participant, false, row.closed, {},
                                             row.cancelled, row.joinedSince, row.requested),
              row.expected)
        << row.who;
  }
}

TEST(InvitationInfoRules, TheJoinWindowClosesAtTheEndOrWhenFinished) {
  // A fixed instant instead of the real clock, so that the rows can sit exactly on the boundary.
  const DateTime now = DateTime::fromMicros(1'750'000'000'000'000, true);
  const struct {
    const char* what;
    std::optional<qint64> startOffset;  // seconds from now
    std::optional<qint64> duration;
    ActivityState state;
    bool closed;
  } rows[] = {
      {"ended a second ago", -3601, 3600, ActivityState::scheduled, true},
      {"ends right now", -3600, 3600, ActivityState::scheduled, false},
      {"running", -60, 3600, ActivityState::ongoing, false},
      {"no duration never closes by time", -86400, std::nullopt, ActivityState::scheduled, false},
      {"no start never closes by time", std::nullopt, 60, ActivityState::scheduled, false},
      {"finished closes whatever the times", 86400, 60, ActivityState::finished, true},
  };
  // The window closes strictly after start plus duration: -3601 + 3600 is one second ago and
  // closed, while -3600 + 3600 is this very moment and still open. Without a start or a duration
  // there is no end to pass, and only the finished state closes it.
  for (const auto& row : rows) {
    Activity a{.uid = "h", .name = "x", .createdAt = now, .age = 1, .gender = {}};
    if (row.startOffset) a.startedAt = now.addSecs(*row.startOffset);
    a.duration = row.duration;
    a.state = row.state;
    EXPECT_EQ(InvitationInfoLogic::joinWindowClosed(a, now), row.closed) << row.what;
  }
}

// The text is escaped and only then given its links, so markup in a description shows as text. A
// final full stop stays outside the link, the shown text drops the scheme, and a bare www address
// gets https. In the row with `b=<2>` the link ends before the bracket, which then follows it
// escaped.
TEST(InvitationInfoRules, DescriptionLinksAreBuiltFromEscapedTextForWebAndMailOnly) {
  const struct {
    const char* text;
    const char* html;
  } rows[] = {
      {"Map at https://example.com/r.",
       "Map at <a href=\"https://example.com/r\">example.com/r</a>."},
      {"see www.Example.org today",
       "see <a href=\"https://www.example.org\">www.Example.org</a> today"},
      {"mail ann@example.com.", "mail <a href=\"mailto:ann@example.com\">ann@example.com</a>."},
      {"javascript:alert(1) ftp://x.org file:///etc",
       "javascript:alert(1) ftp://x.org file:///etc"},
      {"<b>bold</b> & http://a.com/?a=1&b=<2>",
       "&lt;b&gt;bold&lt;/b&gt; &amp; <a href=\"http://a.com/?a=1&amp;b=\">a.com/?a=1&amp;b=</a>"
       "&lt;2&gt;"},
      {"two\nlines", "two<br>lines"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(linkifyDescription(QString::fromUtf8(row.text)), QString::fromUtf8(row.html))
        << row.text;
  }
  for (const char* target : {"https://a.com", "http://a.com/x", "mailto:ann@example.com"})
    EXPECT_TRUE(isOpenableDescriptionLink(QString::fromLatin1(target))) << target;
  for (const char* target : {"javascript:alert(1)", "file:///etc/passwd", "marovine://x",
                             "https://", "data:text/html,x"})
    EXPECT_FALSE(isOpenableDescriptionLink(QString::fromLatin1(target))) << target;
  // Whole numbers keep one decimal, so 35 is written as 35.0. The coordinates are passed on as
  // they are, even a longitude of 190.
  EXPECT_EQ(InvitationInfoLogic::mapsSearchUrl(35, 190),
            "https://www.google.com/maps/search/?api=1&query=35.0,190.0");
  EXPECT_EQ(InvitationInfoLogic::mapsSearchUrl(-33.8568, 151.2153),
            "https://www.google.com/maps/search/?api=1&query=-33.8568,151.2153");
}

TEST(InvitationInfoRules, TheMediaGridTakesTheNewestNineDistinctWebPhotos) {
  using platform::store::MapValue;
  const auto image = [](const char* content) {
    return MapValue{{"type", "image"}, {"content", content}};
  };
  // Six messages leave two addresses: the first is trimmed and its repeat dropped, and the text
  // message, the blank one and the file path do not count as web photos.
  QList<MapValue> messages = {
      image(" https://p/1.jpg "),  MapValue{{"type", "text"}, {"content", "https://p/text.jpg"}},
      image("https://p/1.jpg"),    image("   "),
      image("file:///etc/passwd"), image("http://p/2.jpg")};
  EXPECT_EQ(InvitationInfoLogic::mediaUrlsOf(messages),
            (QStringList{"https://p/1.jpg", "http://p/2.jpg"}));
  // Seventeen more follow the two that count, numbered 3 to 19. Seven of them fill the nine
  // places, which makes number 9 the last one taken.
  for (int i = 3; i < 20; ++i)
    messages.append(image(qPrintable(QStringLiteral("https://p/%1").arg(i))));
  const QStringList nine = InvitationInfoLogic::mediaUrlsOf(messages);
  EXPECT_EQ(nine.size(), 9);
  EXPECT_EQ(nine.last(), "https://p/9");
}

TEST_F(InvitationDetailTest, EveryParticipantIsShownAndCountedWithTheHostFirst) {
  // The list is untidy on purpose: bob twice, once with blanks around the id, and one empty entry.
  // With forty more members and the host at the end, 42 people remain.
  QStringList participants = {" " + uid("bob") + " ", uid("bob"), ""};
  for (int i = 0; i < 40; ++i) {
    // The number is padded to two digits, so the ids run from m00 to m39.
    const QString extra = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    run(backendStore.doc("users/" + extra)
            .set(models::toFirestore(models::Person{.uid = extra, .username = extra})));
    participants << extra;
  }
  participants << uid("host");
  run(backendStore.doc("commercial_presences/v1")
          .set({{"display_name", "  "}, {"legal_entity_name", "Cafe Ltd"}}));
  const Activity activity = publish("a1", [&](Activity& a) {
    a.participants = participants;
    // The padded id and the empty one make a single venue.
    a.presenceIds = {" v1 ", ""};
  });
  for (const char* guest : {"g1", "g2"}) {
    run(backendStore.doc(QStringLiteral("activity_web_guest_rsvps/") + guest)
            .set({{"activity_id", "a1"}, {"guest_name", guest}, {"link_secret_hash", "h"}}));
  }
  // She counts 43 rows: 42 people and one venue. The host below counts 45, because the two guests
  // are added for him.
  signInAs("carol");  // not a participant: the guests stay hidden from her
  InvitationInfoLogic carolView({}, activity);
  carolView.start();
  ASSERT_TRUE(waitFor([&] { return carolView.participantsCount() == 43; }))
      << carolView.participantsCount();
  EXPECT_FALSE(carolView.showsRequests());

  signInAs("host");
  InvitationInfoLogic logic({}, activity);
  logic.start();
  ASSERT_TRUE(waitFor([&] { return logic.participantsCount() == 45; }))
      << logic.participantsCount();
  const QStringList keys = column(logic.participants(), "key");
  EXPECT_EQ(keys[0], "venue:0:v1") << "venues lead";
  // The title depends on the venue's own document, which may arrive after the row is there. The
  // display name is only blanks, so the legal name takes its place.
  EXPECT_TRUE(waitFor([&] { return column(logic.participants(), "title")[0] == "Cafe Ltd"; }))
      << "a blank display name gives the legal name";
  EXPECT_EQ(column(logic.participants(), "subtitle")[0], "") << "the legal name once";
  EXPECT_EQ(keys[1], "member:" + uid("host")) << "the host first, though listed last";
  EXPECT_EQ(keys.count("member:" + uid("bob")), 1) << "blanks and repeats give one row";
  EXPECT_TRUE(keys.contains("member:m39")) << "past the first thirty";
  // One venue and 42 members fill the places 0 to 42, so the guests start at 43 and end the list.
  EXPECT_EQ(keys.mid(43), (QStringList{"guest:g1", "guest:g2"}));
  const QStringList trailing = column(logic.participants(), "trailing");
  EXPECT_EQ(trailing[0], "sponsor");
  EXPECT_EQ(trailing[1], "host");
  EXPECT_EQ(trailing[2], "remove") << "the host removes the others";
  EXPECT_EQ(trailing.last(), "remove");
  // Joining the whole column checks every row at once: the venue and the host give the two words,
  // and a "remove" on any other row would make the text longer.
  EXPECT_EQ(column(carolView.participants(), "trailing").join(QString()), "sponsorhost")
      << "nobody else removes anyone";
}

// The rule is checked in the page, which ignores the call, and in the backend, which refuses the
// same step when it is called without the page.
TEST_F(InvitationDetailTest, OnlyTheHostSeesRequestsAndTheBackendRefusesAForgedAccept) {
  const Activity activity = publish("a1");
  signInAs("bob");
  run(InvitationService::to().sendJoinRequest(activity, "Hi"));
  const QString request = [&] {
    const auto found = run(backendStore.collection("notifications").get());
    return found.docs().first().id();
  }();

  signInAs("carol");
  InvitationInfoLogic carolView({}, activity);
  carolView.start();
  EXPECT_FALSE(carolView.showsRequests());
  carolView.acceptRequest(request);  // the page offers no accept; a call does nothing
  // Waits for work the call may have started, so that the participants checked below are not read
  // too early.
  run(carolView.settled());
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  // Stays empty when the call goes through, so a step that wrongly accepted would fail the
  // comparison below.
  const QString refusal = [&] {
    try {
      run(functions->call("actionAcceptJoinRequest", QVariantMap{{"nid", request}}));
    } catch (const Error& e) {
      return e.code();
    }
    return QString();
  }();
  EXPECT_EQ(refusal, "permission-denied");
  EXPECT_EQ(stored("activities/a1").value("participants"), Value::array({uid("host")}));

  signInAs("host");
  InvitationInfoLogic hostView({}, activity);
  hostView.start();
  EXPECT_TRUE(hostView.showsRequests());
  ASSERT_TRUE(waitFor([&] { return hostView.requestsCount() == 1; }));
  // The subtitle is the request's message set in curly quotation marks.
  EXPECT_EQ(column(hostView.requests(), "subtitle"), QStringList{"\u201CHi\u201D"});
}

TEST_F(InvitationDetailTest, AVenueThatCannotBeFollowedShowsTheErrorCardInItsRowOnly) {
  // Takes the place of the store from SetUp. The connection inside is built the same way, with the
  // member's identity and the access rules, so that only the refused venue differs.
  PluginRegistry::instance()
      .registrar(QStringLiteral("document_store"))
      .provide(std::make_shared<platform::store::DocumentStore>(std::make_shared<VenuesRefused>(
          std::make_shared<backend::SqliteBackend>(
              workspace.backendFile(), std::make_shared<platform::auth::AuthCallerIdentity>(),
              backend::AccessRules::builtIn()),
          QStringList{"commercial_presences/broken"})));
  // The models' shared references may still belong to the store from SetUp. They are reset after
  // the new one is provided, so that the page works on this one.
  models::resetGlobalReferences();
  run(backendStore.doc("commercial_presences/v1").set({{"display_name", "Harbour Cafe"}}));
  // The place in this list is part of the row's key, so the rows are venue:0:broken and
  // venue:1:v1.
  const Activity activity = publish("a1", [](Activity& a) { a.presenceIds = {"broken", "v1"}; });
  signInAs("host");
  open(activity);
  const QString broken = "detailRow_venue:0:broken";
  // The error arrives from a timer, so the row may exist for a moment before it is marked as
  // failed.
  ASSERT_TRUE(waitFor([&] { return find(broken) && find(broken)->property("failed").toBool(); }));
  EXPECT_EQ(find(broken)->property("error").toString(), "venue stream dropped");
  EXPECT_FALSE(find("detailRowContent_venue:0:broken")->isVisible());
  EXPECT_TRUE(waitFor([&] {
    return find("detailRowTitle_venue:1:v1") &&
           find("detailRowTitle_venue:1:v1")->property("text").toString() == "Harbour Cafe";
  })) << "the other rows are unaffected";
  EXPECT_TRUE(waitFor([&] { return find("detailRow_member:" + uid("host"))->isVisible(); }));
  grabBoth("venue_error", broken);
}

// A refused accept is kept by the crash reporter and told in a toast; the request stays.
TEST_F(InvitationDetailTest, AFailedAcceptIsReportedAndTheRequestStays) {
  // Provided before the page opens, so that the refused accept below has somewhere to be reported.
  auto crash = std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  PluginRegistry::instance().registrar(QStringLiteral("crash_reports")).provide(crash);
  // The host already takes the only place, so accepting anyone has to be refused as full.
  const Activity activity = publish("a1", [](Activity& a) { a.maxParticipants = 1; });
  run(backendStore.doc("notifications/r1")
          .set({{"type", "joinRequest"},
                {"sender_uid", uid("bob")},
                {"receiver_uid", uid("host")},
                {"activity_id", "a1"},
                {"message", "Room for one more?"},
                {"accepted", false},
                {"reacted_at", Value()}}));
  signInAs("host");
  open(activity);
  clickVisible("requestsTab");
  clickVisible("detailRowAction_request:r1");
  // The backend's own message. It is looked for twice, in the toast for the host and in the
  // report's file.
  const QString refusal = "the activity a1 is full";
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(refusal); }))
      << toastTexts().join("|").toStdString();
  // Opens the file anew on every call, because the report may be written after the toast. A file
  // that is not there yet reads as empty, and the wait goes on.
  const auto reports = [&] {
    QFile file(crash->reportFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  EXPECT_TRUE(waitFor([&] { return reports().contains("accept join request: " + refusal); }))
      << reports().toStdString();
  EXPECT_TRUE(find("detailRow_request:r1")->isVisible()) << "the row stays";
  EXPECT_EQ(stored("activities/a1").value("participants"), Value::array({uid("host")}));
}

// A new count of participants or guests fades the list in again over half a second, so that the
// list does not jump; a change that keeps the counts leaves it as it is.
TEST_F(InvitationDetailTest, ANewCountOfGuestsFadesTheParticipantsListInAgain) {
  // Takes over the time of the animations, so that the opacity can be read at exact moments of the
  // fade.
  AnimationClock animations;
  // The venue's row breathes all along, so virtual time runs on without a pause.
  run(backendStore.doc("commercial_presences/v1").set({{"display_name", "Harbour Cafe"}}));
  const Activity activity = publish("a1", [](Activity& a) { a.presenceIds = {"v1"}; });
  signInAs("host");
  open(activity);
  QQuickItem* list = nullptr;
  ASSERT_TRUE(waitFor([&] {
    list = find("participantsList");
    return list && find("detailRow_member:" + uid("host"));
  }));
  // Longer than the half second of the fade, so that the list is fully shown before the change
  // under test.
  animations.advance(std::chrono::milliseconds(600));
  ASSERT_EQ(list->opacity(), 1.0);
  const QString before = list->property("fadeKey").toString();

  run(backendStore.doc("activity_web_guest_rsvps/g1")
          .set({{"activity_id", "a1"}, {"guest_name", "Gus"}, {"link_secret_hash", "h"}}));
  ASSERT_TRUE(waitFor([&] { return find("detailRow_guest:g1") != nullptr; }));
  EXPECT_NE(list->property("fadeKey").toString(), before);
  // Sixteen milliseconds into a fade of 500 the list has hardly begun to show, so an opacity near
  // 1 would mean that no fade had started.
  animations.advance(std::chrono::milliseconds(16));
  EXPECT_LT(list->opacity(), 0.1) << "starts from nothing";
  // 16 + 234 = 250 milliseconds is half the fade. The wide bounds leave room for an easing curve.
  animations.advance(std::chrono::milliseconds(234));
  EXPECT_GT(list->opacity(), 0.3);
  EXPECT_LT(list->opacity(), 0.7);
  // That makes 550 milliseconds in all, past the end of the fade.
  animations.advance(std::chrono::milliseconds(300));
  EXPECT_EQ(list->opacity(), 1.0);

  // A new name changes a row but no count. Had the fade started again, the opacity 16 milliseconds
  // later would be close to zero.
  run(backendStore.doc("activity_web_guest_rsvps/g1").update({{"guest_name", "Gustav"}}));
  ASSERT_TRUE(waitFor(
      [&] { return find("detailRowTitle_guest:g1")->property("text").toString() == "Gustav"; }));
  animations.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(list->opacity(), 1.0) << "the same counts keep the list shown";
}

// The sender "gone" has no user document. The host's page has to delete such a request from the
// store and not merely leave it out of its list.
TEST_F(InvitationDetailTest, TheHostDropsARequestWhoseRequesterIsGone) {
  const Activity activity = publish("a1");
  run(backendStore.doc("notifications/orphan")
          .set({{"type", "joinRequest"},
                {"sender_uid", "gone"},
                {"receiver_uid", uid("host")},
                {"activity_id", "a1"},
                {"accepted", false},
                {"reacted_at", Value()}}));
  signInAs("host");
  InvitationInfoLogic hostView({}, activity);
  hostView.start();
  ASSERT_TRUE(
      waitFor([&] { return !run(backendStore.doc("notifications/orphan").get()).exists(); }));
  EXPECT_EQ(hostView.requestsCount(), 0);
}

TEST_F(InvitationDetailTest, AStayShowsItsTwoRowsAndAnInvitationNone) {
  // The kind of listing makes this activity a stay. The rest is what publish gives any other one,
  // so the two pages opened here differ by that alone.
  const Activity stay = publish("s1", [](Activity& a) {
    a.listingKind = "stay";
    a.listingDetails = platform::store::MapValue{{"space_type", "floor"}};
  });
  signInAs("bob");
  open(stay);
  ASSERT_TRUE(waitFor([&] { return find("invitationInfoStayRows")->isVisible(); }));
  // publish sets six places, and the host takes one of them, which leaves five for guests.
  EXPECT_EQ(find("staySpaceRow")->property("text").toString(), "Floor space · 5 guests");
  open(publish("a1"));
  EXPECT_FALSE(find("invitationInfoStayRows")->isVisible());
}

// The road of a join request through the pages: Bob asks with a message, the host sees the
// request row and accepts, and Bob's page then offers a participant's footer.
TEST_F(InvitationDetailTest, AfterASignInToJoinOnlyTheFirstPageOpensTheJoinRequestSheet) {
  using namespace std::chrono_literals;
  const Activity activity = publish("a1");
  signInAs("bob");
  // Marked before the page opens, with blanks around the id, which must still match "a1".
  PendingWebActivityLoginJoinService::markAutoOpenJoinForm(" a1 ");
  // The order matters: the first frame and the queued events let the page start its timer, then
  // the clock moves, and the last round of events runs what the timer has set off.
  const auto afterFirstFrame = [&](Millis wait) {
    harness->waitForFrame();
    QCoreApplication::processEvents();
    m_clock.advance(wait);
    QCoreApplication::processEvents();
  };
  open(activity);
  // The sheet is due after 450 milliseconds: nothing may show at 449, and one more brings it.
  afterFirstFrame(449ms);
  EXPECT_EQ(find("joinRequestSheet"), nullptr);
  m_clock.advance(1ms);
  ASSERT_TRUE(waitFor([&] { return find("joinRequestSheet") != nullptr; }));

  // The first page used the mark up. Five seconds are far beyond the delay, so the sheet is not
  // just late.
  open(activity);
  afterFirstFrame(5s);
  EXPECT_EQ(find("joinRequestSheet"), nullptr);
}

// Follows one request through both sides. The page of bob writes the notification, the host's page
// shows and accepts it, the backend adds bob and makes the room, and bob's page is then opened
// anew with the new role.
TEST_F(InvitationDetailTest, AMemberAsksToJoinAndTheHostAccepts) {
  const Activity activity = publish("a1");
  signInAs("bob");
  open(activity);
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::MemberApply);
  grabBoth("member");
  clickVisible("footerApply");
  ASSERT_TRUE(waitFor([&] { return find("joinRequestSheet") != nullptr; }));
  harness->waitForFrame();
  EXPECT_EQ(find("joinRequestTitle")->property("text").toString(),
            "Say something to Sunset climbing");
  QQuickItem* field = find("joinRequestMessage");
  // Emptied first, so that the typed words are the whole message; it is compared exactly below.
  field->setProperty("text", QString());
  harness->click(field);
  harness->typeText("May I bring a friend?");
  grabBoth("join_sheet");
  harness->click(find("joinRequestSend"));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("joinRequestHasSent")); }));
  ASSERT_TRUE(waitFor([&] { return find("joinRequestSheet") == nullptr; }));
  grabBoth("requester", "footerApply");

  signInAs("host");
  open(activity);
  clickVisible("requestsTab");
  const auto requests = run(backendStore.collection("notifications").get());
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.docs().first().data().value("message"), Value("May I bring a friend?"));
  const QString row = "detailRow_request:" + requests.docs().first().id();
  ASSERT_TRUE(waitFor([&] { return find(row) && find(row)->isVisible(); }));
  // The title is rich text, with the requester and the activity in bold around the translated
  // middle part.
  EXPECT_EQ(
      find("detailRowTitle_request:" + requests.docs().first().id())->property("text").toString(),
      "<b>bob</b>" + tr("joinRequestNotificationTemplate") + "<b>[Sunset climbing]</b>");
  grabBoth("host_requests", row);
  clickVisible("detailRowAction_request:" + requests.docs().first().id());
  // The click returns before the step has run, so the stored list is polled.
  ASSERT_TRUE(waitFor([&] {
    return stored("activities/a1").value("participants").toArray().contains(Value(uid("bob")));
  }));
  ASSERT_TRUE(waitFor([&] { return find(row) == nullptr; })) << "an accepted request leaves";
  clickVisible("participantsTab");
  ASSERT_TRUE(waitFor([&] { return find("detailRow_member:" + uid("bob")) != nullptr; }));
  // The host gets the same kind of footer as a participant; only the button's text differs,
  // cancelling the event here and leaving it on bob's page.
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::Taking);
  EXPECT_EQ(find("footerLeave")->property("text").toString(), tr("cancelTheEvent"));
  grabBoth("host", "footerLeave");

  // The accepted request made the activity's room: its photos show in the grid and the viewer.
  for (int i = 0; i < 4; ++i) {
    // The room has the activity's id. The creation times rise with the number, so photo 3 is the
    // newest and has to come first in the grid.
    run(backendStore.doc(QStringLiteral("rooms/a1/messages/m%1").arg(i))
            .set(
                {{"type", "image"},
                 {"sender_id", uid("bob")},
                 {"content", QStringLiteral("https://files.marovine.localhost/none/%1.jpg").arg(i)},
                 {"created_at", platform::store::Timestamp{1000 + i, 0}}}));
  }
  // The grid fills whole rows of three: four photos need two rows and so six cells, of which the
  // last two are empty, and there is no seventh cell.
  ASSERT_TRUE(waitFor([&] { return find("activityMediaCell_5") != nullptr; }));
  EXPECT_EQ(find("activityMediaCell_6"), nullptr) << "a row without photos is left out";
  EXPECT_EQ(find("activityMediaCell_5")->property("url").toString(), QString());
  EXPECT_EQ(find("activityMediaCell_0")->property("url").toString(),
            "https://files.marovine.localhost/none/3.jpg")
      << "newest first";
  // Cells count from 0, so cell 3 holds the fourth photo and the viewer says "4 / 4".
  clickVisible("activityMediaCell_3");
  ASSERT_TRUE(waitFor([&] { return find("activityMediaTitle") != nullptr; }));
  EXPECT_EQ(find("activityMediaTitle")->property("text").toString(), "4 / 4");
  grabBoth("media_viewer");
  OverlayService::instance().dismissTop();

  signInAs("bob");
  // Stands for the activity read again after the acceptance. With bob in its list at opening, he
  // gets a participant's footer.
  Activity reopened = activity;
  reopened.participants = {uid("host"), uid("bob")};
  open(reopened);
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::Taking);
  EXPECT_EQ(find("footerLeave")->property("text").toString(), tr("leaveTheEvent"));
  EXPECT_EQ(find("requestsTab"), nullptr) << "the requests tab is the host's";
  // The room exists since the host accepted: the way back to it, in the member's language.
  ASSERT_TRUE(waitFor([&] { return find("footerBackToChat")->isVisible(); }));
  EXPECT_EQ(find("footerBackToChat")->property("text").toString(), "Back to chat");
  grabBoth("participant", "footerLeave");
}

// A host, participants and an invitation named in emoji, CJK, Arabic and with combining marks:
// the participant's page draws through the scene graph's glyph caches as on a desktop, and each
// participant's row shows the name whole, Arabic without letter spacing.
TEST_F(InvitationDetailTest, NamesInAnyScriptShowOnTheParticipantsPage) {
  const QList<std::pair<const char*, QString>> names = {
      {"host", "Alice 🌿"}, {"bob", "山田太郎"}, {"carol", "ليلى"}};
  for (const auto& [who, name] : names)
    run(backendStore.doc("users/" + uid(who)).update({{"username", name}}));
  const Activity activity = publish("a1", [&](Activity& a) {
    a.name = "Picnic 🌿 ピクニック";
    // The accents are separate combining characters after their letters, so the text drawn has to
    // join the two.
    a.description = "Zoe\u0308 brings cafe\u0301 ☕ — سنلتقي عند البوابة";
    a.participants = {uid("host"), uid("bob"), uid("carol")};
  });
  signInAs("bob");
  // Used twice, once for the drawing check and once in the usual harness, where the items'
  // properties can be read. The wait for carol's name makes sure that names from the store have
  // replaced what the rows showed first.
  const auto showParticipants = [&] {
    open(activity);
    clickVisible("participantsTab");
    ASSERT_TRUE(waitFor([&] {
      QQuickItem* title = find("detailRowTitle_member:" + uid("carol"));
      return title && title->property("text") == QStringLiteral("ليلى");
    }));
    ASSERT_TRUE(harness->waitForFrame());
  };
  EXPECT_DRAWS_IN_SCENE_GRAPH(showParticipants());

  showParticipants();
  for (const auto& [who, name] : names) {
    SCOPED_TRACE(who);
    QQuickItem* title = find("detailRowTitle_member:" + uid(who));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), name);
    // A width above zero tells that the name was really laid out, which the text property alone
    // does not.
    EXPECT_GT(title->property("contentWidth").toReal(), 0);
    if (QLatin1String(who) == QLatin1String("carol")) {
      EXPECT_EQ(title->property("font").value<QFont>().letterSpacing(), 0)
          << "spaced Arabic letters do not join";
    }
  }
  grabBoth("scripts_top");
  grabBoth("scripts_participants", "detailRow_member:" + uid("carol"));
}

TEST_F(InvitationDetailTest, TheMembersFooterFollowsItsRequestItsAcceptanceAndTheCancel) {
  const Activity activity = publish("a1");
  signInAs("bob");
  open(activity);
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::MemberApply);
  // Sent through the service and not through the page's own sheet, so the footer has to follow the
  // stored request and not a click.
  run(InvitationService::to().sendJoinRequest(activity, "Hi"));
  ASSERT_TRUE(waitFor([&] { return find("footerRequested")->isVisible(); }));
  EXPECT_FALSE(find("footerApply")->isVisible()) << "asked once: nothing to ask again";
  EXPECT_FALSE(find("footerRequested")->isEnabled());
  EXPECT_EQ(find("footerRequested")->property("text").toString(), "Requested");
  grabBoth("requested", "footerRequested");

  // The host accepts: the backend lists bob and makes the room.
  const QString nid = run(backendStore.collection("notifications").get()).docs().first().id();
  // The acceptance is written by hand, document by document, so that the state between being
  // accepted and having a room can be seen. The accept step would make both in one go.
  run(backendStore.doc("notifications/" + nid)
          .update({{"reacted_at", platform::store::Timestamp{1, 0}}, {"accepted", true}}));
  run(backendStore.doc("activities/a1")
          .update({{"participants", Value::array({uid("host"), uid("bob")})}}));
  ASSERT_TRUE(waitFor([&] { return find("footerJoined")->isVisible(); }));
  EXPECT_EQ(find("footerJoined")->property("text").toString(), "You're in");
  EXPECT_FALSE(find("footerJoined")->isEnabled()) << "no room yet";
  // The room is what the button waits for: bob is already listed, but until this document exists
  // there is no chat to open.
  run(backendStore.doc("rooms/a1")
          .set({{"owner_id", uid("host")},
                {"activity_id", "a1"},
                {"participants", Value::array({uid("host"), uid("bob")})},
                {"last_message_id", nullptr}}));
  ASSERT_TRUE(waitFor([&] { return find("footerJoined")->isEnabled(); }));
  EXPECT_EQ(pageLogic()->property("roomId").toString(), "a1");
  grabBoth("joined", "footerJoined");

  // The host calls it off.
  run(backendStore.doc("activities/a1")
          .update({{"participants", Value::array({uid("host")})}, {"state", "notScheduled"}}));
  // Taking bob off the list alone would not say why he is out; the state written with it makes the
  // footer show the cancel.
  ASSERT_TRUE(waitFor([&] { return find("footerCancelled")->isVisible(); }));
  EXPECT_EQ(find("footerCancelled")->property("text").toString(), "Cancelled");
  for (const char* gone : {"footerJoined", "footerLeave", "footerInvite", "footerApply"})
    EXPECT_FALSE(find(gone)->isVisible()) << gone;
  grabBoth("cancelled", "footerCancelled");
}

// Unlike bob in the test before, carol took part when the page opened, so the cancel has to
// replace the footer of a participant.
TEST_F(InvitationDetailTest, AParticipantSeesTheCancelInPlaceOfLeaveAndInvite) {
  const Activity activity = publish("a1", [&](Activity& a) {
    a.participants = {uid("host"), uid("carol")};
  });
  signInAs("carol");
  open(activity);
  ASSERT_TRUE(waitFor([&] { return find("footerLeave")->isVisible(); }));
  // The state differs from the one in the test before, "incomplete" here and "notScheduled" there;
  // both have to read as cancelled.
  run(backendStore.doc("activities/a1")
          .update({{"participants", Value::array({uid("host")})}, {"state", "incomplete"}}));
  ASSERT_TRUE(waitFor([&] { return find("footerCancelled")->isVisible(); }));
  EXPECT_FALSE(find("footerLeave")->isVisible());
  EXPECT_FALSE(find("footerInvite")->isVisible());
}

TEST_F(InvitationDetailTest, DeletingAnEndedActivityCancelsItAndMarksItDeleted) {
  const Activity activity = publish("a1", [&](Activity& a) {
    // Started two hours ago and lasting one, so it ended an hour ago. That turns the host's button
    // from cancelling into deleting.
    a.startedAt = platform::store::DateTime::now(true).addSecs(-7200);
    a.duration = 3600;
    a.state = ActivityState::finished;
  });
  signInAs("host");
  open(activity);
  ASSERT_TRUE(waitFor(
      [&] { return find("footerLeave")->property("text").toString() == tr("deleteTheEvent"); }));
  clickVisible("footerLeave");
  ASSERT_TRUE(waitFor([&] { return find("alertAction_confirm") != nullptr; }));
  harness->click(find("alertAction_confirm"));
  // Waits for the mark of the deletion and only then reads the state, which must have changed by
  // that time too.
  ASSERT_TRUE(waitFor([&] { return stored("activities/a1").value("deleted_at").isTimestamp(); }));
  EXPECT_NE(stored("activities/a1").value("state"), Value("finished"));
}

TEST_F(InvitationDetailTest, AnOlderCopyOfTheActivityTakesTheRoleTheActivityGivesAtOpening) {
  // This copy lists the host alone, while the store lists bob as well from the next line on. The
  // page has to take bob's role from the store and show him as a participant, not as someone
  // accepted while it was open.
  const Activity older = publish("a1");  // as a list read it, before the host accepted bob
  run(backendStore.doc("activities/a1")
          .update({{"participants", Value::array({uid("host"), uid("bob")})}}));
  signInAs("bob");
  open(older);
  EXPECT_TRUE(
      waitFor([&] { return find("detailFooter")->property("kind").toInt() == Footer::Taking; }));
  EXPECT_EQ(find("footerLeave")->property("text").toString(), tr("leaveTheEvent"));
}

// Nobody is signed in, since SetUp ends with a sign-out, so the page opens for a visitor.
TEST_F(InvitationDetailTest, AVisitorJoinsAsAGuestAndSeesItsOwnAnswer) {
  const Activity activity = publish("a1", [](Activity& a) { a.allowStrangersToSee = true; });
  open(activity);
  QObject* logic = pageLogic();
  ASSERT_TRUE(logic);
  EXPECT_TRUE(logic->property("isGuest").toBool());
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::GuestApply);
  EXPECT_EQ(logic->property("participantsCount").toInt(), 1);
  EXPECT_FALSE(find("footerApply")->isVisible()) << "a visitor gets the guest bar";
  grabBoth("visitor", "footerGuestBar");

  // A known text marks the clipboard, so that the wait below can tell when the share has replaced
  // it.
  QGuiApplication::clipboard()->setText("before");
  clickVisible("shareActivityButton");
  ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() != "before"; }));
  EXPECT_EQ(toastTexts().last(), tr("copiedLink"));
  // The page's backend runs no share steps here: the link carries the id, and its QR card shows.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), ShareLinkAttribution::activityShareHref("a1"));
  ASSERT_TRUE(waitFor([&] { return find("brandedQrCard") != nullptr; }));
  // The card lies over the page and would catch the click on the join button below.
  OverlayService::instance().dismissTop();
  clickVisible("quickJoinButton");
  ASSERT_TRUE(waitFor([&] { return find("guestJoinSheet") != nullptr; }));
  auto* form = find("guestJoinSheet")->property("logic").value<GuestJoinFormLogic*>();
  ASSERT_TRUE(form);
  QImage face(240, 240, QImage::Format_RGB32);
  face.fill(QColor(0xe0, 0x9a, 0x50));
  const QString file = workspace.path("face.png");
  ASSERT_TRUE(face.save(file));
  QFile picked(file);
  ASSERT_TRUE(picked.open(QIODevice::ReadOnly));
  // The bytes and the address go straight into the form, in place of a file chooser that no test
  // could click through.
  form->setPhoto(picked.readAll(), QUrl::fromLocalFile(file));
  harness->click(find("guestJoinName"));
  harness->typeText("Gus");
  grabBoth("guest_form");
  harness->click(find("guestJoinSubmit"));
  ASSERT_TRUE(waitFor([&] { return find("guestJoinSheet") == nullptr; }));
  // The footer and the count change on the open page without a reload: the host and this guest
  // make two.
  EXPECT_EQ(find("detailFooter")->property("kind").toInt(), Footer::GuestJoined);
  EXPECT_EQ(logic->property("participantsCount").toInt(), 2);
  EXPECT_EQ(run(backendStore.collection("activity_web_guest_rsvps").get()).size(), 1);
  grabBoth("visitor_joined", "footerGuestJoined");
  // The quick-bind dialog follows a moment later.
  m_clock.advance(GuestJoinFormLogic::kQuickBindDelay);
  ASSERT_TRUE(waitFor([&] { return find("guestQuickBindDialog") != nullptr; }));
  QTest::qWait(100);
  grabBoth("quick_bind_over_page", "footerGuestJoined");
}

TEST_F(InvitationDetailTest, TheHostInvitesFriendsAndSeesWhoTakesPartAlready) {
  // bob already takes part and carol does not, so the sheet has to show both kinds of friend.
  const Activity activity = publish("a1", [&](Activity& a) {
    a.participants = {uid("host"), uid("bob")};
  });
  for (const char* friendName : {"bob", "carol"}) {
    run(backendStore.doc(QStringLiteral("friends/f_") + friendName)
            .set({{"users", Value::array({uid("host"), uid(friendName)})},
                  {"friendship_kind", "friend"},
                  {"created_at", platform::store::Timestamp{100, 0}}}));
  }
  signInAs("host");
  open(activity);
  clickVisible("footerInvite");
  const QString carol = "detailRowInvite_friend:" + uid("carol");
  ASSERT_TRUE(waitFor([&] { return find(carol) && find(carol)->isVisible(); }));
  // The rows come one by one from the store. Waiting for bob's as well keeps the checks below from
  // using a null item.
  ASSERT_TRUE(waitFor([&] { return find("detailRow_friend:" + uid("bob")) != nullptr; }));
  EXPECT_FALSE(find("detailRowInvite_friend:" + uid("bob"))->isVisible()) << "bob takes part";
  QQuickItem* joined = find("detailRowAction_friend:" + uid("bob"));
  EXPECT_EQ(joined->property("text").toString(), tr("joined"));
  EXPECT_FALSE(joined->property("enabled").toBool()) << "marked joined, with no action";
  EXPECT_TRUE(waitFor([&] {
    return find("detailRowTitle_friend:" + uid("carol"))->property("text").toString() == "carol";
  })) << "named from the member's document";
  grabBoth("invite_sheet");
  harness->click(find(carol));
  ASSERT_TRUE(waitFor([&] { return toastTexts().contains(tr("invitationHasBeenSent")); }));
  // Counting exactly one message shows that the click invited carol alone.
  ASSERT_TRUE(waitFor([&] { return run(backendStore.collection("messages").get()).size() == 1; }));
  const auto sent = run(backendStore.collection("messages").get()).docs().first().data();
  EXPECT_EQ(sent.value("receiverId"), Value(uid("carol")));
  EXPECT_EQ(sent.value("type"), Value("activity_invitation"));
  EXPECT_EQ(sent.value("activityId"), Value("a1"));
}

TEST_F(InvitationDetailTest, TheGuestBarSharesNothingWithoutAnId) {
  WebGuestInvitationActions actions;
  QGuiApplication::clipboard()->setText("before");
  // Counted before the calls, so that notices from before do not matter, only whether one is
  // added.
  const int toasts = toastTexts().size();
  // Three ways to have no id: no activity at all, one without an id and one whose id is only
  // blanks.
  for (const QVariant& nothing : {QVariant(), QVariant::fromValue(Activity{}),
                                  QVariant::fromValue(Activity{.id = QString("  ")})}) {
    actions.shareActivity(nothing);
  }
  // A share would finish a little later, so time has to pass before an unchanged clipboard proves
  // anything.
  QTest::qWait(100);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(toastTexts().size(), toasts);
}

TEST_F(InvitationDetailTest, TheApplyFooterAsksOrJoinsAtOnceAfterAShareLink) {
  QStringList opened;
  // Both ways out of the footer are recorded in one list with a prefix, which shows the order of
  // the calls as well as which one was taken.
  InvitationApplyFooterLogic footer(
      {.openDetail = [&](const Activity& a) { opened << "detail:" + a.id.value_or(""); },
       .openJoinRequest = [&](const QString& id) { opened << "request:" + id; }});
  EXPECT_FALSE(footer.shown()) << "no activity, no footer";
  const Activity asked = publish("asked");
  footer.setActivity(asked);
  EXPECT_TRUE(footer.shown());
  EXPECT_FALSE(footer.quickJoin());
  footer.join();  // signed out: the detail page, where a guest may join
  signInAs("bob");
  footer.join();
  EXPECT_EQ(opened, (QStringList{"detail:asked", "request:asked"}));

  // Shared, but the host approves each request: the quick join asks with a message.
  const Activity approved = publish("approved1");
  // The mark makes this activity one reached by a share link, and that turns the quick join on.
  // Whether it joins at once or asks first still depends on skipJoinApproval.
  ActivityShareEntry::mark("approved1");
  footer.setActivity(approved);
  EXPECT_TRUE(footer.quickJoin());
  footer.join();
  EXPECT_EQ(opened.last(), "request:approved1");
  EXPECT_FALSE(
      stored("activities/approved1").value("participants").toArray().contains(Value(uid("bob"))));

  const Activity shared = publish("shared1", [](Activity& a) { a.skipJoinApproval = true; });
  ActivityShareEntry::mark("shared1");
  footer.setActivity(shared);
  EXPECT_TRUE(footer.quickJoin());
  // Awaited directly, so the toast and the stored list can be checked without polling.
  run(footer.quickJoinNow());
  EXPECT_EQ(toastTexts().last(), tr("joined"));
  EXPECT_TRUE(
      stored("activities/shared1").value("participants").toArray().contains(Value(uid("bob"))));
  // The footer decides by the activity it was given, so bob is added to this copy to stand for one
  // that was read again.
  Activity joined = shared;
  joined.participants << uid("bob");
  footer.setActivity(joined);
  run(footer.quickJoinNow());
  EXPECT_EQ(toastTexts().last(), tr("joinRequestAlreadySent")) << "no second call";
  signInAs(nullptr);
  // Signed out, even a quick join leads to the detail page, where a visitor can answer as a guest.
  run(footer.quickJoinNow());
  EXPECT_EQ(opened.last(), "detail:shared1");
}

// The footer as a profile page shows it, over the overlay host: after a share link, the quick join
// of an activity whose host approves each request opens the request sheet, and one whose host
// takes members at once lets the member in. Its share copies the activity's indexed link.
TEST_F(InvitationDetailTest, TheFootersQuickJoinAsksWhereTheHostApprovesAndItsShareCopiesTheLink) {
  // Registered for this test on the host from SetUp. With these steps the share gets an indexed
  // link with a slug, where the visitor's share earlier carried the bare id.
  backend::registerShareLinkSteps(*functionHost);
  const Activity approved = publish("approved", [](Activity& a) { a.name = "تسلق 🧗"; });
  const Activity open = publish("open", [](Activity& a) { a.skipJoinApproval = true; });
  ActivityShareEntry::mark("approved");
  ActivityShareEntry::mark("open");
  signInAs("bob");
  harness = std::make_unique<QmlHarness>(QSize(430, 600));
  ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    width: 430; height: 600
    color: Theme.pageBackground
    InvitationApplyFooter { objectName: "footer"; x: 16; width: 398 }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
  // No page to scroll here: the footer is on screen.
  const auto tap = [&](const QString& name) {
    ASSERT_TRUE(waitFor([&] { return find(name) && find(name)->isVisible(); }))
        << name.toStdString();
    harness->click(find(name));
  };
  QQuickItem* footer = find("footer");
  footer->setProperty("activity", QVariant::fromValue(approved));
  harness->waitForFrame();

  tap("quickJoinButton");
  ASSERT_TRUE(waitFor([&] { return find("joinRequestSheet") != nullptr; }));
  harness->waitForFrame();
  // The sheet opened from the footer addresses the host by username, while the one on the detail
  // page named the activity.
  EXPECT_EQ(find("joinRequestTitle")->property("text").toString(),
            tr("saySomethingToTemplate", {"host"}));
  find("joinRequestMessage")->setProperty("text", "");
  harness->click(find("joinRequestMessage"));
  harness->typeText("ممكن أنضم؟ 🙂");
  harness->click(find("joinRequestSend"));
  ASSERT_TRUE(waitFor([&] { return find("joinRequestSheet") == nullptr; }));
  const auto requests = run(backendStore.collection("notifications").get());
  ASSERT_EQ(requests.size(), 1);
  EXPECT_EQ(requests.docs().first().data().value("type"), Value("joinRequest"));
  EXPECT_EQ(requests.docs().first().data().value("message"), Value("ممكن أنضم؟ 🙂"));
  // Asking is not joining: until the host accepts, bob must not be listed.
  EXPECT_FALSE(
      stored("activities/approved").value("participants").toArray().contains(Value(uid("bob"))));

  QGuiApplication::clipboard()->setText("before");
  tap("applyFooterShare");
  ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() != "before"; }));
  // The backend wrote the slug into the activity, so the copied link can be compared with one
  // built from the stored value.
  const QString slug = stored("activities/approved").value("share_slug").toString();
  EXPECT_FALSE(slug.isEmpty());
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            ShareLinkAttribution::activityShareHref("approved", slug));
  EXPECT_EQ(toastTexts().last(), tr("copiedLink"));
  // The link's document is found by an id made from the canonical form of the copied address.
  // Finding the label there shows that the link in the clipboard and the one in the index are the
  // same.
  EXPECT_EQ(stored("growth_share_links/" + shareLinkDocumentId(canonicalShareUrl(
                                               QUrl(QGuiApplication::clipboard()->text()))))
                .value("source_label"),
            Value("تسلق 🧗"));
  // Then its QR card, closed again.
  ASSERT_TRUE(waitFor([&] { return find("brandedQrCard") != nullptr; }));
  OverlayService::instance().dismissTop();

  // The same footer gets another activity. This one takes members at once, so the same button now
  // joins where it opened the sheet before.
  footer->setProperty("activity", QVariant::fromValue(open));
  tap("quickJoinButton");
  ASSERT_TRUE(waitFor([&] {
    return stored("activities/open").value("participants").toArray().contains(Value(uid("bob")));
  }));
  EXPECT_TRUE(waitFor([] { return toastTexts().contains(tr("joined")); }));
  EXPECT_EQ(find("joinRequestSheet"), nullptr) << "no request where the host takes members at once";
}

}  // namespace
}  // namespace mrv::test
