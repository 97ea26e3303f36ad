/*
 * Drives the choice of the app's language: it lists built-in languages and installed packs,
 * searches the catalogue, installs or removes packs, and switches language. Every switch ends in
 * changeLanguage(), which stores the choice and applies it. The rows are worked out on each call
 * from the saved tag, the installed tags, the search text and whether packs are offered, so a
 * change to one of these after start-up must be followed by rowsChanged.
 */
#include "app/pages/system_language/system_language_logic.h"

#include <algorithm>

#include "app/i18n/language_catalog.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/saved_language_tag.h"
#include "app/services/app_locale.h"
#include "app/services/locale_pack_service.h"
#include "app/services/overlay/overlay_service.h"
#include "engine/async.h"
#include "engine/plugin_registry.h"
#include "platform/auth/auth.h"
#include "platform/prefs/preferences.h"

namespace mrv {
namespace {

// The built-in choices as the page lists them: "Auto", then the languages by their own names.
struct BuiltInChoice {
  const char* name;
  const char* tag;
};
constexpr BuiltInChoice kBuiltInChoices[] = {
    {"Auto", ""},          {"English", "en-US"},   {"中文(简体)", "zh-CN"}, {"中文(繁體)", "zh-TW"},
    {"日本語", "ja-JP"},   {"한국어", "ko-KR"},    {"Deutsch", "de-DE"},    {"Español", "es-ES"},
    {"Français", "fr-FR"}, {"Português", "pt-BR"}, {"Русский", "ru-RU"},    {"Svenska", "sv-SE"},
    {"Suomi", "fi-FI"},    {"Eesti", "et-EE"},
};

// "zh-TW", or the language alone.
QString tagOfLocale(const TranslationLocale& locale) {
  return locale.country.isEmpty() ? locale.language
                                  : locale.language + QLatin1Char('-') + locale.country;
}

// A built-in entry is named by its built-in locale, the form in which changeLanguage() saves it,
// since isCurrent() compares the result with the saved tag.
QString tagOfEntry(const LanguageEntry& entry) {
  return entry.builtInLocale ? tagOfLocale(*entry.builtInLocale) : entry.tag();
}

platform::Preferences* languagePreferences() {
  return ServiceRegistry::instance().tryFind<platform::Preferences>();
}

}  // namespace

SystemLanguageLogic::SystemLanguageLogic() = default;
SystemLanguageLogic::~SystemLanguageLogic() = default;

void SystemLanguageLogic::onInit() {
  if (const platform::Preferences* prefs = languagePreferences()) {
    const std::optional<QString> saved = prefs->getString(QString::fromLatin1(kLocalePrefKey));
    m_savedTag = saved.value_or(QString());
  }
  for (const QString& tag : LocalePackService::installedTags()) {
    if (!m_installed.contains(tag)) m_installed.append(tag);
  }
  // The lambda captures nothing and gets self and the guard as parameters: a coroutine copies its
  // parameters into its frame, whereas captures would go with the temporary lambda while the
  // coroutine waits.
  spawn(
      [](SystemLanguageLogic* self, AliveFlag::Guard alive) -> QCoro::Task<> {
        auto asking = LocalePackService::packsOffered();
        const bool offered = co_await std::move(asking);
        if (!alive || self->m_packsOffered == offered) co_return;
        self->m_packsOffered = offered;
        emit self->packsOfferedChanged();
        emit self->rowsChanged();
      }(this, m_alive.guard()),
      QStringLiteral("SystemLanguageLogic.packsOffered"));
}

void SystemLanguageLogic::setSearchText(const QString& text) {
  if (m_searchText == text) return;
  m_searchText = text;
  emit searchTextChanged();
  emit rowsChanged();
}

QVariantList SystemLanguageLogic::builtIns() const {
  QVariantList rows;
  for (const BuiltInChoice& choice : kBuiltInChoices) {
    rows.append(QVariantMap{{QStringLiteral("name"), QString::fromUtf8(choice.name)},
                            {QStringLiteral("tag"), QString::fromLatin1(choice.tag)}});
  }
  return rows;
}

// With no saved tag the app follows the device, and no entry is marked current.
bool SystemLanguageLogic::isCurrent(const LanguageEntry& entry) const {
  return !m_savedTag.isEmpty() && tagOfEntry(entry) == m_savedTag;
}

// Tags the catalogue does not know are left out, so the list can be shorter than m_installed. The
// order is by English name, though rows show the native name as title.
QList<const LanguageEntry*> SystemLanguageLogic::installedEntries() const {
  QList<const LanguageEntry*> entries;
  for (const QString& tag : m_installed) {
    if (const LanguageEntry* entry = LanguageCatalog::byTag(tag)) entries.append(entry);
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto* a, const auto* b) { return a->englishName < b->englishName; });
  return entries;
}

QVariantMap SystemLanguageLogic::rowOf(const LanguageEntry& entry) const {
  const QString dot = QStringLiteral(" · ");
  return {{QStringLiteral("tag"), entry.tag()},
          {QStringLiteral("code"), entry.code},
          {QStringLiteral("title"), entry.nativeName},
          {QStringLiteral("subtitle"),
           entry.englishName + dot + entry.chineseName + dot + entry.russian + dot + entry.spanish},
          {QStringLiteral("builtIn"), entry.builtInLocale.has_value()},
          {QStringLiteral("installed"), m_installed.contains(entry.tag())},
          {QStringLiteral("current"), isCurrent(entry)}};
}

QVariantList SystemLanguageLogic::installedRows() const {
  QVariantList rows;
  for (const LanguageEntry* entry : installedEntries()) rows.append(rowOf(*entry));
  return rows;
}

QVariantList SystemLanguageLogic::results() const {
  QVariantList rows;
  for (const LanguageEntry* entry : LanguageCatalog::search(m_searchText)) {
    // Without a translator a language that needs a new pack cannot be had.
    if (!m_packsOffered && !entry->builtInLocale && !m_installed.contains(entry->tag())) continue;
    rows.append(rowOf(*entry));
  }
  return rows;
}

// An unchanged report sends no signal. An empty tag means no install is running, which
// selectEntry() relies on.
void SystemLanguageLogic::setInstalling(const QString& tag, double progress) {
  if (m_installingTag == tag && m_progress == progress) return;
  m_installingTag = tag;
  m_progress = progress;
  emit installChanged();
}

// Switches to a language, fetching its pack first when it is neither built in nor installed. While
// one install runs, further calls return at once, so there is a single tag and progress to show.
QCoro::Task<> SystemLanguageLogic::selectEntry(const LanguageEntry& entry) {
  if (!m_installingTag.isEmpty()) co_return;
  if (entry.builtInLocale) {
    auto changing = changeLanguage(entry.builtInLocale);
    co_await std::move(changing);
    co_return;
  }
  // Copied because entry is a reference, and the install below can suspend this coroutine.
  const LanguageEntry language = entry;
  const QString tag = language.tag();
  const AliveFlag::Guard alive = m_alive.guard();
  if (!m_installed.contains(tag)) {
    setInstalling(tag, 0);
    try {
      // A report may come after the page has closed, so the callback holds its own copy of the
      // guard.
      auto installing = LocalePackService::install(language, [this, alive, tag](double progress) {
        if (alive) setInstalling(tag, progress);
      });
      co_await std::move(installing);
    } catch (...) {
      if (!alive) co_return;
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("languagePackFailed")),
                                           OverlayService::ToastKind::Error);
      // Clearing the tag ends the install state, without which later calls would be ignored; the
      // language in use stays as it was.
      setInstalling({}, m_progress);
      co_return;
    }
    if (!alive) co_return;
    m_installed.append(tag);
    setInstalling({}, m_progress);
    emit rowsChanged();
  }
  auto changing = changeLanguage(language.locale());
  co_await std::move(changing);
}

// Holds no co_await, so it has run to its end when the call returns and needs no alive guard. An
// empty locale means following the device: the saved preference is removed, and the device's
// locale serves only to set the account service's language.
QCoro::Task<> SystemLanguageLogic::changeLanguage(std::optional<TranslationLocale> locale) {
  const TranslationLocale target = locale ? *locale : fromQLocale(AppLocale::deviceLocale());
  if (platform::Preferences* prefs = languagePreferences()) {
    const QString key = QString::fromLatin1(kLocalePrefKey);
    if (locale) {
      prefs->setString(key, tagOfLocale(*locale));
    } else {
      prefs->remove(key);
    }
  }
  // Comes after the preference is written, since the locale is not passed to it.
  AppLocale::apply();
  const QString saved = locale ? tagOfLocale(*locale) : QString();
  if (m_savedTag != saved) {
    m_savedTag = saved;
    emit savedTagChanged();
    emit rowsChanged();
  }
  try {
    PluginRegistry::instance().get<platform::auth::Auth>()->setLanguageCode(
        canonicalLanguageCode(target.language));
  } catch (...) {
    // The account service's messages keep their language; nothing the member has to know.
  }
  co_return;
}

QCoro::Task<> SystemLanguageLogic::removePack(const LanguageEntry& entry) {
  // changeLanguage() finishes within this call, so the app has left the language before its pack
  // is removed.
  if (isCurrent(entry)) spawn(changeLanguage(std::nullopt), QStringLiteral("changeLanguage"));
  const QString tag = entry.tag();
  const AliveFlag::Guard alive = m_alive.guard();
  auto removing = LocalePackService::remove(tag);
  co_await std::move(removing);
  if (!alive) co_return;
  // Taken off the list only once the removal has finished; an exception from it leaves the row in
  // place.
  m_installed.removeAll(tag);
  emit rowsChanged();
}

void SystemLanguageLogic::select(const QString& code) {
  // code is matched against catalogue tags, such as the tag field of a row; an unknown one does
  // nothing.
  if (const LanguageEntry* entry = LanguageCatalog::byTag(code))
    spawn(selectEntry(*entry), QStringLiteral("SystemLanguageLogic.selectEntry"));
}

void SystemLanguageLogic::selectBuiltIn(const QString& tag) {
  // An empty tag gives no locale, which changeLanguage() takes as following the device.
  const std::optional<TranslationLocale> locale =
      tag.isEmpty() ? std::nullopt : localeFromSavedLanguageTag(tag);
  spawn(changeLanguage(locale), QStringLiteral("SystemLanguageLogic.changeLanguage"));
}

void SystemLanguageLogic::askToRemove(const QString& code) {
  spawn(confirmRemoval(code), QStringLiteral("SystemLanguageLogic.removePack"));
}

QCoro::Task<> SystemLanguageLogic::confirmRemoval(QString code) {
  const LanguageEntry* entry = LanguageCatalog::byTag(code);
  if (!entry) co_return;
  const AliveFlag::Guard alive = m_alive.guard();
  const QStringList name{entry->nativeName};
  const QString message = mrv::tr(QStringLiteral("languagePackRemoveConfirm"), name);
  auto asking = OverlayService::instance().confirm(
      QString(), message, mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("remove")));
  const bool yes = co_await std::move(asking);
  // Declining, or closing the page meanwhile, leaves the pack installed.
  if (!yes || !alive) co_return;
  auto removing = removePack(*entry);
  co_await std::move(removing);
}

}  // namespace mrv
