/*
 * Runs InvitationCardLogic, CardStartEditor and the venue manage sheet against the fixture's
 * document store. A test usually writes an activity with put, opens a card that follows it, calls
 * one of the card's requests or coroutines and reads the documents back. Questions the card asks
 * are answered through the overlay service with answerAlert and answerSheet, while the signedIn
 * field decides who is acting. The card learns of changes by following its document, so its
 * getters are polled with waitFor after a write. Delays of a second or of ten minutes pass by
 * advancing the fixture's clock, not by waiting.
 */
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QSet>

#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/components/invitation_card/address_editor.h"
#include "app/components/invitation_card/card_start_editor.h"
#include "app/components/invitation_card/card_text_editor.h"
#include "app/components/invitation_card/describe_icon_matrix.h"
#include "app/components/invitation_card/duration_picker.h"
#include "app/components/invitation_card/icons_editor.h"
#include "app/components/invitation_card/invitation_card_logic.h"
#include "app/components/invitation_card/max_participants_editor.h"
#include "app/components/invitation_card/venue_manage_sheet_logic.h"
#include "app/components/invitation_card/web_copy.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/models/time_zone.h"
#include "app/utils/share_link_attribution.h"
#include "app/utils/web_share_url.h"
#include "backend/database.h"
#include "backend/jobs/job_runner.h"
#include "card_fixture.h"
#include "engine/async.h"
#include "platform/crash/crash_reporter.h"
#include "platform/messaging/push_messaging.h"

namespace mrv {
namespace {

using models::Activity;
using models::ActivityState;
using namespace platform::store;

// Helpers shared by the tests below: opening a card that is ready to be read, waiting on the
// store, and bringing lists and maps into a form that can be compared.
class InvitationCardTest : public test::CardTest {
 protected:
  // A card following the stored activity `id`.
  std::unique_ptr<InvitationCardLogic> card(const QString& id) {
    // The caller owns the card. Several tests use it as a temporary, which lives until the end of
    // the full statement, so a task passed to run() in that statement still has its card.
    auto logic = std::make_unique<InvitationCardLogic>();
    logic->setActivityId(id);
    // Until live() is true the getters do not yet speak for the stored activity. This is an
    // EXPECT, so on a timeout the test fails but still gets a card back, not a null pointer.
    EXPECT_TRUE(waitFor([&] { return logic->live(); }));
    return logic;
  }
  // Waits until the card shows the stored document's `key` as `value`.
  void waitStored(const QString& id, const QString& key, const Value& value) {
    // Polls the store and not a card: a test that goes on to read an open card's getters has to
    // wait for that card separately. On failure the value actually stored is printed.
    EXPECT_TRUE(waitFor([&] { return doc("activities/" + id).value(key) == value; }))
        << key.toStdString() << " = "
        << doc("activities/" + id).value(key).toString().toStdString();
  }
  // Builds the array value that the stored repeat_on_weekdays is compared with. Order counts, so
  // callers pass the days as they are stored, ascending: {3, 7} and not {7, 3}.
  static Value days(const QList<qint64>& list) {
    ArrayValue out;
    for (const qint64 d : list) out.append(Value(d));
    return Value(out);
  }
  // Sorted, so that two maps can be compared by their exact set of keys whatever order they
  // iterate in.
  static QStringList keysOf(const MapValue& map) {
    QStringList keys = map.keys();
    keys.sort();
    return keys;
  }
};

// ---- The card's derived values ----

TEST_F(InvitationCardTest, StatusBadgeSwitchAndDeleteFollowTheState) {
  const DateTime now = DateTime::now(true);
  // Each row changes the activity that put creates by default, which has a start and a duration
  // but no address and no groups. That is why the first row resets two fields and the second has
  // to add an address and an audience before the badge shows.
  struct Row {
    const char* name;
    std::function<void(Activity&)> change;
    bool released, switchEnabled, badge, canDelete;
    const char* contentRole;
    const char* startRole;
  } rows[] = {
      {"incomplete, nothing set",
       [](Activity& a) {
         a.startedAt.reset();
         a.duration.reset();
       },
       false, false, false, true, "onSurfaceFaint", "onSurfaceFaint"},
      {"ready but unpublished",
       [](Activity& a) {
         a.address = "Pier 3";
         a.groups = {"all"};
         a.state = ActivityState::notScheduled;
       },
       false, true, true, true, "onSurface", "onSurface"},
      {"published",
       [](Activity& a) {
         a.address = "Pier 3";
         a.groups = {"all"};
         a.state = ActivityState::scheduled;
       },
       true, true, false, false, "onTertiaryContainer", "onTertiaryContainer"},
      {"ongoing", [](Activity& a) { a.state = ActivityState::ongoing; }, true, true, false, false,
       "onSurfaceFaint", "onSurfaceFaint"},
      {"one-off whose start passed",
       [now](Activity& a) {
         // An hour in the past with no repeat leaves nothing to publish, so the switch is off. The
         // start alone turns to the error role; the rest of the card stays faint like an
         // incomplete one.
         a.startedAt = now.addSecs(-3600);
         a.state = ActivityState::notScheduled;
       },
       false, false, false, true, "onSurfaceFaint", "error"},
      {"finished weekly with a next occurrence",
       [now](Activity& a) {
         // Two hours past, but repeating on all seven days, so there is a next occurrence within a
         // day whatever weekday the clock shows. It is the one row where a card counts as released
         // and can be deleted too.
         a.startedAt = now.addSecs(-7200);
         a.address = "Pier 3";
         a.groups = {"all"};
         a.weeklyRepeat = true;
         a.repeatOnWeekdays = {1, 2, 3, 4, 5, 6, 7};
         a.state = ActivityState::finished;
       },
       true, true, false, true, "onTertiaryContainer", "onTertiaryContainer"},
  };
  // Ids follow the row order from zero: a0, a1, a2 and so on. The check after the loop relies on
  // this, so a row inserted before the ongoing one shifts the id it needs.
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QString id = QStringLiteral("a%1").arg(n++);
    put(id, row.change);
    auto logic = card(id);
    EXPECT_EQ(logic->released(), row.released);
    EXPECT_EQ(logic->switchEnabled(), row.switchEnabled);
    EXPECT_EQ(logic->showsAllSetBadge(), row.badge);
    EXPECT_EQ(logic->canDelete(), row.canDelete);
    EXPECT_EQ(logic->contentRole(), row.contentRole);
    EXPECT_EQ(logic->startValueRole(), row.startRole);
  }
  // The fourth row, index 3, is the ongoing activity; its document is still in the store, so a
  // second card can be opened on it.
  auto ongoing = card("a3");
  EXPECT_EQ(ongoing->statusText(), tr("notCompletedReschedule"));
}

TEST_F(InvitationCardTest, MissingHintsAreForWeeklyActivitiesOnly) {
  // Both activities lack the same four things: start, duration, address and groups. Only the
  // repeat differs, so a difference in the hints can come from nothing else.
  put("weekly", [](Activity& a) {
    a.startedAt.reset();
    a.duration.reset();
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1};
  });
  put("once", [](Activity& a) {
    a.startedAt.reset();
    a.duration.reset();
  });
  EXPECT_EQ(card("weekly")->missingHints(),
            (QStringList{"startedAt", "duration", "address", "groups"}));
  auto once = card("once");
  EXPECT_TRUE(once->missingHints().isEmpty());
  // A one-off reports the gap on the row itself, through its missing flag, while the start and
  // length texts fall back to placeholders.
  EXPECT_TRUE(once->rows().value("startDate").toMap().value("missing").toBool());
  EXPECT_EQ(once->startMain(), "Xxx, Xxx XX, XX:XX xx");
  EXPECT_EQ(once->lengthText(), "?d ?h ?m");
}

TEST_F(InvitationCardTest, TheCardFollowsItsDocumentAndKeepsItsRecordWhenItGoes) {
  put("a");
  auto logic = card("a");
  run(store.doc("activities/a").update({{"name", "Beach"}}));
  ASSERT_TRUE(waitFor([&] { return logic->name() == "Beach"; }));
  run(store.doc("activities/a").remove());
  // There is no change to poll for when the expected result is that nothing happens, so a fixed
  // real-time pause gives the removal time to arrive. The card must then still hold the last
  // record it saw, "Beach" and not the original name.
  QTest::qWait(100);
  EXPECT_EQ(logic->name(), "Beach");
  EXPECT_TRUE(logic->live());
}

TEST_F(InvitationCardTest, TheHostTakesOneVenueOffAfterAsking) {
  put("a", [](Activity& a) { a.presenceIds = {"v1", "v2"}; });
  auto logic = card("a");
  // The request returns at once and the question waits as an alert; the answer then decides
  // whether anything is written. Cancelling is followed by a short pause, since an unchanged list
  // gives no event to wait for.
  logic->requestRemoveVenue("v1");
  answerAlert("cancel");
  QTest::qWait(50);
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v1", "v2"}));
  logic->requestRemoveVenue("v1");
  answerAlert("confirm");
  ASSERT_TRUE(waitFor([&] { return logic->presenceIds() == QStringList{"v2"}; }));
  signedIn = "someone-else";
  // Passing true gives the dialog's answer in advance, so no alert has to be answered here. What
  // keeps v2 linked is the check on who is signed in.
  run(logic->removeVenue("v2", true));
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v2"})) << "the host's only";
}

TEST_F(InvitationCardTest,
       TheVenueControlsLongPressAsksToRemoveALoneVenueAndOpensTheManageSheetForMore) {
  put("a", [](Activity& a) { a.presenceIds = {"v1", "v2"}; });
  auto logic = card("a");
  // topLayer gives a negative number when no layer of that kind is open, so zero or more means a
  // sheet is up.
  const auto sheetShown = [] {
    return OverlayService::instance().topLayer(OverlayService::LayerKind::Sheet) >= 0;
  };
  // Dismissed: nothing happens.
  logic->requestManageVenues();
  answerSheet(QVariant());
  QTest::qWait(50);
  EXPECT_EQ(OverlayService::instance().topLayer(OverlayService::LayerKind::Alert), -1);
  // The delete button: the sheet has gone when the removal asks, and it removes that row's venue.
  logic->requestManageVenues();
  // The sheet answers with a map naming the action and its venue. The next check runs before the
  // alert is answered: the sheet must already be closed while the removal asks, so the two are not
  // stacked.
  answerSheet(QVariantMap{{"remove", "v2"}});
  EXPECT_FALSE(sheetShown());
  answerAlert("confirm");
  ASSERT_TRUE(waitFor([&] { return logic->presenceIds() == QStringList{"v1"}; }));
  // One venue: the long press asks at once.
  logic->requestManageVenues();
  // Only v1 is left, so a list to choose from would be pointless and the alert comes directly.
  EXPECT_FALSE(sheetShown());
  answerAlert("cancel");
  QTest::qWait(50);
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v1"}));
  // The add row opens the venue search.
  run(store.doc("activities/a").update({{"presence_ids", Value::array({"v1", "v2"})}}));
  ASSERT_TRUE(waitFor([&] { return logic->presenceIds().size() == 2; }));
  // The coroutine is called here in place of the fire-and-forget request, so that its end can be
  // awaited. It is held while two sheets in a row are answered, and only then run to completion;
  // running it first would wait on a sheet nobody answers.
  auto managing = logic->manageVenues();
  answerSheet(QVariantMap{{"add", true}});
  answerSheet("v3");  // the venue search's answer
  run(std::move(managing));
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v1", "v2", "v3"}));
  // Only the host manages the venues.
  signedIn = "someone-else";
  // Two venues or more would open the sheet for the host. With another account signed in the same
  // call must show nothing at all.
  logic->requestManageVenues();
  QTest::qWait(50);
  EXPECT_FALSE(sheetShown());
}

TEST_F(InvitationCardTest, TheManageSheetNamesEachVenueOnceItsNameArrives) {
  run(store.doc("commercial_presences/v1")
          .set({{"display_name", "Lumen Hall"}, {"logo_url", "https://cdn.example/l.png"}}));
  // v1 has a document and v2 has none yet, so one row gets its name once the document is read and
  // the other falls back to its id.
  VenueManageSheetLogic sheet({"v1", "v2"});
  ASSERT_TRUE(
      waitFor([&] { return sheet.venues().value(0).toMap().value("name") == "Lumen Hall"; }));
  EXPECT_EQ(sheet.venues().value(1).toMap().value("name"), "v2") << "no document: its id";
  // The sheet keeps following a venue whose document did not exist when it opened, so creating the
  // document later replaces the id by the name.
  run(store.doc("commercial_presences/v2").set({{"display_name", "Dock Bar"}}));
  EXPECT_TRUE(waitFor([&] { return sheet.venues().value(1).toMap().value("name") == "Dock Bar"; }));
}

TEST_F(InvitationCardTest, TheHostLinksAVenueFoundInTheSearchAndNobodyIsTold) {
  // A second participant is there so that a notice about the venue would have someone to go to;
  // with the host alone, the empty notifications collection checked at the end would prove little.
  put("a", [this](Activity& a) {
    a.presenceIds = {"v1"};
    a.participants = {host, "guest"};
  });
  auto logic = card("a");
  logic->requestAddVenue();
  answerSheet(QVariant());  // dismissed
  QTest::qWait(50);
  logic->requestAddVenue();
  // Picking a venue that is already linked must leave one entry and not two.
  answerSheet("v1");  // already linked
  QTest::qWait(50);
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v1"}));
  // Another device linked one meanwhile: the union keeps it.
  run(store.doc("activities/a").update({{"presence_ids", Value::array({"v1", "v5"})}}));
  // Nothing waits for the card to see v5, so its own record may still list v1 alone. Writing that
  // list back with v2 added would drop v5; the union appends v2 to whatever is stored, giving v1,
  // v5, v2.
  auto adding = logic->addVenue();
  answerSheet("v2");
  run(std::move(adding));
  EXPECT_EQ(doc("activities/a").value("presence_ids"), Value::array({"v1", "v5", "v2"}));
  EXPECT_TRUE(run(store.collection("notifications").get()).docs().isEmpty());
  // Each loading indicator shown on the way has been taken down again, after the dismissed and the
  // duplicate picks as well as after the successful one.
  EXPECT_EQ(OverlayService::instance().loadingCount(), 0);
}

TEST_F(InvitationCardTest, AStaysRowsShowItsDetailsAndAPickIsWrittenAsItsListingDetails) {
  put("s", [](Activity& a) {
    a.listingKind = "stay";
    a.maxParticipants = 3;
  });
  put("plain");
  EXPECT_FALSE(card("plain")->isStay());
  auto logic = card("s");
  ASSERT_TRUE(logic->isStay());
  EXPECT_TRUE(logic->stayDetails().isEmpty());
  EXPECT_EQ(logic->maxParticipants(), QVariant(qint64(3)));
  // The details are written as the map given. The store is checked first and the card second,
  // because the card shows them only once its document has come back.
  logic->requestStayDetails({{"space_type", "privateRoom"}, {"host_status", "maybe"}});
  waitStored("s", "listing_details",
             Value(MapValue{{"space_type", "privateRoom"}, {"host_status", "maybe"}}));
  EXPECT_TRUE(waitFor([&] {
    return logic->stayDetails() ==
           QVariantMap{{"space_type", "privateRoom"}, {"host_status", "maybe"}};
  }));
}

TEST_F(InvitationCardTest, CollapsedWeekdaysAndOpenPlaces) {
  // The days given here are stored UTC weekdays, and on the host's side they may fall a day
  // earlier or later. The expected names are therefore worked out from localWeekdays() and not
  // from 1 and 7.
  put("w", [this](Activity& a) {
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 7};
    a.maxParticipants = 4;
    a.participants = {host, "b", "c"};
  });
  auto logic = card("w");
  // Sunday first, in the host's own weekdays.
  QStringList expected;
  // Days count from 1 for Monday, so the name is at index day - 1. With local days {1, 7} the
  // order visits 7 before 1 and gives Sun, Mon.
  for (const int day : InvitationCardLogic::pillOrder())
    if (logic->localWeekdays().contains(day))
      expected.append(QStringList{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}[day - 1]);
  EXPECT_EQ(logic->collapsedWeekdays(), expected);
  // Four places less three participants, the host included, leaves one, which has its own singular
  // text.
  EXPECT_EQ(logic->openSlotsText(), tr("activitySpotsLeftOne"));
  EXPECT_TRUE(logic->visibilityEnabled());
  // The fourth participant fills the last place: the text goes empty and the visibility control is
  // disabled.
  run(store.doc("activities/w").update({{"participants", Value::array({host, "b", "c", "d"})}}));
  ASSERT_TRUE(waitFor([&] { return logic->openSlotsText().isEmpty(); }));
  EXPECT_FALSE(logic->visibilityEnabled()) << "a full activity keeps its visibility";
  // The activity is still full, four of four, yet skipping approval brings a text back: that
  // setting takes precedence over the count of free places.
  run(store.doc("activities/w").update({{"skip_join_approval", true}}));
  ASSERT_TRUE(waitFor([&] { return logic->openSlotsText() == tr("activityAnyoneCanJoin"); }));
}

// ---- Delete, publish, unpublish, share ----

TEST_F(InvitationCardTest, DeleteAsksThenMarksDeletedAndRemovesTheWebCopy) {
  put("a", [](Activity& a) { a.state = ActivityState::notScheduled; });
  run(store.doc("activities_web/a").set({{"uid", host}}));
  auto logic = card("a");
  logic->requestDelete();
  answerAlert("cancel");
  QTest::qWait(50);
  EXPECT_FALSE(doc("activities/a").value("deleted_at").isTimestamp()) << "cancel keeps it";
  logic->requestDelete();
  answerAlert("confirm");
  // Waiting for the web copy to go is enough for what follows: deleted_at is read without further
  // polling, so the activity has to be marked before its copy is removed.
  ASSERT_TRUE(waitFor([&] { return !exists("activities_web/a"); }));
  EXPECT_TRUE(doc("activities/a").value("deleted_at").isTimestamp());
  EXPECT_EQ(doc("activities/a").value("state"), Value("notScheduled")) << "deleted, not cancelled";

  put("live", [](Activity& a) { a.state = ActivityState::scheduled; });
  // True answers the question in advance, so only the scheduled state can stop the deletion.
  run(card("live")->deleteActivity(true));
  EXPECT_FALSE(doc("activities/live").value("deleted_at").isTimestamp())
      << "a live activity is not deleted";
}

TEST_F(InvitationCardTest, PublishingMovesAWeeklyStartFirstThenReleasesThenQueuesOneNotice) {
  const DateTime now = DateTime::now(true);
  // bob belongs to both groups and the host to the first, which lets the receivers show that
  // duplicates are merged and the publisher is left out.
  run(store.doc("groups/g1")
          .set({{"uid", host},
                {"name", "Climbers"},
                {"users", Value::array({"ann", "bob", host})}}));
  run(store.doc("groups/g2")
          .set({{"uid", host}, {"name", "Cooks"}, {"users", Value::array({"bob", "cid"})}}));
  // The start lies three days back but repeats on every weekday, so there is a next occurrence to
  // move to. The group id "gone" has no document, and publishing has to get past it.
  put("w", [now](Activity& a) {
    a.startedAt = now.addSecs(-3 * 86400);
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 2, 3, 4, 5, 6, 7};
    a.address = "Pier 3";
    a.groups = {"g1", "gone", "g2"};
  });
  auto logic = card("w");
  run(logic->publish());
  const MapValue stored = doc("activities/w");
  EXPECT_EQ(stored.value("state"), Value("scheduled"));
  EXPECT_TRUE(DateTime::fromTimestamp(stored.value("started_at").toTimestamp(), true).isAfter(now))
      << "the next occurrence, not the passed start";
  EXPECT_EQ(test::toastTexts().last(), tr("activityReleasedToast"));
  const auto notices = run(store.collection("pending_activity_notices").get());
  // Two existing groups still make one notice with a merged receiver list, not one notice for each
  // group.
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(notices.docs().first().data().value("receiver_uids"),
            Value::array({"ann", "bob", "cid"}))
      << "each member once, the host never, a deleted group skipped";
  const MapValue notice = notices.docs().first().data();
  EXPECT_EQ(notice.value("publisher_uid"), Value(host));
  EXPECT_EQ(notice.value("status"), Value("pending"));
  // An exact comparison with the time taken at the start of the test works only because the
  // fixture's clock stands still unless a test advances it.
  EXPECT_EQ(notice.value("deliver_after"), Value(now.addSecs(600).toTimestamp()))
      << "ten minutes on, so that unpublishing within them stops it";
  EXPECT_TRUE(notice.value("created_at").isTimestamp());

  // A refused release keeps the moved start.
  put("noaudience", [now](Activity& a) {
    a.startedAt = now.addSecs(-3 * 86400);
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1, 2, 3, 4, 5, 6, 7};
    a.address = "Pier 3";
  });
  auto refused = card("noaudience");
  EXPECT_EQ(messageOf(refused->publish()), tr("activityRequiresGroups"));
  EXPECT_TRUE(
      DateTime::fromTimestamp(doc("activities/noaudience").value("started_at").toTimestamp(), true)
          .isAfter(now));
  EXPECT_EQ(doc("activities/noaudience").value("state"), Value("incomplete"));
}

// The backend's jobs deliver the queued notice; followers of the linked venue are among its
// receivers unless they muted the venue or turned such notices off.
TEST_F(InvitationCardTest, PublishingTellsTheVenuesFollowersTenMinutesOnUnlessUnpublishedFirst) {
  // The host follows the venue too, so the follower list would include them if they were not
  // filtered out. The username is stored because the delivered message opens with it.
  run(store.doc("users/" + host)
          .set({{"uid", host},
                {"username", "Hana 🌿"},
                {"followed_commercial_presence_ids", Value::array({"v1"})}}));
  // All three follow v1 and differ only in the extra fields: nothing for the one who should be
  // told, a muted venue for the second, and the setting switched off for the third.
  const struct {
    const char* uid;
    MapValue extra;
  } followers[] = {
      {"fan", {}},
      {"muted", {{"refuse_commercial_presence_activity_ids", Value::array({"v1"})}}},
      {"quiet", {{"settings", MapValue{{"newActivitiesPostedByOthers", false}}}}},
  };
  for (const auto& f : followers) {
    MapValue member{{"uid", f.uid},
                    {"username", "سارة"},
                    {"followed_commercial_presence_ids", Value::array({"v1"})}};
    // Extras go in after the common fields, so a key in both would take the value of the row.
    for (const auto& [key, value] : f.extra) member.insert(key, value);
    run(store.doc(QStringLiteral("users/") + f.uid).set(member));
  }
  run(store.doc("groups/g1")
          .set({{"uid", host}, {"name", "Climbers"}, {"users", Value::array({"ann"})}}));
  // Shared by both activities, so that they differ only in whether they are unpublished before the
  // ten minutes are up.
  const auto publishable = [](Activity& a) {
    a.name = "野餐 picnic";
    a.address = "Pier 3";
    a.groups = {"g1"};
    a.presenceIds = {"v1"};
  };
  put("told", publishable);
  put("dropped", publishable);
  // The sender given to the runner just returns the message's id, so a push counts as delivered
  // without leaving the test.
  backend::JobRunner jobs(
      workspace.backendFile(),
      [](QString, platform::messaging::RemoteMessage m) -> QCoro::Task<QString> {
        co_return m.messageId;
      });
  run(jobs.runOnce());
  // Later checks expect no notifications at all, which a runner without the lease could also
  // produce. Asserting it here keeps those empty results meaningful.
  ASSERT_TRUE(jobs.holdsLease());
  // What the file holds, read as the jobs read it.
  backend::Database file(workspace.backendFile());
  // Gives the first queued notice of the activity, or an empty map when there is none; looking up
  // a field in that map then fails the comparison and does not crash.
  const auto queued = [&](const QString& id) {
    for (const auto& d : file.documentsOf("pending_activity_notices"))
      if (d.data.value("activity_id") == Value(id)) return d.data;
    return MapValue();
  };
  // Collects who was notified about one activity, checking the message text on each notification
  // along the way. The result is sorted, because the order of delivery does not matter.
  const auto toldBy = [&](const QString& id) {
    QStringList receivers;
    for (const auto& d : file.documentsOf("notifications")) {
      if (d.data.value("activity_id") != Value(id)) continue;
      EXPECT_EQ(d.data.value("message"), Value("Hana 🌿 published a new activity: 野餐 picnic"));
      receivers << d.data.value("receiver_uid").toString();
    }
    receivers.sort();
    return receivers;
  };

  run(card("told")->publish());
  EXPECT_EQ(queued("told").value("receiver_uids"), Value::array({"ann", "fan"}))
      << "the audience, then the venue's followers; never the host";
  auto dropped = card("dropped");
  run(dropped->publish());
  // The card must have seen its own release before it can be unpublished, and that arrives by way
  // of the followed document.
  ASSERT_TRUE(waitFor([&] { return dropped->released(); }));
  // Both notices are due 600 seconds after publishing. At 599 one is withdrawn and a run of the
  // jobs delivers nothing; one more second makes the other due.
  m_clock.advance(std::chrono::seconds(599));
  run(dropped->unpublish());
  run(jobs.runOnce());
  EXPECT_TRUE(toldBy("told").isEmpty()) << "not before ten minutes";
  m_clock.advance(std::chrono::seconds(1));
  run(jobs.runOnce());
  EXPECT_EQ(toldBy("told"), (QStringList{"ann", "fan"}));
  // The withdrawn notice stays in the collection with a new status; it is not removed, and the run
  // at 600 seconds passes it over.
  EXPECT_EQ(queued("dropped").value("status"), Value("cancelled"));
  EXPECT_TRUE(toldBy("dropped").isEmpty());
}

TEST_F(InvitationCardTest, TheSwitchShowsARefusalAndReportsAFailureOfTheBackend) {
  auto reporter = std::make_shared<platform::crash::CrashReporter>(workspace.profileDir());
  // Registered before any card acts, so that a failure reported from the card ends up in this
  // reporter's file, where the test can read it.
  PluginRegistry::instance()
      .registrar(QStringLiteral("crash"))
      .provide<platform::crash::CrashReporter>(reporter);
  // A file that cannot be opened, as before anything is reported, reads as an empty string.
  const auto reported = [&] {
    QFile file(reporter->reportFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  put("noaudience", [](Activity& a) { a.address = "Pier 3"; });
  // The card is a temporary, gone at the end of this statement, while the toast is awaited after
  // it. The request must not need the card to live on for its refusal to be shown.
  card("noaudience")->requestRelease(true);
  ASSERT_TRUE(waitFor([] { return test::toastTexts().contains(tr("activityRequiresGroups")); }));
  EXPECT_EQ(reported(), "") << "a refusal is the member's to read, not a fault";

  put("ready", [](Activity& a) {
    a.address = "Pier 3";
    a.groups = {"all"};
  });
  auto ready = card("ready");
  // Everything needed to publish is in place, so the failure comes from the backend. Such an error
  // shows the general text to the member and puts its details in the report.
  signedIn = QStringLiteral("someone-without-a-session");  // the backend refuses the write
  ready->requestRelease(true);
  ASSERT_TRUE(waitFor([] { return test::toastTexts().contains(tr("unknownError")); }));
  // Toast and report are awaited separately, so neither has to come before the other.
  EXPECT_TRUE(waitFor([&] { return reported().contains("InvitationCard release: "); }));
  EXPECT_FALSE(reported().contains(tr("activityRequiresGroups")));
  EXPECT_EQ(doc("activities/ready").value("state"), Value("incomplete"));
}

TEST_F(InvitationCardTest, ReceiversOfAllAreFriendsAndFollowersButNotWhomTheHostFollows) {
  run(store.doc("friends/f1")
          .set({{"created_at", Timestamp{1, 0}},
                {"users", Value::array({"ann", host})},
                {"friendship_kind", "friend"}}));
  // For a follow, the order of the pair carries the direction: the follower comes first. "fan"
  // before the host means fan follows the host and is told; the host before "star" below means the
  // host follows star, who is not.
  run(store.doc("friends/f2")
          .set({{"created_at", Timestamp{1, 0}},
                {"users", Value::array({"fan", host})},
                {"friendship_kind", "follow"}}));
  run(store.doc("friends/f3")
          .set({{"created_at", Timestamp{1, 0}},
                {"users", Value::array({host, "star"})},
                {"friendship_kind", "follow"}}));
  Activity a = put("a", [](Activity& a) { a.groups = {"all"}; });
  const QStringList receivers = run(InvitationCardLogic::releaseReceivers(a, host));
  // Compared as sets, since the order of the receivers is not part of the rule.
  EXPECT_EQ(QSet<QString>(receivers.begin(), receivers.end()), (QSet<QString>{"ann", "fan"}));
}

TEST_F(InvitationCardTest, UnpublishingAsksWhenOthersTakePartAndRemovesTheWebCopy) {
  put("alone", [](Activity& a) {
    a.address = "Pier 3";
    a.groups = {"all"};
    a.state = ActivityState::scheduled;
  });
  put("shared", [this](Activity& a) {
    a.address = "Pier 3";
    a.groups = {"all"};
    a.state = ActivityState::scheduled;
    a.participants = {host, "bob"};
  });
  for (const char* id : {"alone", "shared"})
    run(store.doc(QStringLiteral("activities_web/") + id).set({{"uid", host}}));

  // The task runs to its end without any answer being given, which it could not do if a dialog
  // were open.
  run(card("alone")->unpublish());  // no dialog: nobody else is involved
  EXPECT_EQ(doc("activities/alone").value("state"), Value("notScheduled"));
  EXPECT_TRUE(waitFor([&] { return !exists("activities_web/alone"); }));

  auto shared = card("shared");
  // The argument stands for the dialog's answer: false leaves the state and the web copy as they
  // were, true goes through.
  run(shared->unpublish(false));
  EXPECT_EQ(doc("activities/shared").value("state"), Value("scheduled"));
  EXPECT_TRUE(exists("activities_web/shared"));
  // Going through also takes the other participants off, so bob is gone and the host remains as
  // the sole participant.
  run(shared->unpublish(true));
  EXPECT_EQ(doc("activities/shared").value("state"), Value("notScheduled"));
  EXPECT_EQ(doc("activities/shared").value("participants"), Value::array({host}));
  EXPECT_EQ(test::toastTexts().last(), tr("activityCanceled"));
}

TEST_F(InvitationCardTest, TheWebCopyHoldsExactlyThePublicFields) {
  run(store.doc("users/" + host)
          .set(models::toFirestore(
              models::Person{.uid = host, .username = "Hana", .photos = {"https://p/h.jpg"}})));
  run(store.doc("users/bob").set({{"uid", "bob"}, {"photos", Value::array({"https://p/b.jpg"})}}));
  // Public and private fields are mixed on purpose: the address and position may reach the copy,
  // while the group id, the visibility flag, the participants and the origin may not.
  put("a", [this](Activity& a) {
    a.address = "Pier 3";
    a.geo = GeoPoint{60.1, 24.9};
    a.groups = {"g-secret"};
    a.allowStrangersToSee = true;
    a.participants = {host, "bob"};
    a.inheritedFrom = "older";
    a.state = ActivityState::scheduled;
  });
  auto logic = card("a");
  // The task is held and not run, because it first waits on the clock and then on its dialog, both
  // of which the test has to move along itself.
  auto sharing = logic->share();
  ASSERT_TRUE(waitFor([&] { return exists("activities_web/a"); }));
  // Advanced only once the copy exists: the read-back delay starts after the write, so moving the
  // clock sooner would be lost and the share would stay waiting.
  m_clock.advance(card::kWebCopyReadBackDelay);
  // The share ends when its QR card is closed.
  ASSERT_TRUE(waitFor(
      [] { return OverlayService::instance().topLayer(OverlayService::LayerKind::Dialog) >= 0; }));
  OverlayService::instance().dismissTop();
  const QString link = run(std::move(sharing));
  EXPECT_TRUE(link.contains("a")) << link.toStdString();
  const MapValue copy = doc("activities_web/a");
  const MapValue activity = doc("activities/a");
  QStringList expected;
  // Allowed keys that this activity does not have are left out of the expectation, since the copy
  // holds no placeholder for them. The host's keys are all expected.
  for (const QString& key : card::publicActivityKeys())
    if (activity.contains(key)) expected.append(key);
  expected += card::publicHostKeys();
  expected.sort();
  // Equality of the whole key list catches a field added to the copy by accident; the named checks
  // after it only make such a failure easier to read.
  EXPECT_EQ(keysOf(copy), expected);
  for (const char* secret : {"participants", "groups", "allow_strangers_to_see", "inherited_from"})
    EXPECT_FALSE(copy.contains(secret)) << secret;
  EXPECT_EQ(copy.value("geo"), activity.value("geo"));
  EXPECT_EQ(copy.value("avatars").toArray().size(), 2) << "photos, not ids";
  EXPECT_EQ(copy.value("username"), Value("Hana"));
}

// The share button of a published card: the copy, the readable name the backend makes, the link
// index, and the link on the clipboard. After unpublishing (which removes the copy) and publishing
// again, the copy gets its name back.
TEST_F(InvitationCardTest, SharingCopiesTheIndexedLinkWithTheActivitysReadableName) {
  put("a", [](Activity& a) {
    a.name = "Café 野餐 🧺";
    a.address = "Pier 3";
    a.groups = {"all"};
    a.state = ActivityState::scheduled;
  });
  auto logic = card("a");
  // The second round starts from a copy that was removed and has to be built again, which shows
  // that the readable name comes back and the link stays the same.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // A known text on the clipboard makes it possible to tell that nothing has been copied yet,
    // also in the second round, when the link of the first would still be there.
    QGuiApplication::clipboard()->setText("before");
    logic->requestShare();
    // The copy is read back a second after it is written; until then nothing is shared.
    ASSERT_TRUE(waitFor([&] { return exists("activities_web/a"); }));
    // One millisecond short of the delay. The pause after it lets the event loop run anything
    // already due, so an early copy would be noticed before the last millisecond is added.
    m_clock.advance(card::kWebCopyReadBackDelay - std::chrono::milliseconds(1));
    QTest::qWait(50);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
    m_clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() != "before"; }));
    const QString slug = doc("activities/a").value("share_slug").toString();
    EXPECT_FALSE(slug.isEmpty());
    EXPECT_EQ(doc("activities_web/a").value("share_slug"), Value(slug));
    const QString link = QGuiApplication::clipboard()->text();
    EXPECT_EQ(link, ShareLinkAttribution::activityShareHref("a", slug));
    EXPECT_EQ(test::toastTexts().last(), tr("copiedLink"));
    // The index document's id is derived from the link on the clipboard itself, so finding it
    // proves that the shared link and the indexed one are the same.
    const MapValue indexed =
        doc("growth_share_links/" + shareLinkDocumentId(canonicalShareUrl(QUrl(link))));
    EXPECT_EQ(indexed.value("source_type"), Value("activity"));
    EXPECT_EQ(indexed.value("source_id"), Value("a"));
    EXPECT_EQ(indexed.value("source_label"), Value("Café 野餐 🧺"));
    // Counts 1 in the first round and 2 in the second, which holds only if both rounds share the
    // same link and so update one document.
    EXPECT_EQ(indexed.value("generated_count"), Value(qint64(round + 1)));

    run(logic->unpublish());
    // Without this wait the next round could find the old copy still there and advance the clock
    // before the new one is written.
    ASSERT_TRUE(waitFor([&] { return !exists("activities_web/a"); }));
    run(logic->publish());
    ASSERT_TRUE(waitFor([&] { return logic->released(); }));
  }
}

// ---- Weekly repeat ----

TEST_F(InvitationCardTest, WeeklyRepeatPicksTodayAtNoonAndTheLastDayCannotGo) {
  // With no start there is no weekday or time of day to repeat from, so switching on has to choose
  // both: today in local time, at noon.
  put("a", [](Activity& a) { a.startedAt.reset(); });
  auto logic = card("a");
  run(logic->setWeeklyRepeat(true));
  ASSERT_TRUE(waitFor([&] { return logic->weeklyRepeat(); }));
  const QDate today = DateTime::now().toLocal().toQDateTime().date();
  const QDateTime start =
      DateTime::fromTimestamp(doc("activities/a").value("started_at").toTimestamp())
          .toLocal()
          .toQDateTime();
  EXPECT_EQ(start.date(), today);
  EXPECT_EQ(start.time(), QTime(12, 0));
  EXPECT_EQ(logic->localWeekdays(), (QList<qint64>{today.dayOfWeek()}));

  const int only = today.dayOfWeek();
  // A weekly activity needs at least one day, so taking off the only one does nothing. It is
  // checked right after the task ends, as no change is expected to arrive.
  run(logic->toggleWeekday(only));
  EXPECT_EQ(logic->localWeekdays(), (QList<qint64>{only})) << "the last day stays";
  // The following weekday, wrapping within 1 to 7: 3 gives 4, and 7 gives 7 % 7 + 1 = 1.
  const int other = only % 7 + 1;
  run(logic->toggleWeekday(other));
  ASSERT_TRUE(waitFor([&] { return logic->localWeekdays().size() == 2; }));
  const DateTime stored =
      DateTime::fromTimestamp(doc("activities/a").value("started_at").toTimestamp(), true);
  QList<qint64> local{only, other};
  // Needed for the wrap: on a Sunday the list starts as {7, 1}, while the days are kept ascending.
  std::sort(local.begin(), local.end());
  // Stored as the UTC rule of the start's time of day, shown again in local days.
  EXPECT_EQ(doc("activities/a").value("repeat_on_weekdays"),
            days(InvitationService::storedWeekdays(local, stored)));
  run(logic->setWeeklyRepeat(false));
  ASSERT_TRUE(waitFor([&] { return !logic->weeklyRepeat(); }));
  EXPECT_EQ(logic->localWeekdays(), local) << "switching off keeps the days";

  // Day 2 is not set, so outside the finished state this toggle would add it; an unchanged {1}
  // shows that the state blocks it.
  put("done", [](Activity& a) {
    a.weeklyRepeat = true;
    a.repeatOnWeekdays = {1};
    a.state = ActivityState::finished;
  });
  auto finished = card("done");
  run(finished->toggleWeekday(2));
  EXPECT_EQ(doc("activities/done").value("repeat_on_weekdays"), Value::array({1}))
      << "a finished activity's pills do nothing";
}

TEST_F(InvitationCardTest, ANewStartTimeKeepsTheHostsWeekdayOnBothSidesOfUtcMidnight) {
  struct Row {
    const char* zone;
    int from;  // local hours on Monday 5 January 2026
    int to;
    QList<qint64> storedBefore;
    QList<qint64> storedAfter;
  };
  // In these zone names the number is what is added to local time to reach UTC, so its sign is the
  // reverse of the usual one: -8 means eight hours ahead. Each zone is tried in both directions
  // across midnight.
  const QList<Row> rows = {
      // UTC+8: 09:00 is Monday 01:00 UTC, 07:00 is Sunday 23:00 UTC.
      {"CST-8", 9, 7, {1}, {7}},
      {"CST-8", 7, 9, {7}, {1}},
      // UTC-8: 15:00 is Monday 23:00 UTC, 17:00 is Tuesday 01:00 UTC.
      {"PST8", 15, 17, {1}, {2}},
      {"PST8", 17, 15, {2}, {1}},
  };
  int n = 0;
  for (const Row& row : rows) {
    // Set before the start is built and kept until the end of the row, because localAt, the editor
    // and the card all convert through the current zone.
    const models::test::ScopedTimeZone tz(row.zone);
    const QString id = QStringLiteral("w%1").arg(++n);
    const std::string what = std::string(row.zone) + " " + std::to_string(row.from) + ":00 to " +
                             std::to_string(row.to) + ":00";
    const DateTime start = models::test::localAt(2026, 1, 5, row.from).toUtc();
    const Activity a = put(id, [&](Activity& a) {
      a.startedAt = start;
      a.weeklyRepeat = true;
      a.repeatOnWeekdays = InvitationService::storedWeekdays({1}, start);
    });
    // Confirms the starting side of midnight. If the stored day were already wrong here, a correct
    // result after the edit would mean nothing.
    ASSERT_EQ(a.repeatOnWeekdays, row.storedBefore) << what;
    CardStartEditor editor(a);
    EXPECT_EQ(editor.hour(), row.from) << what;
    // Only the time is edited, yet the stored days have to be rewritten with it. In the first row
    // 09:00 to 07:00 moves the start from Monday to Sunday in UTC, so {1} has to become {7} for
    // the host to keep Monday.
    ASSERT_TRUE(run(editor.applyTime(row.to, 0))) << what;
    waitStored(id, "repeat_on_weekdays", days(row.storedAfter));

    auto logic = card(id);
    EXPECT_EQ(logic->localWeekdays(), QList<qint64>{1}) << what << ": the pill stays on Monday";
    EXPECT_EQ(logic->collapsedWeekdays(), QStringList{"Mon"}) << what;
    // Checks that the stored days and start agree with each other. In the first row they are day 7
    // at 23:00 UTC; counting from 1 January that is Sunday the 4th at 23:00, which is Monday the
    // 5th at 07:00 local.
    const auto next = Activity::nextOccurrenceAfter(DateTime::now(true), logic->record().startedAt,
                                                    true, logic->record().repeatOnWeekdays);
    ASSERT_TRUE(next) << what;
    const QDateTime local = next->toLocal().toQDateTime();
    EXPECT_EQ(local.date(), QDate(2026, 1, 5)) << what << ": the coming Monday";
    EXPECT_EQ(local.time(), QTime(row.to, 0)) << what;
  }
}

TEST_F(InvitationCardTest, TheHostsWeekdaysHoldInAucklandWhileTheStartMoves) {
  // Thirteen hours ahead of UTC in January: local noon is the UTC day before, 14:00 the same day.
  const models::test::ScopedTimeZone tz("Pacific/Auckland");
  const auto storedStart = [&] {
    return DateTime::fromTimestamp(doc("activities/a").value("started_at").toTimestamp(), true);
  };
  put("a", [](Activity& a) { a.startedAt.reset(); });
  auto logic = card("a");
  // Now is Thursday 1 January, 13:00 here: switching on picks today's noon, already past.
  run(logic->setWeeklyRepeat(true));
  // Local noon on Thursday 1 January is 23:00 UTC on Wednesday 31 December, so day 3 is stored
  // while the pill shows day 4.
  waitStored("a", "repeat_on_weekdays", days({3}));
  EXPECT_EQ(storedStart(), models::test::utcAt(2025, 12, 31, 23));
  ASSERT_TRUE(waitFor([&] { return logic->weeklyRepeat(); }));
  EXPECT_EQ(logic->localWeekdays(), QList<qint64>{4});

  // Monday noon is Sunday 23:00 UTC, so 7 joins the stored 3 while the host sees Monday and
  // Thursday.
  run(logic->toggleWeekday(1));
  waitStored("a", "repeat_on_weekdays", days({3, 7}));
  ASSERT_TRUE(waitFor([&] { return logic->localWeekdays() == QList<qint64>({1, 4}); }));
  EXPECT_EQ(logic->collapsedWeekdays(), QStringList({"Mon", "Thu"}));

  // One edit with what it must leave behind: the start and weekdays in UTC, and the local text of
  // the next occurrence, which is counted from now and may therefore come before the start.
  struct Step {
    const char* what;
    std::function<QCoro::Task<bool>(CardStartEditor&)> edit;
    DateTime start;
    QList<qint64> stored;
    const char* next;
  };
  // It is 13:00 on Thursday throughout. Noon and 10:00 have passed that day, so the next
  // occurrence is Monday; at 14:00 the Thursday one is still an hour away and comes first,
  // although the start itself is on Monday.
  const Step steps[] = {
      {"Monday 5 January, same time of day: still the UTC day before",
       [](CardStartEditor& e) { return e.applyDate(QDate(2026, 1, 5)); },
       models::test::utcAt(2026, 1, 4, 23),
       {3, 7},
       "Mon, Jan 5, 12:00 PM"},
      {"14:00 that Monday: past UTC midnight, the stored days move on",
       [](CardStartEditor& e) { return e.applyTime(14, 0); },
       models::test::utcAt(2026, 1, 5, 1),
       {1, 4},
       "Thu, Jan 1, 02:00 PM"},
      {"back to 10:00: before UTC midnight again",
       [](CardStartEditor& e) { return e.applyTime(10, 0); },
       models::test::utcAt(2026, 1, 4, 21),
       {3, 7},
       "Mon, Jan 5, 10:00 AM"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // A fresh editor takes the card's current record, so each step builds on the one before and
    // the order of the steps matters.
    CardStartEditor editor(logic->record());
    ASSERT_TRUE(run(step.edit(editor)));
    waitStored("a", "repeat_on_weekdays", days(step.stored));
    EXPECT_EQ(storedStart(), step.start);
    // The card has to show the new start before its texts are read and before the next editor
    // copies its record; otherwise the next step would edit an outdated one.
    ASSERT_TRUE(waitFor([&] {
      const auto& shown = logic->record().startedAt;
      return shown && shown->microsSinceEpoch() == step.start.microsSinceEpoch();
    }));
    EXPECT_EQ(logic->localWeekdays(), QList<qint64>({1, 4})) << "the pills stay Monday, Thursday";
    // Only the end of the text is compared, which leaves whatever the card puts before the date
    // out of this check.
    EXPECT_TRUE(logic->nextOccurrenceText().endsWith(QString::fromLatin1(step.next)))
        << logic->nextOccurrenceText().toStdString();
  }
}

}  // namespace
}  // namespace mrv
