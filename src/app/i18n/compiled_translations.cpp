#include "app/i18n/compiled_translations.h"

#include <QFile>
#include <QtDebug>

namespace mrv {
namespace {

constexpr char kEnglish[] = "en_US";

// A built-in locale: its table name, the language name that shares its table (none for zh_TW),
// and its own text files, laid in this order over the finished English table. The English table
// itself is its base file with its second file laid over it.
struct BuiltInLocale {
  const char* name;
  const char* language;
  const char* files[2];
};

constexpr BuiltInLocale kBuiltInLocales[] = {
    {kEnglish, "en", {"en_US.base", "en_US.second"}},
    {"zh_CN", "zh", {"zh_CN.base", "zh_CN.second"}},
    {"zh_TW", nullptr, {"zh_TW"}},
    {"ja_JP", "ja", {"ja_JP"}},
    {"ko_KR", "ko", {"ko_KR"}},
    {"de_DE", "de", {"de_DE"}},
    {"es_ES", "es", {"es_ES"}},
    {"fr_FR", "fr", {"fr_FR"}},
    {"pt_BR", "pt", {"pt_BR"}},
    {"ru_RU", "ru", {"ru_RU"}},
    {"sv_SE", "sv", {"sv_SE"}},
    {"fi_FI", "fi", {"fi_FI"}},
    {"et_EE", "et", {"et_EE"}},
};

// The text files are compiled in, so a file that cannot be read is a fault of the build; it is
// reported and its layer stays empty, which shows the lower layer's texts (or the keys) instead.
TranslationTable readLayer(const char* file) {
  const QString path = QStringLiteral(":/i18n/%1.json").arg(QLatin1String(file));
  QFile data(path);
  if (!data.open(QIODevice::ReadOnly)) {
    qCritical().noquote() << "translation file missing:" << path;
    return {};
  }
  QString error;
  std::optional<TranslationTable> layer = TranslationTable::fromJson(data.readAll(), &error);
  if (!layer) {
    qCritical().noquote() << "translation file" << path << "unreadable:" << error;
    return {};
  }
  return std::move(*layer);
}

TranslationTable laidOver(TranslationTable table, const BuiltInLocale& locale) {
  for (const char* file : locale.files) {
    if (file) table.overlay(readLayer(file));
  }
  return table;
}

}  // namespace

CompiledTranslations& CompiledTranslations::map() {
  static CompiledTranslations tables = build();
  return tables;
}

CompiledTranslations CompiledTranslations::build() {
  CompiledTranslations tables;
  const TranslationTable english = laidOver({}, kBuiltInLocales[0]);
  for (const BuiltInLocale& locale : kBuiltInLocales) {
    const QString name = QLatin1String(locale.name);
    tables.put(name, std::make_shared<const TranslationTable>(
                         name == QLatin1String(kEnglish) ? english : laidOver(english, locale)));
  }
  for (const BuiltInLocale& locale : kBuiltInLocales) {
    if (locale.language) {
      tables.put(QLatin1String(locale.language), tables.table(QLatin1String(locale.name)));
    }
  }
  return tables;
}

CompiledTranslations::Table CompiledTranslations::registerPack(const QString& tag,
                                                               const TranslationTable& texts) {
  TranslationTable pack;
  if (const Table english = table(QLatin1String(kEnglish))) pack = *english;
  pack.overlay(texts);
  Table stored = std::make_shared<const TranslationTable>(std::move(pack));
  put(tag, stored);
  return stored;
}

void CompiledTranslations::put(const QString& name, Table table) {
  if (!m_tables.contains(name)) m_names.append(name);
  m_tables.emplace(name, std::move(table));
  m_lastOfLanguage.clear();
  for (const QString& each : std::as_const(m_names)) {
    m_lastOfLanguage.insert(each.section(QLatin1Char('_'), 0, 0), m_tables.value(each));
  }
}

}  // namespace mrv
