#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "app/i18n/translation_table.h"

namespace mrv {

// The translation tables by name: the thirteen built-in locales ("en_US", "zh_CN", ...), twelve
// bare language names that share a locale's table ("en" is the en_US table; zh_TW has none), and
// one table per registered language pack under the pack's tag, in registration order.
class CompiledTranslations {
 public:
  using Table = std::shared_ptr<const TranslationTable>;

  // The process-wide tables, built at the first call and kept for the run, so packs registered
  // later are seen by every reader.
  static CompiledTranslations& map();
  // New tables from the bundled text files (resources under ":/i18n").
  static CompiledTranslations build();

  // Stores a copy of the "en_US" table with `texts` laid over it under `tag`, and returns it. A
  // tag registered before keeps its place in the registration order.
  Table registerPack(const QString& tag, const TranslationTable& texts);

  const QStringList& names() const { return m_names; }
  bool contains(const QString& name) const { return m_tables.contains(name); }
  // Null when no table has the name.
  Table table(const QString& name) const { return m_tables.value(name); }
  // Among the tables whose name before the first "_" is `language`, the one registered last; null
  // when there is none.
  Table lastTableOfLanguage(const QString& language) const {
    return m_lastOfLanguage.value(language);
  }

 private:
  void put(const QString& name, Table table);

  QStringList m_names;
  QHash<QString, Table> m_tables;
  QHash<QString, Table> m_lastOfLanguage;
};

}  // namespace mrv
