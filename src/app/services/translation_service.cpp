/*
 * Translates chat text through a configurable web endpoint and decides which languages are
 * involved. Source languages are guessed from the letters of the text first and from a hint
 * second; the target is normalised to the same set of codes so the two can be compared. When both
 * match, no request is sent. translateText hands back the original text whenever it has no usable
 * translation, so a caller cannot tell a failure from a text that needed none. The user's language
 * comes from a chain of settings that ends in English.
 */
#include "translation_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QtDebug>
#include <array>

#include "app/i18n/language_catalog.h"
#include "app/i18n/saved_language_tag.h"
#include "engine/error.h"
#include "engine/plugin_registry.h"
#include "platform/config/remote_config.h"
#include "platform/files/file_storage.h"
#include "platform/files/storage_network_access.h"
#include "platform/http/limited_fetch.h"
#include "platform/prefs/preferences.h"

namespace mrv {

namespace {

// For these languages the region is dropped wherever codes are normalised, so "pt-BR" and "pt"
// compare as equal.
constexpr std::array kCoreCodes{"en", "ja", "ko", "fr", "es", "pt", "de", "ru"};

bool isCore(const QString& code) {
  return std::any_of(kCoreCodes.cbegin(), kCoreCodes.cend(),
                     [&code](const char* core) { return code == QLatin1String(core); });
}

// Both ends of a range are inclusive.
struct ScriptRange {
  const char* code;
  char16_t from;
  char16_t to;
};

// Scripts that only one language of the translator writes; the first range found wins.
const std::array<ScriptRange, 22>& uniqueScripts() {
  static const std::array<ScriptRange, 22> table{{
      {"ka", 0x10A0, 0x10FF}, {"hy", 0x0530, 0x058F}, {"el", 0x0370, 0x03FF},
      {"he", 0x0590, 0x05FF}, {"ar", 0x0600, 0x06FF}, {"dv", 0x0780, 0x07BF},
      {"th", 0x0E00, 0x0E7F}, {"lo", 0x0E80, 0x0EFF}, {"bo", 0x0F00, 0x0FFF},
      {"my", 0x1000, 0x109F}, {"am", 0x1200, 0x137F}, {"km", 0x1780, 0x17FF},
      {"hi", 0x0900, 0x097F}, {"bn", 0x0980, 0x09FF}, {"pa", 0x0A00, 0x0A7F},
      {"gu", 0x0A80, 0x0AFF}, {"or", 0x0B00, 0x0B7F}, {"ta", 0x0B80, 0x0BFF},
      {"te", 0x0C00, 0x0C7F}, {"kn", 0x0C80, 0x0CFF}, {"ml", 0x0D00, 0x0D7F},
      {"si", 0x0D80, 0x0DFF},
  }};
  return table;
}

// Compares single UTF-16 units. Characters above U+FFFF appear as surrogate pairs, which lie
// outside every range used here, so emoji do not influence the guess.
bool hasIn(const QString& text, char16_t from, char16_t to) {
  return std::any_of(text.cbegin(), text.cend(),
                     [from, to](QChar c) { return c.unicode() >= from && c.unicode() <= to; });
}

bool hasAnyOf(const QString& text, const char* letters) {
  const QString set = QString::fromUtf8(letters);
  return std::any_of(text.cbegin(), text.cend(), [&set](QChar c) { return set.contains(c); });
}

// Matches plain letters, whitespace and four punctuation marks only. "Hello, you!" matches, while
// "Don't" or "Room 5" do not and leave the guess open, so that a hint can decide.
const QRegularExpression& englishPattern() {
  static const QRegularExpression pattern(QStringLiteral("^[a-zA-Z\\s.,!?]+$"));
  return pattern;
}

// Languages as recognisers name them.
constexpr std::pair<const char*, const char*> kRecogniserNames[] = {
    {"chinese", "zh-CN"}, {"mandarin", "zh-CN"}, {"cantonese", "zh-CN"}, {"english", "en"},
    {"japanese", "ja"},   {"korean", "ko"},      {"french", "fr"},       {"spanish", "es"},
    {"portuguese", "pt"}, {"german", "de"},      {"russian", "ru"},
};

}  // namespace

TranslationService::Dependencies TranslationService::Dependencies::fromApp() {
  const auto files = PluginRegistry::instance().tryGet<platform::files::FileStorage>();
  // The configuration is read at each call of the endpoint function, so a value that arrives after
  // start-up is picked up without rebuilding the service.
  const auto setting = [](const char* key) {
    const auto config = PluginRegistry::instance().tryGet<platform::config::RemoteConfig>();
    return config ? config->getString(QString::fromLatin1(key)).trimmed() : QString();
  };
  return {.network = std::make_shared<platform::files::StorageNetworkAccessManager>(
              files ? files->downloadServer() : nullptr),
          .endpoint = [setting] { return QUrl(setting(kEndpointKey)); },
          .preferences = {},
          .time = nullptr};
}

TranslationService::TranslationService(Dependencies dependencies)
    : m_deps(std::move(dependencies)) {}

TranslationService::~TranslationService() = default;

bool TranslationService::available() const {
  const QUrl endpoint = m_deps.endpoint ? m_deps.endpoint() : QUrl();
  return platform::http::isFetchableWebUrl(endpoint);
}

// Goes from the most telling letters to the least, and the order decides the result. Blank text
// and text that fits no test give nullopt.
std::optional<QString> TranslationService::guessLanguage(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  // Kana must be tested before the ideographs, because Japanese mixes both: "日本語です" is "ja"
  // through its last two characters, whereas "日本" alone has no kana and becomes "zh-CN".
  if (hasIn(text, 0x3040, 0x309f) || hasIn(text, 0x30a0, 0x30ff)) return QStringLiteral("ja");
  if (hasIn(text, 0xac00, 0xd7af)) return QStringLiteral("ko");
  if (hasIn(text, 0x4e00, 0x9fff)) return QStringLiteral("zh-CN");
  // The order is that of the table, not of the text: a message with Greek letters followed by one
  // Georgian letter gives "ka".
  for (const ScriptRange& script : uniqueScripts()) {
    if (hasIn(text, script.from, script.to)) return QString::fromLatin1(script.code);
  }
  const QString lower = text.toLower();
  if (hasIn(lower, u'а', u'я') || lower.contains(QChar(u'ё'))) return QStringLiteral("ru");
  // The letter sets overlap, so the first match wins: "über" is "de" although ü is also in the
  // French and Spanish sets, "café" is "fr", "está" is "es" because á is missing from the French
  // set, and "não" is "pt".
  if (hasAnyOf(lower, "äöüß")) return QStringLiteral("de");
  if (hasAnyOf(lower, "àâäéèêëïîôöùûüÿç")) return QStringLiteral("fr");
  if (hasAnyOf(lower, "ñáéíóúü")) return QStringLiteral("es");
  if (hasAnyOf(lower, "ãõáéíóúâêôç")) return QStringLiteral("pt");
  if (englishPattern().match(text.trimmed()).hasMatch()) return QStringLiteral("en");
  return std::nullopt;
}

// Like guessLanguage, but undecided text counts as English, so only blank text gives nullopt.
std::optional<QString> TranslationService::detectLanguage(const QString& text) {
  if (text.trimmed().isEmpty()) return std::nullopt;
  return guessLanguage(text).value_or(QStringLiteral("en"));
}

// Brings codes to one spelling: "zh_Hans" becomes "zh-CN", "zh-HK" becomes "zh-TW" and "pt-BR"
// becomes "pt".
std::optional<QString> TranslationService::normalizeTranslateCode(const QString& code) {
  if (code.trimmed().isEmpty()) return std::nullopt;
  const QString c = code.trimmed().replace(QLatin1Char('_'), QLatin1Char('-')).toLower();
  if (c == QLatin1String("zh") || c == QLatin1String("zh-cn") || c == QLatin1String("zh-hans"))
    return QStringLiteral("zh-CN");
  for (const char* traditional : {"zh-tw", "zh-hk", "zh-mo", "zh-hant"}) {
    if (c == QLatin1String(traditional)) return QStringLiteral("zh-TW");
  }
  const QString primary = c.section(QLatin1Char('-'), 0, 0);
  if (isCore(primary)) return primary;
  // Other codes of up to five characters keep their region in lower case, as in "nl-be"; longer
  // ones are cut to the primary part, so "sr-Latn" becomes "sr".
  return c.size() <= 5 ? c : primary;
}

// Simplified and traditional Chinese count as different here. If either code is blank, the raw
// strings are compared.
bool TranslationService::sameTranslateFamily(const QString& a, const QString& b) {
  const auto na = normalizeTranslateCode(a);
  const auto nb = normalizeTranslateCode(b);
  if (na && nb) return *na == *nb;
  return a == b;
}

std::optional<QString> TranslationService::mapLocaleToTranslateCode(
    const std::optional<TranslationLocale>& locale) {
  if (!locale) return std::nullopt;
  // The platform's canonical forms: deprecated subtags replaced by their current ones.
  const QLocale platform(locale->name());
  QString language = locale->language.toLower();
  // QLocale falls back to the C locale for a name it does not know; the locale's own language
  // subtag is kept then.
  if (platform.language() != QLocale::C && platform.language() != QLocale::AnyLanguage)
    language = QLocale::languageToCode(platform.language()).toLower();
  const QString country = locale->country.toUpper();
  if (language == QLatin1String("zh")) {
    // The country alone selects the Chinese script: "zh" with HK gives "zh-TW", "zh" without a
    // country gives "zh-CN".
    const bool traditional = country == QLatin1String("TW") || country == QLatin1String("HK") ||
                             country == QLatin1String("MO");
    return traditional ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
  }
  if (isCore(language)) return language;
  if (const LanguageEntry* entry = LanguageCatalog::byTag(language)) return entry->code;
  return std::nullopt;
}

// Asks the saved preference, then the app's current locale, then the device. A value that is
// missing or maps to no supported code passes the decision on to the next source instead of ending
// the search.
QString TranslationService::getUserLanguage() const {
  const auto prefs = m_deps.preferences
                         ? m_deps.preferences()
                         : PluginRegistry::instance().tryGet<platform::Preferences>();
  if (prefs) {
    const auto saved = prefs->getString(QString::fromLatin1(kLocalePrefKey));
    if (const auto code = mapLocaleToTranslateCode(localeFromSavedLanguageTag(saved))) return *code;
  }
  if (const auto code = mapLocaleToTranslateCode(Translator::instance().locale().get()))
    return *code;
  const QLocale device = QLocale::system();
  if (const auto code = mapLocaleToTranslateCode(TranslationLocale::fromName(device.name())))
    return *code;
  return QStringLiteral("en");
}

// Accepts names as well as codes: "Mandarin" gives "zh-CN" through the table, and "pt_BR" gives
// "pt" through the code shape and the normalisation. Empty, "auto" and "unknown" count as no hint.
std::optional<QString> TranslationService::mapWhisperLanguage(const std::optional<QString>& value) {
  if (!value) return std::nullopt;
  const QString v = value->trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
  if (v.isEmpty() || v == QLatin1String("auto") || v == QLatin1String("unknown"))
    return std::nullopt;
  for (const auto& [name, code] : kRecogniserNames) {
    if (v == QLatin1String(name)) return QString::fromLatin1(code);
  }
  if (const auto code = LanguageCatalog::codeForEnglishName(v)) return code;
  // Names are tried before this shape test, which keeps arbitrary longer words from passing as
  // language codes.
  static const QRegularExpression codeShape(QStringLiteral("^[a-z]{2,3}(-[a-z]{2,4})?$"));
  if (codeShape.match(v).hasMatch()) return normalizeTranslateCode(v);
  return std::nullopt;
}

// The text outranks the hint: kana with the hint "english" still gives "ja". This uses
// guessLanguage and not detectLanguage, whose English fallback would keep the hint from ever being
// used.
QString TranslationService::resolveSourceLang(const QString& text,
                                              const std::optional<QString>& whisperOrHint) {
  if (const auto guessed = guessLanguage(text)) return *guessed;
  if (const auto hinted = mapWhisperLanguage(whisperOrHint)) return *hinted;
  return QStringLiteral("auto");
}

bool TranslationService::isTranslationForCurrentUser(const std::optional<QString>& text) const {
  if (!text || text->trimmed().isEmpty()) return false;
  const auto detected = detectLanguage(*text);
  // Because of detectLanguage's fallback, a text such as "1234" counts as the user's language when
  // that is English.
  return detected && sameTranslateFamily(*detected, getUserLanguage());
}

QUrl TranslationService::requestUrl(const QUrl& endpoint, const QString& source,
                                    const QString& target, const QString& text) {
  QUrl url = endpoint;
  // Replaces any path the endpoint has, and setQuery below replaces its query; scheme, host and
  // port stay.
  url.setPath(QStringLiteral("/translate_a/single"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("client"), QStringLiteral("gtx"));
  query.addQueryItem(QStringLiteral("sl"), source);
  query.addQueryItem(QStringLiteral("tl"), target);
  query.addQueryItem(QStringLiteral("dt"), QStringLiteral("t"));
  // Every reserved character of the text is encoded, "+" and "&" included.
  query.addQueryItem(QStringLiteral("q"), QString::fromLatin1(QUrl::toPercentEncoding(text)));
  url.setQuery(query);
  return url;
}

QCoro::Task<QString> TranslationService::translateText(QString text, QString sourceLanguage,
                                                       QString targetLanguage) {
  if (text.trimmed().isEmpty()) co_return text;
  const QString target = normalizeTranslateCode(targetLanguage).value_or(targetLanguage);
  QString hint = QStringLiteral("auto");
  // Recogniser names are tried first, so "english" becomes "en". A value that cannot be mapped is
  // passed on as it is, and resolveSourceLang then reduces it to "auto" unless the text itself
  // decides.
  if (!sourceLanguage.trimmed().isEmpty() && sourceLanguage != QLatin1String("auto")) {
    hint = mapWhisperLanguage(sourceLanguage)
               .value_or(normalizeTranslateCode(sourceLanguage).value_or(sourceLanguage));
  }
  const QString source = resolveSourceLang(text, hint);
  // With "auto" the source is unknown, so the request has to go out and the comparison is made on
  // the answer instead.
  if (source != QLatin1String("auto") && sameTranslateFamily(source, target)) co_return text;
  const QUrl endpoint = m_deps.endpoint ? m_deps.endpoint() : QUrl();
  if (!platform::http::isFetchableWebUrl(endpoint) || !m_deps.network) co_return text;
  try {
    const platform::http::FetchLimits limits{.maxBytes = 1024 * 1024,
                                             .maxRedirects = 0,
                                             .timeLimit = kRequestLimit,
                                             .configuredHost = true};
    auto fetching =
        platform::http::fetchLimited(*m_deps.network, requestUrl(endpoint, source, target, text),
                                     limits, m_deps.time ? *m_deps.time : clock());
    const platform::http::LimitedReply reply = co_await std::move(fetching);
    // A truncated body would be broken JSON, so it is treated like a failed request.
    if (reply.status != 200 || reply.truncated) co_return text;
    // Invalid JSON gives a null document and thus an empty array, which the next check turns into
    // the original text.
    const QJsonArray answer = QJsonDocument::fromJson(reply.body).array();
    if (answer.isEmpty() || !answer.at(0).isArray()) co_return text;
    // The third element is read as the language of the source. If it is already the target, the
    // original is returned and not a rewording; this covers sources sent as "auto" and wrong
    // guesses.
    if (answer.size() >= 3 && answer.at(2).isString()) {
      const auto detected = normalizeTranslateCode(answer.at(2).toString());
      if (detected && sameTranslateFamily(*detected, target)) co_return text;
    }
    // Only text comes out of the answer: the segments' strings, in order.
    QString out;
    for (const QJsonValue& segment : answer.at(0).toArray()) {
      // A segment that is not an array converts to an empty one, whose element 0 is undefined and
      // not a string, so odd segments are skipped without an error.
      const QJsonValue first = segment.toArray().at(0);
      if (first.isString()) out += first.toString();
    }
    // An answer without any text is no translation.
    co_return out.isEmpty() ? text : out;
  } catch (const std::exception& e) {
    qDebug() << "translation failed:" << e.what();
  }
  co_return text;
}

}  // namespace mrv
