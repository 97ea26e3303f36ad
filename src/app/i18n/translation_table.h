#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <utility>

namespace mrv {

// One table of texts by translation key, in the order the keys were first added.
class TranslationTable {
 public:
  TranslationTable() = default;
  TranslationTable(std::initializer_list<std::pair<QString, QString>> entries);

  // Reads a JSON object whose values are texts, keeping the keys in the order the data lists them.
  // Nothing when the data is anything else; `error` then says why.
  static std::optional<TranslationTable> fromJson(const QByteArray& json, QString* error = nullptr);

  // A key already present keeps its place and takes the new text; a new key goes last.
  void set(const QString& key, const QString& text);
  // Lays `over` on this table: its texts win, and its keys that this table lacks follow in its
  // order.
  void overlay(const TranslationTable& over);

  bool contains(const QString& key) const { return m_texts.contains(key); }
  // The key's text, or null when the table does not hold the key.
  const QString* find(const QString& key) const;
  QString value(const QString& key) const { return m_texts.value(key); }
  const QStringList& keys() const { return m_keys; }
  qsizetype size() const { return m_keys.size(); }

 private:
  QStringList m_keys;
  QHash<QString, QString> m_texts;
};

}  // namespace mrv
