/*
 * Keeps each language pack in step with the compiled en_US table. install() splits the English
 * keys into pairs it can reuse and texts the backend must translate, merges both, checks the
 * coverage, and only then saves and registers the pack. A process-wide list of tags is shared by
 * the methods and mirrored in the preferences, so registerInstalled() has to run before
 * isInstalled() or refreshIfStale() can see packs from an earlier run. refreshIfStale() compares
 * the stored pairs with the English texts and goes through install() again when they differ.
 */
#include "app/services/locale_pack_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <algorithm>
#include <chrono>
#include <memory>

#include "app/i18n/compiled_translations.h"
#include "app/i18n/language_catalog.h"
#include "app/i18n/locale_resolution.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "platform/functions/callable_functions.h"
#include "platform/functions/locale_pack_placeholders.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

using platform::functions::LocalePackPlaceholders;

// One backend function serves both the build request and the probe in packsOffered(); the keys of
// the request tell them apart.
constexpr auto kBuildFunction = "buildLocalePack";
constexpr auto kPackEnglishTable = "en_US";
// Translating a whole pack takes the backend a while: hundreds of texts in batches, with pauses
// when the translator is busy.
constexpr std::chrono::seconds kBuildLimit{300};

// The English text a translation was made from, and the translation.
struct PackPair {
  // Compared with today's English text to decide whether the translation can be reused; a reworded
  // text makes the pair stale.
  QString english;
  QString translation;
};
using StoredPack = QMap<QString, PackPair>;

// Callers edit the list through this reference, and storeInstalledPacks() writes whatever it holds
// at that moment.
QStringList& installedPacks() {
  static QStringList tags;
  return tags;
}

QString packPrefKey(const QString& tag) {
  return QLatin1String(LocalePackService::kPackKeyPrefix) + tag;
}

// install() calls this before it contacts the backend, so a missing store fails early and costs no
// translation.
platform::Preferences& packPreferences() {
  auto* prefs = ServiceRegistry::instance().tryFind<platform::Preferences>();
  if (!prefs) throw Error(errc::kUnavailable, QStringLiteral("No preferences store"));
  return *prefs;
}

// A missing table becomes a static empty one, so callers can hold a reference in either case.
const TranslationTable& englishBase() {
  static const TranslationTable empty;
  const CompiledTranslations::Table table =
      CompiledTranslations::map().table(QLatin1String(kPackEnglishTable));
  return table ? *table : empty;
}

// The stored pack; nothing when there is none or it does not decode. Entries that are not a pair
// of texts are skipped.
std::optional<StoredPack> readPack(const platform::Preferences& prefs, const QString& tag) {
  const std::optional<QString> stored = prefs.getString(packPrefKey(tag));
  if (!stored || stored->isEmpty()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(stored->toUtf8(), &error);
  if (error.error != QJsonParseError::NoError || !json.isObject()) return std::nullopt;
  StoredPack pack;
  const QJsonObject object = json.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    const QJsonArray pair = it.value().toArray();
    if (!it.value().isArray() || pair.size() != 2) continue;
    // Only the array's shape is checked: a number is taken as its text, so ["Five", 5] gives the
    // translation "5".
    pack.insert(it.key(), {pair[0].toVariant().toString(), pair[1].toVariant().toString()});
  }
  // An object without usable entries gives an empty pack, not nullopt: registerInstalled() keeps
  // such a tag, and refreshIfStale() then finds its keys missing.
  return pack;
}

TranslationTable packTranslations(const StoredPack& pack) {
  TranslationTable texts;
  for (auto it = pack.cbegin(); it != pack.cend(); ++it) texts.set(it.key(), it->translation);
  return texts;
}

// Writes the whole in-memory list, so a tag must be added to it or taken out of it before this
// call.
bool storeInstalledPacks(platform::Preferences& prefs) {
  return prefs.setStringList(QLatin1String(LocalePackService::kInstalledKey), installedPacks());
}

// The backend's translations of `texts`, each kept only when it was asked for and keeps the
// English placeholders. Progress moves on by itself while the backend works, from 0.05 to 0.9.
QCoro::Task<QHash<QString, QString>> translatePack(LanguageEntry entry,
                                                   QHash<QString, QString> texts,
                                                   LocalePackService::Progress onProgress) {
  if (onProgress) onProgress(0.05);
  // Declared outside the if so that the handle lives across the co_await below; inside, it would
  // be destroyed before the request is sent.
  Timer ticker;
  if (onProgress) {
    // Each second adds 0.012: the first tick reports 0.062, the tenth 0.17, and from the 71st on
    // (0.902 before the clamp) it stays at 0.9. The last step to 1.0 is left to install().
    ticker = clock().periodic(std::chrono::seconds(1), [onProgress, ticks = 0]() mutable {
      onProgress(std::clamp(0.05 + 0.012 * ++ticks, 0.05, 0.9));
    });
  }
  QVariantMap strings;
  for (auto it = texts.cbegin(); it != texts.cend(); ++it) strings.insert(it.key(), it.value());
  const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
  QVariantMap request;
  request.insert(QStringLiteral("language"), entry.code);
  request.insert(QStringLiteral("language_name"), entry.englishName);
  request.insert(QStringLiteral("strings"), strings);
  platform::functions::CallableOptions options;
  options.timeout = kBuildLimit;
  auto calling = functions->call(QLatin1String(kBuildFunction), request, options);
  const QVariant answer = co_await std::move(calling);
  const QVariant answered = answer.toMap().value(QStringLiteral("strings"));
  // An answer that is no map, a missing "strings" and one of another type all end here, since
  // toMap() of a non-map is empty. An empty map passes and is judged by the coverage check in
  // install().
  if (answered.typeId() != QMetaType::QVariantMap)
    throw LocalePackException(QStringLiteral("Empty language pack"));
  QHash<QString, QString> kept;
  const QVariantMap translations = answered.toMap();
  for (auto it = translations.cbegin(); it != translations.cend(); ++it) {
    const auto asked = texts.constFind(it.key());
    // An unasked key would otherwise count towards the coverage. A translation dropped here or
    // below leaves its key out of the pack, so a later install asks for it again.
    if (asked == texts.cend()) continue;
    const QString translation = it.value().toString();
    if (LocalePackPlaceholders::sameTokens(*asked, translation)) kept.insert(it.key(), translation);
  }
  co_return kept;
}

}  // namespace

LocalePackException::LocalePackException(const QString& message)
    : Error(QStringLiteral("locale-pack"), message) {}

QCoro::Task<> LocalePackService::install(const LanguageEntry& entry, Progress onProgress) {
  // The entry outlives nothing here: the catalogue's rows live for the process, but a caller's
  // copy may not.
  const LanguageEntry language = entry;
  const TranslationTable& base = englishBase();
  const QString tag = language.tag();
  platform::Preferences& prefs = packPreferences();
  // An absent or unreadable pack counts as empty, so every English text is then asked for.
  const StoredPack stored = readPack(prefs, tag).value_or(StoredPack());

  QHash<QString, QString> wanted;
  StoredPack result;
  // The loop runs over today's English keys, so stored pairs whose key is gone from the English
  // table drop out of the new pack.
  for (const QString& key : base.keys()) {
    const QString text = base.value(key);
    const auto kept = stored.constFind(key);
    // With ["Save", "Speichern"] stored and the English still "Save", the pair is reused; once the
    // English reads "Save all", the key goes to the backend.
    if (kept != stored.cend() && kept->english == text) {
      result.insert(key, *kept);
    } else {
      wanted.insert(key, text);
    }
  }
  // When nothing is wanted the backend is not contacted, but the pack is still saved and
  // registered again.
  if (!wanted.isEmpty()) {
    auto translating = translatePack(language, wanted, onProgress);
    const QHash<QString, QString> translated = co_await std::move(translating);
    // Each translation is paired with the English text that was sent, so the next comparison is
    // made against what was really translated.
    for (auto it = translated.cbegin(); it != translated.cend(); ++it)
      result.insert(it.key(), {wanted.value(it.key()), it.value()});
  }
  // Reused pairs count as well as new ones. With 500 English texts, 300 pairs are enough and 299
  // fail. Nothing has been written yet, so a failure leaves the stored pack and the registered
  // table as they were.
  if (result.size() < kMinimumCoverage * base.size())
    throw LocalePackException(QStringLiteral("Language pack download incomplete"));

  QJsonObject json;
  for (auto it = result.cbegin(); it != result.cend(); ++it)
    json.insert(it.key(), QJsonArray{it->english, it->translation});
  // The pack is saved before its tag is listed, so a failure here leaves both the list and the
  // registered table alone.
  if (!prefs.setString(packPrefKey(tag),
                       QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)))) {
    throw Error(errc::kUnavailable, QStringLiteral("The language pack could not be saved"));
  }
  // Updating an installed pack must not list its tag twice.
  if (!installedPacks().contains(tag)) installedPacks().append(tag);
  if (!storeInstalledPacks(prefs))
    throw Error(errc::kUnavailable, QStringLiteral("The language pack could not be saved"));
  CompiledTranslations::map().registerPack(tag, packTranslations(result));
  if (onProgress) onProgress(1.0);
}

QCoro::Task<> LocalePackService::remove(QString tag) {
  installedPacks().removeAll(tag);
  platform::Preferences& prefs = packPreferences();
  prefs.remove(packPrefKey(tag));
  storeInstalledPacks(prefs);
  co_return;
}

void LocalePackService::registerInstalled(const platform::Preferences& prefs) {
  // Starting from an empty list lets a repeated call rebuild the set instead of adding to it.
  installedPacks().clear();
  for (const QString& tag :
       prefs.getStringList(QLatin1String(kInstalledKey)).value_or(QStringList())) {
    if (installedPacks().contains(tag)) continue;
    const std::optional<StoredPack> pack = readPack(prefs, tag);
    // The stored list is not rewritten here; a skipped tag stays in it until the next install or
    // removal saves the in-memory list.
    if (!pack) continue;
    installedPacks().append(tag);
    CompiledTranslations::map().registerPack(tag, packTranslations(*pack));
  }
}

QCoro::Task<> LocalePackService::refreshIfStale(std::optional<QString> tag) {
  if (!tag || !isInstalled(*tag)) co_return;
  const LanguageEntry* entry = LanguageCatalog::byTag(tag);
  // A tag that the catalogue does not know keeps its pack as it is, since install() needs the
  // catalogue entry.
  if (!entry) co_return;
  try {
    const StoredPack stored = readPack(packPreferences(), *tag).value_or(StoredPack());
    const TranslationTable& base = englishBase();
    // One missing or reworded key is enough. A pack accepted with gaps is therefore stale at each
    // call, and its missing texts are requested again.
    const bool stale = std::any_of(base.keys().begin(), base.keys().end(), [&](const QString& key) {
      const auto kept = stored.constFind(key);
      return kept == stored.cend() || kept->english != base.value(key);
    });
    if (!stale) co_return;
    auto installing = install(*entry);
    co_await std::move(installing);
    // The table under the shown locale changed: every text is looked up again.
    Translator::instance().retranslate();
  } catch (...) {
    // A failed update also skips retranslate(), so the shown texts are not looked up again.
    qDebug().noquote() << QStringLiteral("LocalePackService.refreshIfStale(%1): %2")
                              .arg(*tag, describeException(std::current_exception()));
  }
}

QCoro::Task<bool> LocalePackService::packsOffered() {
  try {
    const auto functions = PluginRegistry::instance().get<platform::functions::CallableFunctions>();
    QVariantMap probe;
    probe.insert(QStringLiteral("probe"), true);
    auto asking = functions->call(QLatin1String(kBuildFunction), probe);
    const QVariant answer = co_await std::move(asking);
    // An answer without the flag, or one that is no map, reads as false, just like an exception.
    co_return answer.toMap().value(QStringLiteral("available")).toBool();
  } catch (...) {
    co_return false;
  }
}

bool LocalePackService::isInstalled(const QString& tag) {
  return installedPacks().contains(tag);
}

const QStringList& LocalePackService::installedTags() {
  return installedPacks();
}

QList<TranslationLocale> LocalePackService::toolkitSupportedLocales() {
  // Relies on supportedLocales() listing the built-in locales first: with 3 built in and 5
  // returned, mid(3) leaves the last 2.
  return supportedLocales(installedPacks()).mid(builtInLocales().size());
}

void LocalePackService::resetForTests() {
  // Stored packs and tables already registered are left untouched.
  installedPacks().clear();
}

}  // namespace mrv
