#include <QQuickItem>
#include <QSignalSpy>

#include "app/components/venue_map/map_picker_logic.h"
#include "app/i18n/translator.h"
#include "app/look_and_feel_fixture.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/fake_guard_session.h"
#include "app/pages/root/children/explore/explore_feed_model.h"
#include "app/pages/root/children/explore/explore_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/fake_device_position.h"
#include "app/services/invitation_service.h"
#include "app/services/location_service.h"
#include "app/services/overlay/overlay_service.h"
#include "app/stored_pictures.h"
#include "engine/plugin_registry.h"
#include "explore_population.h"
#include "support/animation_clock.h"
#include "support/log_capture.h"
#include "support/qml_harness.h"
#include "support/scene_graph_run.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"
#include "support/test_images.h"

namespace mrv::test {
namespace {

// The Explore tab of one member of the population, as the member's own connection reads it, on
// a window with the overlay host; the router records what the tab opens.
class ExplorePageTest : public LookAndFeelTest, protected TaskHelpers {
 protected:
  void SetUp() override {
    LookAndFeelTest::SetUp();
    population.seedStandard();
    ServiceRegistry::instance().put(std::make_shared<MarovineRouter>(session));
  }
  void TearDown() override {
    if (auto* logic = ServiceRegistry::instance().tryFind<ExploreLogic>()) run(logic->settled());
    harness.reset();
    models::resetGlobalReferences();
    PluginRegistry::instance().clear();
    LookAndFeelTest::TearDown();
  }

  // Opens the tab as `name`: its controller made as the page makes it, with the member given.
  void showAs(const QString& name, qsizetype pageSize = ExploreLogic::kPageSize) {
    if (auto* logic = ServiceRegistry::instance().tryFind<ExploreLogic>()) run(logic->settled());
    harness.reset();
    ServiceRegistry::instance().remove<ExploreLogic>(QString(), true);
    const auto connection = population.as(name);
    PluginRegistry::instance().clear();
    PluginRegistry::instance().registrar("document_store").provide(connection.store);
    models::resetGlobalReferences();
    ServiceRegistry::instance().put(std::make_shared<ExploreLogic>(ExploreLogic::Dependencies{
        .member = [uid = population.uid(name),
                   name] { return std::optional(models::Person{.uid = uid, .username = name}); },
        .store = connection.store,
        .functions = connection.functions,
        .preferences = prefs,
        .location = &location,
        .pageSize = pageSize}));
    harness = std::make_unique<QmlHarness>(QSize(430, 880));
    ASSERT_TRUE(harness->loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    ExplorePage { anchors.fill: parent }
    OverlayHost { anchors.fill: parent; animated: false }
}
)")) << harness->errors().toStdString();
    run(logic().settled());
    harness->waitForFrame();
  }
  ExploreLogic& logic() { return ServiceRegistry::instance().find<ExploreLogic>(); }
  QQuickItem* find(const QString& name) { return harness->find(name); }
  bool visible(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  void grabBoth(const QString& name) {
    for (const bool dark : {false, true}) {
      theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
      QTest::qWait(300);  // the colour transitions of the shared elements
      harness->waitForFrame();
      EXPECT_TRUE(harness->grabTo(
          outputDir() + QStringLiteral("/explore/%1_%2.png").arg(name, dark ? "dark" : "light")));
    }
    theme().applyMode(Theme::Mode::Light);
  }
  // The page the pager opens on: the first host of the feed.
  QQuickItem* firstCardOnScreen() {
    const QAbstractItemModel* feed = logic().feed();
    return find("exploreCard_" + feed->index(0, 0).data(ExploreFeedModel::HostUidRole).toString());
  }
  // Pages the feed to the card of the host `key` and gives it, or null when the feed has none.
  QQuickItem* pageToCardOf(const QString& key) {
    QQuickItem* pager = find("explorePager");
    if (!pager) return nullptr;
    for (int i = 0; i < pager->property("count").toInt(); ++i) {
      pager->setProperty("currentIndex", i);
      QMetaObject::invokeMethod(pager, "positionViewAtIndex", Q_ARG(int, i), Q_ARG(int, 0));
      harness->waitForFrame();
      QQuickItem* card = find("exploreCard_" + population.uid(key));
      // Neighbouring cards are made too: the one shown is at the top of the pager.
      if (card && std::abs(card->mapToItem(pager, QPointF(0, 0)).y()) <= 1) return card;
    }
    return nullptr;
  }
  MarovineRouter& router() { return ServiceRegistry::instance().find<MarovineRouter>(); }
  // The host's invitations are side by side, and a panel is made only near the screen: swipes
  // the card of `host` through them to the one named and gives it.
  QQuickItem* swipeToPanel(const QString& host, const QString& id) {
    QQuickItem* card = find("exploreCard_" + population.uid(host));
    QQuickItem* panels = card ? findItem(card, "exploreCardPanels") : nullptr;
    if (!panels) return nullptr;
    for (int i = 0; i < panels->property("count").toInt(); ++i) {
      panels->setProperty("currentIndex", i);
      const auto inView = [&] {
        QQuickItem* panel = find("explorePanel_" + id);
        if (!panel) return false;
        // Settled in the middle: its whole width on screen.
        const QPointF at = panel->mapToScene(QPointF(panel->width() / 2, panel->height() / 2));
        return std::abs(at.x() - harness->window().width() / 2.0) < 1;
      };
      if (QTest::qWaitFor(inView, 2000)) return find("explorePanel_" + id);
    }
    return nullptr;
  }
  // What a card offers for one of its invitations ("join", "requested", "joined").
  QString actionOf(const QString& host, const QString& id) {
    QQuickItem* card = find("exploreCard_" + population.uid(host));
    for (const QVariant& invitation : card->property("invitations").toList()) {
      if (invitation.toMap().value("id") == id)
        return invitation.toMap().value("action").toString();
    }
    return {};
  }
  // A finger pulls `item` down by `distance` and lets go (the pull goes half as far past the
  // top).
  void pullDown(QQuickItem* item, int distance = 280) {
    const QPoint from = item->mapToScene(QPointF(item->width() / 2, 40)).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step) {
      QTest::mouseMove(&harness->window(), from + QPoint(0, distance * step / 8), 16);
    }
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, from + QPoint(0, distance), 16);
  }

  TempWorkspace workspace;
  ExplorePopulation population{workspace.backendFile()};
  std::shared_ptr<FakeGuardSession> session = std::make_shared<FakeGuardSession>();
  std::shared_ptr<MemoryPreferences> prefs = std::make_shared<MemoryPreferences>();
  std::shared_ptr<FakeDevicePosition> device = std::make_shared<FakeDevicePosition>();
  LocationService location{device};
  std::unique_ptr<QmlHarness> harness;
};

// The feed reads a page of each audience; the pager reaching its last card reads the next.
TEST_F(ExplorePageTest, ThePagerReachingItsLastCardReadsTheNextPage) {
  showAs("me", 1);
  const auto invitationsOf = [&](const char* host) {
    qsizetype count = 0;
    for (const HostGroup& group : logic().activityGroups())
      if (group.first().uid == population.uid(host)) count = group.size();
    return count;
  };
  QQuickItem* pager = find("explorePager");
  ASSERT_NE(pager, nullptr);
  ASSERT_EQ(logic().feed()->rowCount(), 3) << "f1, g and s, one invitation each";
  EXPECT_EQ(invitationsOf("f1"), 1);
  QMetaObject::invokeMethod(pager, "positionViewAtEnd");
  EXPECT_TRUE(QTest::qWaitFor([&] { return invitationsOf("f1") == 2; }, 5000))
      << "f1's next invitation comes with the next page";
}

TEST_F(ExplorePageTest, AStrangerFindsAPublicInvitationAndOpensItsHostButNotAFriendsOnlyOne) {
  // s hosts a public invitation (s_open) and one for its friends (s_closed); g is s's friend.
  population.friends("s", "g");
  population.commit();

  const auto onCard = [&] {
    QStringList ids;
    const QVariantList invitations =
        find("exploreCard_" + population.uid("s"))->property("invitations").toList();
    for (const QVariant& invitation : invitations)
      ids.append(invitation.toMap().value("id").toString());
    return ids;
  };
  const auto swipeTo = [&](const QString& id) { return swipeToPanel("s", id); };

  session->signInComplete(population.uid("u"));  // the profile is for signed-in members
  showAs("u");
  ASSERT_TRUE(visible("exploreCard_" + population.uid("s")));
  EXPECT_FALSE(onCard().contains("s_closed")) << "friends only: not for a stranger";
  ASSERT_NE(swipeTo("s_open"), nullptr);
  harness->waitForFrame();
  // A tap on the panel opens the host's profile at that invitation.
  harness->click(find("explorePanel_s_open"));
  ASSERT_EQ(router().topRouteName(), QString::fromLatin1(UserInfoRoute::kName));
  const auto* args = router().routeAt(router().depth() - 1).argsAs<UserInfoRouteArgs>();
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->uid, population.uid("s"));
  EXPECT_EQ(args->invitationId, "s_open");

  showAs("g");
  ASSERT_TRUE(visible("exploreCard_" + population.uid("s")));
  ASSERT_TRUE(onCard().contains("s_closed")) << "visible to the host's friend";
  EXPECT_NE(swipeTo("s_closed"), nullptr);
}

// The filter sheet covers the cards: its taps are its own, and none opens the host of the card
// under it.
TEST_F(ExplorePageTest, ATapOnTheFilterSheetDoesNotReachTheCardUnderIt) {
  session->signInComplete(population.uid("me"));  // a host's profile opens for members
  showAs("me");
  ASSERT_TRUE(visible("explorePager"));
  const QString before = router().topRouteName();
  harness->click(find("exploreFilterButton"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("exploreFilterSheet"); }, 5000));
  for (const char* cell : {"today", "thisWeekend", "allUpcoming"}) {
    harness->click(find(QStringLiteral("filterTableCell_") + QLatin1String(cell)));
    run(logic().settled());
  }
  EXPECT_EQ(router().topRouteName(), before);
  EXPECT_EQ(logic().filters().timeLimit, TimeFilter::allUpcoming);
}

TEST_F(ExplorePageTest, TheScreenEmptyFullFilteredAndItsSheets) {
  run(population.store()
          .doc("commercial_presences/harbour")
          .set({{"display_name", "Harbour Café"},
                {"address", "Pier 4, Boston, USA"},
                {"published", true},
                {"geo", GeoPoint{42.35, -71.04}}}));
  run(population.store()
          .collection("virtual_location_history")
          .add({{"uid", population.uid("me")},
                {"address", "Paris"},
                {"country_code", "FR"},
                {"location", GeoPoint{48.85, 2.35}},
                {"created_at", Timestamp{1'700'000'000, 0}}}));
  showAs("me");
  ASSERT_TRUE(visible("explorePager"));
  EXPECT_FALSE(visible("exploreFilterBadge"));
  EXPECT_EQ(find("explorePager")->property("count").toInt(), 3);
  grabBoth("full");
  QQuickItem* firstCard = firstCardOnScreen();
  ASSERT_NE(firstCard, nullptr);
  findItem(firstCard, "exploreCardSlide")->setProperty("x", firstCard->property("hideActionWidth"));
  grabBoth("card_hide_action");
  findItem(firstCard, "exploreCardSlide")->setProperty("x", 0);

  // The audience control: strangers only.
  harness->click(find("exploreAudience_0"));
  harness->click(find("exploreAudience_1"));
  run(logic().settled());
  harness->waitForFrame();
  EXPECT_EQ(find("explorePager")->property("count").toInt(), 1);
  EXPECT_TRUE(visible("exploreFilterBadge"));
  grabBoth("filtered");

  harness->click(find("exploreFilterButton"));
  harness->waitForFrame();
  ASSERT_TRUE(visible("exploreFilterSheet"));
  grabBoth("filter_sheet");
  harness->click(find("filterAudience_0"));
  harness->click(find("filterDone"));
  run(logic().settled());
  EXPECT_EQ(logic().selectedAudiences(), (QVariantList{2, 0}));
  // Until the sheet has gone it would take the next tap.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("exploreFilterSheet"); }, 5000));

  harness->click(find("exploreFlag"));
  run(logic().settled());
  // The sheet slides in over a few frames; a slow build draws them late.
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("virtualLocationHistorySheet"); }, 5000));
  grabBoth("history_sheet");
  std::optional<LogCapture> console(std::in_place);
  harness->click(find("historyNewLocation"));
  // The picker opens a moment after the history sheet has gone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("virtualLocationHistorySheet"); }, 5000));
  m_clock.advance(std::chrono::milliseconds(300));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("venueAwareLocationSheet"); }, 5000));
  // The map's trail: the opening, the position asked, then the sheet's builder.
  const QString trail = console->text();
  console.reset();
  const qsizetype opened = trail.indexOf("[phase_open_start] explore_virtual_location");
  const qsizetype located = trail.indexOf("[phase_after_maybe_location] explore_virtual_location");
  const qsizetype built = trail.indexOf("[builder_entered] explore_virtual_location");
  EXPECT_TRUE(opened >= 0 && opened < located && located < built) << trail.toStdString();
  run(logic().settled());
  EXPECT_EQ(logic().placeResults().size(), 2) << "the recent place and the venue";
  // The map picker without a maps key: it says so plainly, and no web engine is made.
  auto* picker = qobject_cast<MapPickerLogic*>(
      find("venueAwareLocationSheet")->property("picker").value<QObject*>());
  ASSERT_NE(picker, nullptr);
  picker->setMapsKey(std::nullopt);
  harness->waitForFrame();
  EXPECT_TRUE(visible("mapPickerUnavailable"));
  EXPECT_FALSE(find("mapPickerEmbedLoader")->property("active").toBool());
  // Nothing picked on the map yet: Save is dimmed and leaves the sheet open.
  EXPECT_DOUBLE_EQ(find("mapPickerSave")->opacity(), 0.5);
  harness->click(find("mapPickerAddressCard"));
  harness->waitForFrame();
  EXPECT_TRUE(visible("venueAwareLocationSheet"));
  EXPECT_FALSE(logic().virtualLocationEnabled());
  // No place service in tests: the picker offers what it has and says so.
  logic().search("pier");
  run(logic().settled());
  harness->waitForFrame();
  EXPECT_TRUE(visible("placesUnavailableNote"));
  ASSERT_EQ(logic().placeResults().size(), 1);
  grabBoth("location_sheet");
  harness->click(find("placeResult_0"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic().virtualLocationEnabled(); }, 5000));
  EXPECT_EQ(logic().countryCode(), "US");
  EXPECT_EQ(logic().address(), "Pier 4, Boston, USA");
  // The flag of the place's country: the shipped picture.
  harness->waitForFrame();
  EXPECT_EQ(find("exploreFlagBadge")->property("key").toString(), "us");
  EXPECT_TRUE(visible("exploreFlagBadgeImage"));
  EXPECT_FALSE(visible("exploreFlagBadgeEmoji"));
  EXPECT_FALSE(visible("exploreFlagBadgeGlobe"));
  EXPECT_EQ(find("exploreFlagBadge")->property("backdrop").value<QColor>(),
            theme().property("tertiaryContainer").value<QColor>())
      << "a chosen place sits on the tertiary circle";
  grabBoth("virtual_flag");

  // A point picked on the map and saved becomes the virtual location.
  logic().openLocationPicker();
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("venueAwareLocationSheet"); }, 5000));
  picker = qobject_cast<MapPickerLogic*>(
      find("venueAwareLocationSheet")->property("picker").value<QObject*>());
  ASSERT_NE(picker, nullptr);
  picker->tapMap(59.437, 24.745);
  harness->waitForFrame();
  EXPECT_DOUBLE_EQ(find("mapPickerSave")->opacity(), 1.0);
  harness->click(find("mapPickerAddressCard"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic().address() == "59.43700, 24.74500"; }, 5000));
  EXPECT_FALSE(visible("venueAwareLocationSheet"));
  EXPECT_EQ(logic().position()->latitude, 59.437);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return toastTexts().contains(mrv::tr("currentLocation") + " • 59.43700, 24.74500"); },
      5000))
      << toastTexts().join(" | ").toStdString();
}

// A page dragged aside uncovers the hide action; only a confirmed hide takes the host's page
// away. (The hidden-activity entries are the member service's to write, which these page tests
// do not run.)
// Hosts named in emoji, CJK, Arabic and with a combining mark publish for strangers, and another
// member opens Explore. On a desktop the raised host name once overflowed Qt's glyph buffer on the
// emoji and crashed the viewer's Explore, and every later start of the profile.
TEST_F(ExplorePageTest, HostNamesInAnyScriptShowOnEveryCard) {
  const QList<std::pair<QString, QString>> hosts = {
      {"alice", "Alice 🌿"}, {"taro", "山田太郎"}, {"layla", "ليلى"}, {"zoe", "Zoe\u0308"}};
  for (const auto& [key, name] : hosts) {
    const QString hostUid = population.enrol(key);
    run(population.store()
            .doc("users/" + hostUid)
            .set({{"uid", hostUid}, {"username", name}, {"is_verified", true}}));
    population.invitation(key + "_open", key, [&](MapValue& d) {
      d.insert("allow_strangers_to_see", true);
      d.insert("name", name + " 🎉");
    });
  }
  population.commit();
  // Every card in turn, each drawn.
  const auto visitEveryCard =
      [&](const std::function<void(const QString&, const QString&, QQuickItem*)>& seen) {
        for (const auto& [key, name] : hosts) {
          QQuickItem* card = pageToCardOf(key);
          ASSERT_NE(card, nullptr) << name.toStdString();
          ASSERT_TRUE(harness->waitForFrame());
          seen(key, name, card);
        }
      };
  EXPECT_DRAWS_IN_SCENE_GRAPH({
    showAs("me");
    visitEveryCard([](const QString&, const QString&, QQuickItem*) {});
  });

  showAs("me");
  visitEveryCard([&](const QString& key, const QString& name, QQuickItem* card) {
    QQuickItem* hostName = findItem(card, "exploreHostName");
    ASSERT_NE(hostName, nullptr);
    EXPECT_EQ(hostName->property("text").toString(), name);
    EXPECT_EQ(hostName->property("style").toInt(), 0) << "no Qt text style: plain text";
    EXPECT_GT(hostName->property("contentWidth").toReal(), 0);
    grabBoth("host_" + key);
  });
}

// Under the host's name: the gender chip with the age, the zodiac sign of the birthday and the
// MBTI type, each only when the host's record gives one.
TEST_F(ExplorePageTest, TheHostRowShowsGenderAgeZodiacAndMbtiChips) {
  struct Host {
    const char* key;
    const char* gender;
    std::optional<Timestamp> birthday;
    const char* mbti;
    const char* age;     // the gender chip's label
    const char* zodiac;  // translation key of the sign, "" for no chip
    const char* type;    // the MBTI chip's label, "" for no chip
  };
  const Host hosts[] = {
      // 1990-08-01 at noon: a Leo of 35 on the first day of 2026.
      {"leo", "female", Timestamp{649'512'000, 0}, " infp ", "35", "constellations_leo", "INFP"},
      // 1995-03-25 at noon: an Aries; no MBTI given.
      {"ram", "male", Timestamp{796'132'800, 0}, "", "30", "constellations_aries", ""},
      {"anon", "secret", std::nullopt, "XYZW", "99", "", ""},
  };
  for (const Host& h : hosts) {
    const QString hostUid = population.enrol(h.key);
    MapValue doc{{"uid", hostUid},
                 {"username", h.key},
                 {"gender", h.gender},
                 {"mbti", h.mbti},
                 {"is_verified", true}};
    if (h.birthday) doc.insert("birthday", *h.birthday);
    run(population.store().doc("users/" + hostUid).set(doc));
    population.invitation(QString::fromLatin1(h.key) + "_open", h.key,
                          [](MapValue& d) { d.insert("allow_strangers_to_see", true); });
  }
  population.commit();
  showAs("me");
  const auto chipLabel = [](QQuickItem* chip) {
    QQuickItem* label = chip ? findItem(chip, "iconChipLabel") : nullptr;
    return label && chip->isVisible() && chip->width() > 0 ? label->property("text").toString()
                                                           : QString();
  };
  for (const Host& h : hosts) {
    QQuickItem* card = pageToCardOf(h.key);
    ASSERT_NE(card, nullptr) << h.key;
    EXPECT_TRUE(findItem(card, "exploreHostChips")->isVisible()) << h.key;
    EXPECT_EQ(chipLabel(findItem(card, "exploreHostGender")), QString::fromLatin1(h.age)) << h.key;
    EXPECT_EQ(chipLabel(findItem(card, "exploreHostZodiac")),
              *h.zodiac ? tr(QString::fromLatin1(h.zodiac)) : QString())
        << h.key;
    EXPECT_EQ(chipLabel(findItem(card, "exploreHostMbti")), QString::fromLatin1(h.type)) << h.key;
    if (QString::fromLatin1(h.key) == QLatin1String("leo")) grabBoth("host_chips");
  }
}

TEST_F(ExplorePageTest, AHostIsHiddenOnlyOnceConfirmed) {
  showAs("me");
  QQuickItem* card = firstCardOnScreen();
  ASSERT_NE(card, nullptr);
  const QString host = card->property("hostUid").toString();
  const auto hidden = [&] {
    const auto entries = run(population.store()
                                 .collection("blacklists")
                                 .whereEqualTo(FieldPath("uid"), population.uid("me"))
                                 .get());
    QStringList ids;
    for (const auto& doc : entries.docs()) ids.append(doc.data().value("tid").toString());
    ids.sort();
    return ids;
  };
  const QStringList before = hidden();
  const auto hideThroughTheDialog = [&](const QString& answer) {
    QQuickItem* slide = findItem(card, "exploreCardSlide");
    const qreal open = card->property("hideActionWidth").toReal();
    slide->setProperty("x", open);
    // The page slides aside (a short animation of the view).
    ASSERT_TRUE(QTest::qWaitFor([&] { return slide->x() == open; }, 2000));
    harness->waitForFrame();
    harness->click(findItem(card, "exploreHideHost"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return find("alertAction_" + answer); }, 5000));
    harness->click(find("alertAction_" + answer));
    run(logic().settled());
    harness->waitForFrame();
  };

  hideThroughTheDialog("cancel");
  EXPECT_EQ(hidden(), before);
  EXPECT_TRUE(visible("exploreCard_" + host));

  hideThroughTheDialog("confirm");
  EXPECT_EQ(find("exploreCard_" + host), nullptr);
  EXPECT_EQ(find("explorePager")->property("count").toInt(), 2);
  // The loaded audiences let go of the host's invitations a moment later.
  const auto loadedOfHost = [&] {
    const ExploreSources& loaded = logic().sources();
    int count = 0;
    for (const auto* list : {&loaded.friends, &loaded.friendsOfFriends, &loaded.strangers})
      for (const Activity& a : *list) count += a.uid == host;
    return count;
  };
  EXPECT_GT(loadedOfHost(), 0);
  m_clock.advance(ExploreLogic::kHideRemoval);
  EXPECT_EQ(loadedOfHost(), 0);
  EXPECT_EQ(find("explorePager")->property("count").toInt(), 2);
}

// One page's hide action is open at a time: opening another, or a tap on the open page, closes
// it.
TEST_F(ExplorePageTest, OnlyOneHideActionIsOpenAtATime) {
  showAs("me");
  QQuickItem* first = firstCardOnScreen();
  ASSERT_NE(first, nullptr);
  QQuickItem* firstSlide = findItem(first, "exploreCardSlide");
  const qreal open = first->property("hideActionWidth").toReal();
  const auto openSlide = [&](QQuickItem* card) {
    QMetaObject::invokeMethod(card, "openHideAction");
    harness->waitForFrame();
  };
  openSlide(first);
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstSlide->x() == open; }, 2000));
  // A tap on the open page closes its action and opens nothing.
  const int depth = router().depth();
  harness->click(firstSlide);
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstSlide->x() == 0; }, 2000));
  EXPECT_EQ(router().depth(), depth);

  openSlide(first);
  QQuickItem* group = find("exploreSlideGroup");
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->property("openUid").toString(), first->property("hostUid").toString());
  // Another page opens its action: this one closes.
  group->setProperty("openUid", QStringLiteral("another host"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return firstSlide->x() == 0; }, 2000));
}

TEST_F(ExplorePageTest, AMemberWithNothingToSeeGetsTheEmptyState) {
  population.enrol("x");
  showAs("x");
  harness->click(find("exploreAudience_2"));  // strangers off: friends only, and x has none
  run(logic().settled());
  harness->waitForFrame();
  EXPECT_TRUE(visible("exploreEmpty"));
  grabBoth("empty");
  // Pulled down, the empty state loads again.
  QSignalSpy loads(&logic(), &ExploreLogic::loadingChanged);
  pullDown(find("exploreEmptyRefresh"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0; }, 2000));
  run(logic().settled());
}

// Without a position the distance line says so in words; the prompt of a refused permission is
// pulled down to ask again.
TEST_F(ExplorePageTest, WithoutAPositionTheDistanceIsUnknownAndThePromptAsksAgainWhenPulled) {
  device->enabled = false;
  showAs("u");
  QQuickItem* card = pageToCardOf("s");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(findItem(card, "exploreDistance")->property("text").toString(),
            mrv::tr("distanceUnknown"));
  grabBoth("no_position");

  device->enabled = true;
  device->permission = device->answer = platform::location::LocationPermission::Denied;
  logic().retryPosition();
  run(logic().settled());
  harness->waitForFrame();
  ASSERT_TRUE(visible("explorePermissionPrompt"));
  grabBoth("permission_prompt");
  // Its button opens the system's location settings, then loads.
  QSignalSpy loads(&logic(), &ExploreLogic::loadingChanged);
  harness->click(find("exploreRetryPosition"));
  EXPECT_EQ(device->settingsOpened, 1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return loads.count() > 0; }, 2000));
  run(logic().settled());
  device->permission = device->answer = platform::location::LocationPermission::WhileInUse;
  pullDown(find("explorePermissionRefresh"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic().locationGranted(); }, 2000));
  run(logic().settled());
  harness->waitForFrame();
  EXPECT_FALSE(visible("explorePermissionPrompt"));
  EXPECT_TRUE(visible("explorePager"));
}

// A panel: its venues lead its icons and a joined invitation says so. The action asks to join:
// a refused request leaves the sheet open under its notice and the invitation askable; one that
// goes closes the sheet and shows as asked.
TEST_F(ExplorePageTest, APanelShowsItsVenuesAndTheJoinSheetClosesOnlyOnceTheRequestWent) {
  run(population.store()
          .doc("commercial_presences/harbour")
          .set({{"display_name", "Harbour Café"}, {"published", true}}));
  population.invitation("s_joined", "s", [&](MapValue& d) {
    d.insert("allow_strangers_to_see", true);
    d.insert("participants", Value::array({population.uid("s"), population.uid("u")}));
    d.insert("presence_ids", Value::array({"harbour"}));
  });
  population.commit();
  const QString me = population.uid("u");
  ServiceRegistry::instance().put(std::make_shared<InvitationService>(
      InvitationService::Dependencies{.signedInUid = [me] { return std::optional(me); }}));
  showAs("u");
  ASSERT_NE(pageToCardOf("s"), nullptr);

  ASSERT_NE(swipeToPanel("s", "s_joined"), nullptr);
  harness->waitForFrame();
  EXPECT_TRUE(visible("exploreJoined_s_joined"));
  EXPECT_EQ(find("exploreJoined_s_joined")->property("text").toString(), "已加入");
  EXPECT_NE(find("exploreVenue_harbour"), nullptr) << "the venue's logo leads the icons";
  grabBoth("panel_joined");

  ASSERT_NE(swipeToPanel("s", "s_open"), nullptr);
  harness->waitForFrame();
  const int depth = router().depth();
  harness->click(find("exploreJoin_s_open"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("exploreJoinSheet"); }, 5000));
  EXPECT_EQ(router().depth(), depth) << "the action is not a tap on the card";
  grabBoth("join_sheet");

  // Meanwhile the member's other device asked already: this one is refused.
  run(population.store()
          .doc("notifications/other_device")
          .set({{"type", "joinRequest"},
                {"sender_uid", me},
                {"receiver_uid", population.uid("s")},
                {"activity_id", "s_open"},
                {"reacted_at", nullptr}}));
  harness->click(find("joinSend"));
  const QString refused = "Exception: " + mrv::tr("joinRequestAlreadySent");
  ASSERT_TRUE(QTest::qWaitFor([&] { return toastTexts().contains(refused); }, 5000))
      << toastTexts().join(" | ").toStdString();
  run(logic().settled());
  harness->waitForFrame();
  EXPECT_TRUE(visible("exploreJoinSheet")) << "the sheet stays open";
  EXPECT_EQ(actionOf("s", "s_open"), "join") << "a refused request is no request";

  // The host answered the other request; sent with an empty field, the greeting goes.
  run(population.store()
          .doc("notifications/other_device")
          .update({{"reacted_at", Timestamp{1'800'000'000, 0}}}));
  harness->click(find("joinSend"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !visible("exploreJoinSheet"); }, 5000));
  run(logic().settled());
  EXPECT_TRUE(toastTexts().contains(mrv::tr("joinRequestHasSent")));
  EXPECT_EQ(actionOf("s", "s_open"), "requested");
  const auto sent = run(population.store()
                            .collection("notifications")
                            .whereEqualTo(FieldPath("sender_uid"), me)
                            .whereIsNull(FieldPath("reacted_at"))
                            .get());
  ASSERT_EQ(sent.docs().size(), 1);
  EXPECT_EQ(sent.docs().first().data().value("message").toString(), mrv::tr("canIJoin"));
}

// A card is built from its host's live record: a new name shows on the card and in an open join
// sheet, and a host whose record is deleted is said to be gone.
TEST_F(ExplorePageTest, TheCardAndItsJoinSheetFollowTheHostsLiveRecord) {
  showAs("me");
  QQuickItem* card = pageToCardOf("s");
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->property("hostState").toString(), "ready");
  const auto rename = [&](const QString& name) {
    run(population.store().doc("users/" + population.uid("s")).update({{"username", name}}));
  };
  rename("Søren 🌊");
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return card->property("hostName").toString() == "Søren 🌊"; }, 5000));

  logic().openJoinSheet("s_open");
  ASSERT_TRUE(QTest::qWaitFor([&] { return visible("joinGreeting"); }, 5000));
  EXPECT_EQ(find("joinGreeting")->property("text").toString(),
            mrv::tr("saySomethingToTemplate", {"Søren 🌊"}));
  rename("سورين");
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return find("joinGreeting")->property("text").toString() ==
               mrv::tr("saySomethingToTemplate", {"سورين"});
      },
      5000));
  OverlayService::instance().clear();

  // A friend's invitations stay readable when the friend's record is gone.
  QQuickItem* friendCard = pageToCardOf("f1");
  ASSERT_NE(friendCard, nullptr);
  run(population.store().doc("users/" + population.uid("f1")).remove());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return findItem(friendCard, "exploreCardHostMissing")->isVisible(); }, 5000));
  EXPECT_EQ(findItem(friendCard, "exploreCardHostMissing")->property("text").toString(),
            mrv::tr("userNotExists"));
  grabBoth("host_missing");
}

// A host's card alone, with a background photo and two invitations, on virtual animation time.
class ExploreCardCrossFadeTest : public LookAndFeelTest {
 protected:
  // The background layers on the card: page index -> opacity (a page twice shows as two keys).
  QMultiMap<int, qreal> layers() {
    QMultiMap<int, qreal> found;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (QQuickItem* item : harness->find("exploreCardSlide")->childItems()) {
      if (item->objectName().startsWith("exploreCardBackground_"))
        found.insert(item->property("page").toInt(), item->opacity());
    }
    return found;
  }
  void swipeTo(int page) {
    QMetaObject::invokeMethod(harness->find("exploreCardPanels"), "positionViewAtIndex",
                              Q_ARG(int, page), Q_ARG(int, 0));
  }

  void TearDown() override {
    harness.reset();
    LookAndFeelTest::TearDown();
  }

  TempWorkspace workspace;
  StoredPictures pictures{workspace.backendFile()};
  AnimationClock clock;
  std::unique_ptr<QmlHarness> harness;
};

TEST_F(ExploreCardCrossFadeTest, ASwipeCrossFadesTheBackgroundOverTwoSeconds) {
  harness = std::make_unique<QmlHarness>(QSize(430, 880));
  pictures.use(harness->engine());
  // Backgrounds load only from the app's storage, as uploads leave them.
  const QString photo = pictures.url("photo.png", filled(QSize(480, 900), QColor(70, 130, 90)));
  const QString invitation = R"({id: "%1", weekday: "MON", date: "Mar 2", time: "7:00 PM",
      name: "%2", icons: [], distance: "1.2", duration: "2h", places: "1/4", action: ""})";
  ASSERT_TRUE(harness->loadData(
      QStringLiteral(R"(
import QtQuick
import Marovine
Rectangle {
    color: Theme.pageBackground
    ExploreInvitationCard {
        anchors.fill: parent
        index: 0; hostUid: "h"; hostName: "Ann Lee"; hostPhoto: "%1"; backgroundPhotos: []
        hostVerified: true; hostGender: ""; hostAge: 0
        hostConstellation: ""; hostMbti: ""; mutualPhotos: []; mutualCount: 0
        hostState: "ready"; hostError: null
        invitations: [%2, %3]
    }
}
)")
          .arg(photo, invitation.arg("a1", "Harbour run"), invitation.arg("a2", "Board games"))
          .toUtf8()))
      << harness->errors().toStdString();
  QQuickItem* image = harness->find("exploreCardBackground");
  ASSERT_TRUE(QTest::qWaitFor([&] { return image->property("status").toInt() == 1; }, 5000));
  EXPECT_EQ(layers(), (QMultiMap<int, qreal>{{0, 1.0}})) << "the first shows at once";

  swipeTo(1);
  clock.advance(std::chrono::milliseconds(1000));
  auto midway = layers();
  ASSERT_EQ(midway.keys(), (QList<int>{0, 1})) << "both backgrounds mid-fade";
  EXPECT_NEAR(midway.value(0), 0.5, 0.05) << "the old one fades out";
  EXPECT_NEAR(midway.value(1), 0.5, 0.05) << "the new one fades in";
  harness->waitForFrame();
  for (const bool dark : {false, true}) {
    theme().applyMode(dark ? Theme::Mode::Dark : Theme::Mode::Light);
    clock.advance(std::chrono::milliseconds(1));
    harness->waitForFrame();
    EXPECT_TRUE(harness->grabTo(
        outputDir() +
        QStringLiteral("/explore/card_cross_fade_%1.png").arg(dark ? "dark" : "light")));
  }
  clock.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(layers(), (QMultiMap<int, qreal>{{1, 1.0}})) << "the old one gone after 2 s";

  // Back and forth mid-fade: each layer fades on its own, and only the last page's stays.
  swipeTo(0);
  clock.advance(std::chrono::milliseconds(500));
  swipeTo(1);
  clock.advance(std::chrono::milliseconds(500));
  EXPECT_EQ(layers().size(), 3);
  clock.advance(std::chrono::milliseconds(1600));
  EXPECT_EQ(layers(), (QMultiMap<int, qreal>{{1, 1.0}}));
}

}  // namespace
}  // namespace mrv::test
