/*
 * Checks that QML texts bound to the `Tr` object show the current locale's translations and follow
 * when it changes. The fixture loads a small scene with one Text per kind of lookup, and the tests
 * read the texts back by object name. `Tr` works on the process-wide Translator, so a locale set
 * in C++ shows in QML and the other way round.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "app/i18n/compiled_translations.h"
#include "app/i18n/translator.h"
#include "support/qml_harness.h"

namespace mrv {
namespace {

class TrQmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(harness.loadData(R"(
      import QtQuick
      import Marovine
      Item {
        Text { objectName: "title"; text: Tr.t("meta_name") }
        Text { objectName: "cancel"; text: Tr.t("cancel") }
        Text { objectName: "invite"; text: Tr.args("inviteTemplate", [2, "5"]) }
        Text { objectName: "photos"; text: Tr.params("albumPhotoCount", {count: 3}) }
        Text { objectName: "locale"; text: Tr.locale }
        function useLocale(name) { Tr.locale = name }
      }
    )")) << harness.errors().toStdString();
  }
  // The translator outlives the test, so a locale left set would change the texts that later tests
  // see.
  void TearDown() override { Translator::instance().locale().set(Translator::fallbackLocale()); }

  // A missing item gives a marker text, so the comparison fails with its name in the message
  // instead of reading through a null pointer.
  QString textOf(const char* name) {
    QQuickItem* item = harness.find(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
  }

  test::QmlHarness harness;
};

TEST_F(TrQmlTest, ShowsTheTextsOfTheCurrentLocale) {
  EXPECT_EQ(textOf("title"), "Marovine");
  EXPECT_EQ(textOf("cancel"), "Cancel");
  EXPECT_EQ(textOf("invite"), "Invite(2/5)");
  EXPECT_EQ(textOf("photos"), "3 photos");
  EXPECT_EQ(textOf("locale"), "en_US");
}

TEST_F(TrQmlTest, BindingsFollowALocaleChange) {
  CompiledTranslations::map().registerPack(
      "qz",
      TranslationTable{{"cancel", "Cancel (qz)"}, {"albumPhotoCount", "@count pictures (qz)"}});

  Translator::instance().locale().set(TranslationLocale::fromName("qz"));
  EXPECT_EQ(textOf("locale"), "qz");
  EXPECT_EQ(textOf("cancel"), "Cancel (qz)");
  EXPECT_EQ(textOf("photos"), "3 pictures (qz)");
  EXPECT_EQ(textOf("title"), "Marovine");
  EXPECT_EQ(textOf("invite"), "Invite(2/5)");

  // The view can switch the locale too.
  QMetaObject::invokeMethod(harness.root(), "useLocale", Q_ARG(QVariant, QStringLiteral("zh_CN")));
  EXPECT_EQ(Translator::instance().locale().get().name(), "zh_CN");
  // zh_CN has no text of its own for this key, so the English one replaces the pack's.
  EXPECT_EQ(textOf("cancel"), "Cancel");
  EXPECT_EQ(textOf("locale"), "zh_CN");
}

}  // namespace
}  // namespace mrv
