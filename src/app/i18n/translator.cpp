/*
 * Looks up texts by key through a chain of tables, from the current locale down to the fallback.
 * The chain runs anew for every key, so a partly translated table can be mixed with fallback
 * texts. Placeholders are filled after the lookup, and the free functions forward to the shared
 * instance.
 */
#include "app/i18n/translator.h"

#include "app/i18n/compiled_translations.h"
#include "app/i18n/text_fill.h"

namespace mrv {

TranslationLocale TranslationLocale::fromName(const QString& name) {
  qsizetype split = name.indexOf(u'_');
  const qsizetype dash = name.indexOf(u'-');
  // The earlier separator wins: "zh-Hant_TW" splits at the dash into "zh" and "Hant_TW". With no
  // "_" at all the dash position is taken, which may still be -1.
  if (split < 0 || (dash >= 0 && dash < split)) split = dash;
  if (split < 0) return {name, {}};
  return {name.first(split), name.sliced(split + 1)};
}

QString TranslationLocale::name() const {
  return country.isEmpty() ? language : language + u'_' + country;
}

// Only a reference to the tables is kept, so they must outlive the translator.
Translator::Translator(const CompiledTranslations& tables)
    : m_tables(tables), m_locale(fallbackLocale()) {}

Translator& Translator::instance() {
  static Translator translator(CompiledTranslations::map());
  return translator;
}

const TranslationLocale& Translator::fallbackLocale() {
  static const TranslationLocale fallback{QStringLiteral("en"), QStringLiteral("US")};
  return fallback;
}

QString Translator::text(const QString& key) const {
  const auto textIn = [&key](const CompiledTranslations::Table& table) -> const QString* {
    // A table that is not there counts the same as one lacking the key, so the search moves on.
    return table ? table->find(key) : nullptr;
  };
  const TranslationLocale& locale = m_locale.get();
  // Without a country, name() is just the language, which the next step covers. For "pt_BR" the
  // order is pt_BR, the last table of pt, en_US, en, then the key.
  if (!locale.country.isEmpty()) {
    if (const QString* text = textIn(m_tables.table(locale.name()))) return *text;
  }
  if (const QString* text = textIn(m_tables.lastTableOfLanguage(locale.language))) return *text;
  const TranslationLocale& fallback = fallbackLocale();
  if (const QString* text = textIn(m_tables.table(fallback.name()))) return *text;
  if (const QString* text = textIn(m_tables.table(fallback.language))) return *text;
  return key;
}

QString Translator::text(const QString& key, const QStringList& args) const {
  // A key found nowhere is itself the text, so placeholders inside it are filled too.
  return fillArgs(text(key), args);
}

QString Translator::textWithParams(const QString& key,
                                   const QHash<QString, QString>& params) const {
  return fillParams(text(key), params);
}

QString tr(const QString& key) {
  return Translator::instance().text(key);
}

QString tr(const QString& key, const QStringList& args) {
  return Translator::instance().text(key, args);
}

QString trParams(const QString& key, const QHash<QString, QString>& params) {
  return Translator::instance().textWithParams(key, params);
}

}  // namespace mrv
