#include "app/i18n/translation_table.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace mrv {
namespace {

QString decodeJsonString(const QByteArray& token) {
  // Most keys hold no escapes; the rest go through the JSON reader.
  const QByteArray inner = token.mid(1, token.size() - 2);
  if (!inner.contains('\\')) return QString::fromUtf8(inner);
  return QJsonDocument::fromJson('[' + token + ']').array().at(0).toString();
}

// QJsonObject keeps its keys sorted, so the order of the keys comes from a scan of the data itself.
// The data has already been read as a valid JSON object: every string that stands at depth one and
// is followed by a colon is one of its keys.
QStringList keysInDataOrder(const QByteArray& json) {
  QStringList keys;
  int depth = 0;
  const qsizetype n = json.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char c = json[i];
    if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      --depth;
    } else if (c == '"') {
      const qsizetype start = i;
      for (++i; i < n && json[i] != '"'; ++i) {
        if (json[i] == '\\') ++i;
      }
      const qsizetype end = i;  // the closing quote
      qsizetype next = end + 1;
      while (next < n && QChar::isSpace(uchar(json[next]))) ++next;
      if (depth == 1 && next < n && json[next] == ':') {
        keys.append(decodeJsonString(json.mid(start, end - start + 1)));
      }
    }
  }
  return keys;
}

}  // namespace

TranslationTable::TranslationTable(std::initializer_list<std::pair<QString, QString>> entries) {
  for (const auto& [key, text] : entries) set(key, text);
}

std::optional<TranslationTable> TranslationTable::fromJson(const QByteArray& json, QString* error) {
  const auto fail = [error](const QString& why) -> std::optional<TranslationTable> {
    if (error) *error = why;
    return std::nullopt;
  };
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    return fail(
        QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
  }
  if (!document.isObject()) return fail(QStringLiteral("not a JSON object"));
  const QJsonObject object = document.object();

  TranslationTable table;
  for (const QString& key : keysInDataOrder(json)) {
    const QJsonValue text = object.value(key);
    if (!text.isString()) return fail(QStringLiteral("the value of \"%1\" is not a text").arg(key));
    table.set(key, text.toString());
  }
  if (table.size() != object.size())
    return fail(QStringLiteral("the keys could not be put in order"));
  return table;
}

void TranslationTable::set(const QString& key, const QString& text) {
  // Read before writing: a language's table starts as a copy of the English one that shares its
  // storage, and a layer that only repeats English texts must not make it copy the whole table.
  const auto found = m_texts.constFind(key);
  if (found == m_texts.constEnd()) {
    m_keys.append(key);
    m_texts.insert(key, text);
  } else if (*found != text) {
    m_texts.insert(key, text);
  }
}

void TranslationTable::overlay(const TranslationTable& over) {
  for (const QString& key : over.m_keys) set(key, over.m_texts.value(key));
}

const QString* TranslationTable::find(const QString& key) const {
  const auto it = m_texts.constFind(key);
  return it == m_texts.constEnd() ? nullptr : &it.value();
}

}  // namespace mrv
