#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include "engine/observable.h"

namespace mrv {

class CompiledTranslations;

// The locale that texts are looked up in: a language code ("pt", or a language pack's tag such as
// "fil") and a country code ("BR"), which may be empty.
struct TranslationLocale {
  QString language;
  QString country;

  // "pt_BR" (or "pt-BR") and "it"; everything after the first "_" or "-" is the country.
  static TranslationLocale fromName(const QString& name);
  // "pt_BR", or the language alone when there is no country.
  QString name() const;

  friend bool operator==(const TranslationLocale&, const TranslationLocale&) = default;
};

// The translation facility: the current locale and the lookup of a key's text in it. The
// process-wide instance is what screens and controllers read; the app shell sets its locale.
class Translator {
 public:
  explicit Translator(const CompiledTranslations& tables);
  Translator(const Translator&) = delete;
  Translator& operator=(const Translator&) = delete;

  // Over CompiledTranslations::map(), starting in the fallback locale.
  static Translator& instance();
  // en_US: where a key that the current locale's tables lack is looked up.
  static const TranslationLocale& fallbackLocale();

  // The current locale; its listeners hear every change.
  Observable<TranslationLocale>& locale() { return m_locale; }
  const Observable<TranslationLocale>& locale() const { return m_locale; }

  // Tells the locale's listeners again, so every text is looked up anew: the table of the current
  // locale was replaced (a language pack was brought up to date).
  void retranslate() { m_locale.notifyAgain(); }

  // The key's text in the current locale: the table of the locale's language and country, else
  // the table registered last for its language, else the fallback locale's table ("en_US", then
  // "en"); the key itself when none of them holds it.
  QString text(const QString& key) const;
  // The text with its "%s" placeholders filled in order from `args`.
  QString text(const QString& key, const QStringList& args) const;
  // The text with its "@name" placeholders filled by name from `params`.
  QString textWithParams(const QString& key, const QHash<QString, QString>& params) const;

 private:
  const CompiledTranslations& m_tables;
  Observable<TranslationLocale> m_locale;
};

// Lookups in the current locale for C++ callers. Inside a QObject subclass write `mrv::tr`, since
// QObject::tr hides these names there.
QString tr(const QString& key);
QString tr(const QString& key, const QStringList& args);
QString trParams(const QString& key, const QHash<QString, QString>& params);

}  // namespace mrv
