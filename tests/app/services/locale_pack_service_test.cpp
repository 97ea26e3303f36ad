/*
 * Exercises the whole life of a language pack: translating it, storing it in the preferences,
 * registering its texts, refreshing it and removing it. The tests run LocalePackService against
 * the fixture's translator, then compare the requests it received, the stored preferences and what
 * tr() returns. A language can only be shown once its pack is registered, so a test that rewrites
 * the stored pack or imitates a restart registers it again before choosing the language. A
 * translator hook refuses later requests to produce packs that stay incomplete.
 */
#include "app/services/locale_pack_service.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/i18n/compiled_translations.h"
#include "app/i18n/language_catalog.h"
#include "app/i18n/saved_language_tag.h"
#include "app/language_fixture.h"
#include "app/services/app_locale.h"

namespace mrv {
namespace {

class LocalePackServiceTest : public test::LanguageTest {
 protected:
  // The result of the catalog lookup is dereferenced unchecked, so the tag must be one the catalog
  // knows.
  static const LanguageEntry& language(const char* tag) {
    return *LanguageCatalog::byTag(QString::fromLatin1(tag));
  }
  // The tag is saved first because apply() gets no argument and has to find the choice in the
  // preferences.
  void choose(const char* tag) {
    prefs->setString(QString::fromLatin1(kLocalePrefKey), QString::fromLatin1(tag));
    AppLocale::apply();
  }
  // A missing or unreadable pack comes back as an empty object, so a lookup in it yields an
  // undefined value instead of a crash.
  QJsonObject storedPack(const char* tag) {
    return QJsonDocument::fromJson(
               prefs->getString(LocalePackService::kPackKeyPrefix + QString::fromLatin1(tag))
                   .value_or(QString())
                   .toUtf8())
        .object();
  }
  void storePack(const char* tag, const QJsonObject& pack) {
    prefs->setString(LocalePackService::kPackKeyPrefix + QString::fromLatin1(tag),
                     QString::fromUtf8(QJsonDocument(pack).toJson()));
  }
  // Every request after the first `answered` ones is refused.
  void translatorGivesUpAfter(int answered) {
    // The count is the size of translator.requests, so clearing that list starts it afresh. With
    // answered = 2 the third request makes the size 3 and sets the status to 400. The number is
    // captured by value because the hook outlives this call.
    translator.received = [this, answered] {
      if (translator.requests.size() > answered) translator.statuses = QList<int>{400};
    };
  }
};

TEST_F(LocalePackServiceTest, APackIsBuiltShownAtOnceAndAgainAfterARestart) {
  QList<double> progress;
  run(LocalePackService::install(language("it"), [&](double p) { progress.append(p); }));

  EXPECT_FALSE(translator.requests.isEmpty());
  EXPECT_EQ(translator.requests.first().language, "it");
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.first(), 0.05);
  EXPECT_EQ(progress.last(), 1.0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_TRUE(LocalePackService::isInstalled("it"));
  EXPECT_EQ(prefs->getStringList(LocalePackService::kInstalledKey), QStringList{"it"});
  // An entry is a pair of the English source and its translation. Keeping the source is what lets
  // a later run see that the English has changed.
  EXPECT_EQ(storedPack("it").value("cancel").toArray(), (QJsonArray{"Cancel", "[it] Cancel"}));

  choose("it");
  EXPECT_EQ(Translator::instance().locale().get().name(), "it");
  EXPECT_EQ(tr("cancel"), "[it] Cancel");
  // The argument goes into the translated text, so the pack holds one entry for every percentage.
  EXPECT_EQ(tr("languagePackDownloading", {"42%"}), "[it] Downloading language pack… 42%");
  EXPECT_EQ(QLocale().language(), QLocale::Italian);  // Qt's own texts follow

  // A new process: the texts registered before are gone until start-up registers the stored pack.
  LocalePackService::resetForTests();
  CompiledTranslations::map().registerPack("it", {});
  // Without this reset the Italian locale set earlier would still be active and hide whether
  // choose() falls back.
  Translator::instance().locale().set(Translator::fallbackLocale());
  choose("it");
  EXPECT_EQ(Translator::instance().locale().get().name(), "en_US") << "no pack installed yet";
  LocalePackService::registerInstalled(*prefs);
  choose("it");
  EXPECT_EQ(Translator::instance().locale().get().name(), "it");
  EXPECT_EQ(tr("cancel"), "[it] Cancel");

  // A pack that is complete and current asks for nothing and is stored again.
  translator.requests.clear();
  progress.clear();
  run(LocalePackService::install(language("it"), [&](double p) { progress.append(p); }));
  EXPECT_TRUE(translator.requests.isEmpty());
  // With nothing to translate, the first step of 0.05 is skipped and only the final 1.0 is
  // reported.
  EXPECT_EQ(progress, QList<double>{1.0});
}

TEST_F(LocalePackServiceTest, APackThatCoversTooLittleIsRefusedAndTheOldOneStays) {
  translatorGivesUpAfter(2);
  EXPECT_EQ(messageOf(LocalePackService::install(language("nl"))),
            "Language pack download incomplete");
  EXPECT_FALSE(LocalePackService::isInstalled("nl"));
  EXPECT_FALSE(prefs->getString(LocalePackService::kPackKeyPrefix + QStringLiteral("nl")));
  // The list is absent here, not empty: a refused first install writes nothing at all.
  EXPECT_FALSE(prefs->getStringList(LocalePackService::kInstalledKey));

  // Filipino is stored under its pack's tag; after an update that changed every English text, a
  // translator that fails again leaves the old pack stored, installed and shown.
  translator.received = {};
  // The hook left a 400 in the statuses, so removing the hook alone is not enough to make the
  // translator answer again.
  translator.statuses.clear();
  run(LocalePackService::install(language("tl")));
  // The translator is asked for tl although the pack is stored under fil; both tags lead to the
  // same pack.
  EXPECT_EQ(translator.requests.last().language, "tl");
  QJsonObject outdated = storedPack("fil");
  // Only the source half is replaced. Each translation stays usable but counts as outdated, so the
  // one request answered below cannot cover enough.
  for (auto it = outdated.begin(); it != outdated.end(); ++it)
    *it = QJsonArray{"older English", it->toArray().at(1)};
  storePack("fil", outdated);
  const auto stored = prefs->getString(LocalePackService::kPackKeyPrefix + QStringLiteral("fil"));
  translator.requests.clear();
  translatorGivesUpAfter(1);
  EXPECT_EQ(messageOf(LocalePackService::install(language("fil"))),
            "Language pack download incomplete");
  EXPECT_EQ(prefs->getString(LocalePackService::kPackKeyPrefix + QStringLiteral("fil")), stored);
  EXPECT_TRUE(LocalePackService::isInstalled("fil"));
  choose("fil");
  EXPECT_EQ(tr("cancel"), "[tl] Cancel");
}

TEST_F(LocalePackServiceTest, ARefreshTranslatesOnlyTheTextsThatChangedAndShowsThem) {
  run(LocalePackService::install(language("it")));
  // The English of "cancel" changed since the pack was made, and "remove" was stored damaged.
  QJsonObject pack = storedPack("it");
  // The source differs from the current English, so the entry is stale, yet its old translation is
  // shown until the refresh.
  pack.insert("cancel", QJsonArray{"Cancel it", "vecchio"});
  pack.insert("remove", "not a pair");
  storePack("it", pack);
  LocalePackService::registerInstalled(*prefs);
  choose("it");
  ASSERT_EQ(tr("cancel"), "vecchio");
  ASSERT_EQ(tr("remove"), "Remove") << "a damaged entry loses its key only";
  int retranslated = 0;
  // Listening starts after choose(), so the switch to Italian is not counted, and the named
  // subscription keeps the listener registered until the test ends.
  const Subscription listening =
      Translator::instance().locale().listen([&](const TranslationLocale&) { ++retranslated; });

  translator.requests.clear();
  run(LocalePackService::refreshIfStale(std::nullopt));
  run(LocalePackService::refreshIfStale(QStringLiteral("de")));  // no pack of it
  EXPECT_TRUE(translator.requests.isEmpty());

  run(LocalePackService::refreshIfStale(QStringLiteral("it")));
  ASSERT_EQ(translator.requests.size(), 1);
  // Both texts travel in one request, separated by a line break; the entries that are still
  // current are left out.
  EXPECT_EQ(translator.requests[0].text.split('\n'), QStringList({"Cancel", "Remove"}));
  EXPECT_EQ(tr("cancel"), "[it] Cancel");
  EXPECT_EQ(tr("remove"), "[it] Remove");
  // Two texts changed but listeners are told once, so the new texts are shown together.
  EXPECT_EQ(retranslated, 1);
}

TEST_F(LocalePackServiceTest, WithoutATranslatorPacksAreNotOfferedAndRemovalForgetsThePack) {
  EXPECT_TRUE(run(LocalePackService::packsOffered()));
  run(LocalePackService::install(language("it")));
  useTranslator({});
  EXPECT_FALSE(run(LocalePackService::packsOffered()));
  EXPECT_EQ(errorOf(LocalePackService::install(language("nl"))), errc::kUnavailable);

  run(LocalePackService::remove(QStringLiteral("it")));
  EXPECT_FALSE(LocalePackService::isInstalled("it"));
  EXPECT_FALSE(prefs->getString(LocalePackService::kPackKeyPrefix + QStringLiteral("it")));
  // Removing the last pack leaves an empty list stored, unlike a preference that was never
  // written.
  EXPECT_EQ(prefs->getStringList(LocalePackService::kInstalledKey), QStringList());
}

}  // namespace
}  // namespace mrv
