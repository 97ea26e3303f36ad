/*
 * Finds the country a free text names. The text is trimmed and lowered, then taken as a code if it
 * is just two letters, and otherwise searched for the aliases in the table. The search covers the
 * whole table, because a later row may hold a longer match. Aliases must be written in lower case
 * there, or they can never match the lowered text.
 */
#include "platform/country_hint.h"

#include <QRegularExpression>
#include <initializer_list>

namespace mrv::platform {
namespace {

bool isIso2(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2}$"));
  return pattern.match(text).hasMatch();
}

struct CountryAliases {
  const char* code;
  std::initializer_list<const char*> aliases;
};

// Names and common short forms, in English, the country's own language and Chinese.
const CountryAliases kCountryAliases[] = {
    {"US", {"united states", "usa", "america", "u.s.", "u.s.a."}},
    {"CN", {"china", "中国", "prc", "people's republic of china"}},
    {"JP", {"japan", "日本", "nippon", "nihon"}},
    {"GB", {"united kingdom", "uk", "great britain", "england", "britain"}},
    {"DE", {"germany", "deutschland", "德国"}},
    {"FR", {"france", "法国"}},
    {"CA", {"canada", "加拿大"}},
    {"AU", {"australia", "澳大利亚"}},
    {"IN", {"india", "印度"}},
    {"BR", {"brazil", "brasil", "巴西"}},
    {"MX", {"mexico", "méxico", "墨西哥"}},
    {"RU", {"russia", "россия", "российская федерация", "俄罗斯"}},
    {"KR", {"south korea", "korea", "대한민국", "韩国"}},
    {"SG", {"singapore", "新加坡"}},
    {"HK", {"hong kong", "香港"}},
    {"TW", {"taiwan", "台灣", "台湾"}},
    {"MY", {"malaysia", "马来西亚"}},
    {"TH", {"thailand", "泰国"}},
    {"ID", {"indonesia", "印度尼西亚"}},
    {"IL", {"israel", "以色列"}},
    {"ES", {"spain", "españa", "西班牙"}},
    {"IT", {"italy", "italia", "意大利"}},
    {"EE", {"estonia", "eesti", "爱沙尼亚"}},
    {"FI", {"finland", "suomi", "芬兰"}},
    {"SE", {"sweden", "sverige", "瑞典"}},
    {"NO", {"norway", "norge", "挪威"}},
    {"DK", {"denmark", "danmark", "丹麦"}},
    {"NL", {"netherlands", "holland", "荷兰"}},
    {"PL", {"poland", "polska", "波兰"}},
    {"PT", {"portugal", "葡萄牙"}},
    {"IE", {"ireland", "éire", "爱尔兰"}},
    {"NZ", {"new zealand", "新西兰"}},
    {"PH", {"philippines", "菲律宾"}},
    {"VN", {"vietnam", "viet nam", "越南"}},
    {"AE", {"united arab emirates", "uae", "阿联酋"}},
};

// Scripts written without blanks between words, where an alias may sit inside a longer text.
bool isWrittenWithoutBlanks(QChar c) {
  // Hangul is not among these scripts, so a Korean alias needs word borders as a Latin one does.
  switch (c.script()) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
      return true;
    default:
      return false;
  }
}

// A position outside the text counts as no word character, which makes both ends of the text word
// borders; callers may pass -1 or text.size().
bool isWordChar(const QString& text, qsizetype at) {
  return at >= 0 && at < text.size() && text.at(at).isLetterOrNumber();
}

// Whether `alias` stands in `hint` as whole words (or, for scripts without blanks, anywhere).
bool containsAlias(const QString& hint, const QString& alias) {
  // The alias's first character decides for the whole alias, so an alias should not mix scripts.
  const bool anywhere = isWrittenWithoutBlanks(alias.front());
  // A hit inside a longer word does not end the search. In "indiana, india" the hit at 0 is
  // followed by "n" and fails, and the one at 9 succeeds.
  for (qsizetype at = hint.indexOf(alias); at >= 0; at = hint.indexOf(alias, at + 1)) {
    if (anywhere) return true;
    // A side where the alias itself has a punctuation mark needs no border: "u.s." is found in
    // "u.s.a" although a letter follows.
    const bool startsWord = !isWordChar(hint, at - 1) || !alias.front().isLetterOrNumber();
    const bool endsWord = !isWordChar(hint, at + alias.size()) || !alias.back().isLetterOrNumber();
    if (startsWord && endsWord) return true;
  }
  return false;
}

}  // namespace

std::optional<QString> isoFromCountryHint(const QString& hint) {
  const QString text = hint.trimmed().toLower();
  if (text.isEmpty()) return std::nullopt;
  // The letters are not looked up in the table, so "ch" gives "CH" although no row has it.
  if (text.size() == 2 && isIso2(text)) return text.toUpper();
  // The longest alias found wins, so that "印度尼西亚" is Indonesia and not India.
  std::optional<QString> best;
  qsizetype bestLength = 0;
  for (const CountryAliases& row : kCountryAliases) {
    for (const char* aliasText : row.aliases) {
      const QString alias = QString::fromUtf8(aliasText);
      // Only a strictly longer alias replaces the best one, so on a tie the earlier row stays:
      // "canada, france" gives FR, since both names have six letters and FR comes first. Comparing
      // lengths first also saves needless searches.
      if (alias.size() > bestLength && containsAlias(text, alias)) {
        best = QString::fromLatin1(row.code);
        bestLength = alias.size();
      }
    }
  }
  return best;
}

}  // namespace mrv::platform
