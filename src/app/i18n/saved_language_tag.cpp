/*
 * Splits a saved language tag into subtags and picks a language and a country from them.
 */
#include "app/i18n/saved_language_tag.h"

#include <QStringList>

namespace mrv {

std::optional<TranslationLocale> localeFromSavedLanguageTag(const std::optional<QString>& tag) {
  if (!tag || tag->trimmed().isEmpty()) return std::nullopt;
  QString normalized = tag->trimmed();
  normalized.replace(u'_', u'-');
  const QStringList parts = normalized.split(u'-', Qt::SkipEmptyParts);
  // A tag made only of separators, such as "-", passes the blank check but leaves no subtag for
  // first() to read.
  if (parts.isEmpty()) return std::nullopt;
  TranslationLocale locale{parts.first().toLower(), QString()};
  // Stops before index 0, so a two-letter language is never taken for the country; "zh-Hans" gets
  // none.
  for (qsizetype i = parts.size() - 1; i >= 1; --i) {
    if (parts[i].size() == 2) {
      locale.country = parts[i].toUpper();
      break;
    }
  }
  return locale;
}

}  // namespace mrv
