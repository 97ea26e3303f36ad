/*
 * Opens the system language page in a QML harness and checks that choosing, installing and
 * removing a language reaches the saved preference, the translator and the page's own rows. show()
 * builds the page and waits for its controller, and find() and search() then work on the harness
 * it made. A click on a language pack starts an install that ends later, so the tests wait until
 * installingTag() is empty before they look at the outcome. Searches run against whatever the
 * input holds, so it is cleared between two of them.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/i18n/saved_language_tag.h"
#include "app/language_fixture.h"
#include "app/pages/system_language/system_language_logic.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class SystemLanguagePageTest : public test::LanguageTest {
 protected:
  // A test may end before show() made a harness, hence the check. The page goes before the base
  // fixture takes down what the page uses.
  void TearDown() override {
    if (harness) harness->waitForFrame();
    harness.reset();
    LanguageTest::TearDown();
  }
  void show() {
    harness = std::make_unique<test::QmlHarness>(QSize(430, 1000));
    ASSERT_TRUE(
        harness->loadData("import QtQuick\nimport Marovine\nItem {\n"
                          "  SystemLanguagePage { anchors.fill: parent }\n"
                          "  OverlayHost { anchors.fill: parent; animated: false }\n}\n"))
        << harness->errors().toStdString();
    // The page learns whether packs are offered after it opens, so this polls for the controller
    // and for the expected answer together.
    ASSERT_TRUE(QTest::qWaitFor([&] { return logic() && logic()->packsOffered() == offered; }));
    harness->waitForFrame();
  }
  SystemLanguageLogic* logic() {
    return ServiceRegistry::instance().tryFind<SystemLanguageLogic>();
  }
  QQuickItem* find(const QString& name) { return test::findItem(harness->root(), name); }
  // An item that is missing and one that is hidden both give false.
  bool shows(const QString& name) {
    QQuickItem* item = find(name);
    return item && item->isVisible();
  }
  // The click gives the input the focus that typeText() needs. Text already there is not removed.
  void search(const QString& text) {
    harness->click(find("languageSearchInput"));
    harness->typeText(text);
    harness->waitForFrame();
  }
  // The marker tells a preference that was never written, or was removed, from one saved as an
  // empty text.
  QString saved() const { return prefs->getString(kLocalePrefKey).value_or("(none)"); }

  // What show() waits for the controller to report; a test that expects no packs sets it to false
  // before calling show().
  bool offered = true;
  std::unique_ptr<test::QmlHarness> harness;
};

TEST_F(SystemLanguagePageTest, ABuiltInLanguageIsShownAtOnceAndAutoForgetsTheChoice) {
  show();
  EXPECT_TRUE(find("builtIn_auto")->property("current").toBool()) << "nothing saved: Auto";
  EXPECT_EQ(find("builtIn_ko-KR")->property("title").toString(), "한국어");
  EXPECT_EQ(find("builtIn_es-ES")->property("title").toString(), "Español");

  // The preference keeps the tag with a hyphen, while QLocale names the same language with an
  // underscore.
  harness->click(find("builtIn_ja-JP"));
  EXPECT_EQ(saved(), "ja-JP");
  EXPECT_EQ(Translator::instance().locale().get().name(), "ja_JP");
  EXPECT_TRUE(find("builtIn_ja-JP")->property("current").toBool());
  EXPECT_FALSE(find("builtIn_auto")->property("current").toBool());

  // Auto is stored as the absence of the preference, not as a value of its own.
  harness->click(find("builtIn_auto"));
  EXPECT_EQ(saved(), "(none)");
  EXPECT_TRUE(find("builtIn_auto")->property("current").toBool());
}

TEST_F(SystemLanguagePageTest, SearchingInstallingSwitchingAndRemovingALanguagePack) {
  show();
  // The upper-case query finds the tag es, and also Esperanto, whose tag eo does not contain it,
  // so names are searched as well.
  search("ES");
  EXPECT_TRUE(shows("result_es"));
  EXPECT_TRUE(shows("resultBuiltIn_es"));
  EXPECT_TRUE(shows("resultPack_eo")) << "Esperanto offers its pack";
  EXPECT_TRUE(shows("languagePackNote"));
  grabLightAndDark(*harness, "system_language", "search_results");

  harness->click(find("languageSearchClear"));
  EXPECT_EQ(logic()->searchText(), "");
  search("意大利");  // Italian, by its Chinese name
  ASSERT_TRUE(shows("result_it"));
  harness->click(find("result_it"));
  EXPECT_EQ(logic()->installingTag(), "it");
  // Another language chosen while the pack installs is ignored.
  logic()->select("de");
  // An install may take longer than the 5 seconds qWaitFor allows by default, so it gets 30.
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic()->installingTag().isEmpty(); }, 30000));

  // Had the choice of "de" replaced the install or been queued behind it, this would not be "it".
  EXPECT_EQ(saved(), "it");
  EXPECT_EQ(Translator::instance().locale().get().name(), "it");
  harness->click(find("languageSearchClear"));
  harness->waitForFrame();
  // The prefix tells the pack's text from the built-in English title.
  EXPECT_EQ(find("systemLanguageTitle")->property("text").toString(), "[it] Language");
  EXPECT_TRUE(shows("installed_it"));
  EXPECT_TRUE(find("installed_it")->property("current").toBool());
  EXPECT_FALSE(shows("removePack_it")) << "the shown language cannot be removed";
  grabLightAndDark(*harness, "system_language", "installed_pack");

  // Back to a built-in language; the pack can now be removed, after the member agrees.
  harness->click(find("builtIn_fr-FR"));
  ASSERT_TRUE(shows("removePack_it"));
  harness->click(find("removePack_it"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shows("alertAction_confirm"); }));
  EXPECT_EQ(find("alertMessage")->property("text").toString(),
            "Remove the Italiano language pack from this device?");
  harness->click(find("alertAction_confirm"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shows("installed_it"); }));
  EXPECT_FALSE(LocalePackService::isInstalled("it"));
  // Removing a pack that is not in use leaves the saved choice alone.
  EXPECT_EQ(saved(), "fr-FR");
}

TEST_F(SystemLanguagePageTest, AFailedInstallKeepsTheLanguageAndWithoutATranslatorNoPackIsOffered) {
  show();
  // The backend's translator goes away after the page asked whether packs are offered.
  useTranslator({});
  // This page still lists Greek, because it got its answer about packs while the translator was
  // there.
  search("Ελληνικά");
  harness->click(find("result_el"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return logic()->installingTag().isEmpty(); }, 30000));
  EXPECT_EQ(saved(), "(none)");
  EXPECT_FALSE(LocalePackService::isInstalled("el"));
  EXPECT_EQ(test::toastTexts(), QStringList{tr("languagePackFailed")});
  grabLightAndDark(*harness, "system_language", "install_failed");

  // A new page has to ask again. `offered` changes first, because show() waits for the controller
  // to agree with it.
  harness.reset();
  offered = false;
  show();
  search("Ελληνικά");
  // The query that found Greek a moment ago now finds nothing, since Greek comes as a pack and not
  // as a built-in language.
  EXPECT_TRUE(shows("languageNoResults"));
  harness->click(find("languageSearchClear"));
  search("Español");
  EXPECT_TRUE(shows("result_es")) << "built-in languages are always there";
  EXPECT_FALSE(shows("languagePackNote"));
}

}  // namespace
}  // namespace mrv
