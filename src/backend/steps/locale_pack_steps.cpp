/*
 * Turns a map of English texts into one flat list of lines, has an HTTP translator translate them
 * in batches, and puts the texts together again from their lines. The line index ties it together:
 * each text remembers its slice of the list, and the translator fills a result list of the same
 * length, slot by slot. Translator failures end as empty slots rather than errors, so they cost
 * single texts and not the whole call. Placeholders are protected before the texts are split and
 * restored after they are joined, since the translator sees only bare lines.
 */
#include "backend/steps/locale_pack_steps.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <algorithm>
#include <memory>
#include <optional>

#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/functions/locale_pack_placeholders.h"

namespace mrv::backend {
namespace {

using platform::functions::LocalePackPlaceholders;

// The language goes into the request's address as it is, so it must be a plain language code
// ("bho", "zh-CN"), never anything that changes the address.
bool isLanguageCode(const QString& code) {
  // Static, so the pattern is compiled once. "zh-CN" and "zh-Hant" pass; "es-419" does not, as the
  // region part takes letters only.
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z]{2,3}(-[A-Za-z]{2,4})?$"));
  return pattern.match(code).hasMatch();
}

// Its coroutines use the members through `this`, so the object must outlive the tasks it hands
// out; buildLocalePack keeps it in its own frame while it waits.
class PackTranslator {
 public:
  PackTranslator(std::shared_ptr<QNetworkAccessManager> network, TranslatorSettings settings,
                 QString language)
      : m_network(std::move(network)),
        m_settings(std::move(settings)),
        m_language(std::move(language)) {}

  // Every line's translation, or an empty slot where none came.
  QCoro::Task<QList<std::optional<QString>>> translateLines(QStringList lines) {
    QList<std::optional<QString>> results(lines.size());
    qsizetype start = 0;
    while (start < lines.size()) {
      qsizetype end = start + 1;
      // The first line is taken whatever its length, so each round moves forward. After a line of
      // 2000 characters (2001 counted), one of 1498 still fits (3500), while one of 1499 starts
      // the next batch.
      qsizetype chars = lines[start].size() + 1;
      while (end < lines.size() && chars + lines[end].size() + 1 <= kTranslatorBatchChars) {
        chars += lines[end].size() + 1;
        ++end;
      }
      auto translating = translateRange(lines, results, start, end);
      co_await std::move(translating);
      start = end;
    }
    co_return results;
  }

 private:
  // Fills the slots [start, end) of `results`. Both lists are references into the caller's frame,
  // which stays valid because each caller awaits the task before going on.
  QCoro::Task<> translateRange(const QStringList& lines, QList<std::optional<QString>>& results,
                               qsizetype start, qsizetype end) {
    const QStringList range = lines.mid(start, end - start);
    const bool allBlank = std::all_of(range.begin(), range.end(),
                                      [](const QString& line) { return line.trimmed().isEmpty(); });
    if (allBlank) {
      for (qsizetype i = start; i < end; ++i) results[i] = lines[i];
      co_return;
    }
    auto asking = request(range.join(QLatin1Char('\n')));
    const std::optional<QString> answer = co_await std::move(asking);
    if (answer) {
      const QStringList answered = answer->split(QLatin1Char('\n'));
      // The line count is the only sign that answer and question still line up; with a line merged
      // or added, translations would land in the slots of their neighbours.
      if (answered.size() == range.size()) {
        for (qsizetype i = start; i < end; ++i) {
          // A blank line keeps its original spacing, whatever came back for it.
          results[i] = lines[i].trimmed().isEmpty() ? lines[i] : answered[i - start].trimmed();
        }
        co_return;
      }
    }
    // Reached after a failed request as well as after a wrong line count. A single line cannot be
    // split further, so its slot stays empty.
    if (end - start <= 1) co_return;
    // For the range [0, 5) the halves are [0, 2) and [2, 5): no line is lost or sent in both.
    const qsizetype middle = (start + end) / 2;
    auto first = translateRange(lines, results, start, middle);
    co_await std::move(first);
    auto second = translateRange(lines, results, middle, end);
    co_await std::move(second);
  }

  struct Reply {
    int status = 0;
    QByteArray body;
  };

  QCoro::Task<Reply> post(const QString& text) {
    QUrl url = m_settings.host;
    QString path = url.path();
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    url.setPath(path + QStringLiteral("translate_a/single"));
    // Replaces any query the configured address had. The language is inserted unescaped, which
    // relies on the isLanguageCode check in buildLocalePack.
    url.setQuery(QStringLiteral("client=gtx&dt=t&sl=en&tl=") + m_language);
    QNetworkRequest request(url);
    request.setRawHeader("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
    if (!m_settings.apiKey.isEmpty())
      request.setRawHeader("authorization", "Bearer " + m_settings.apiKey.toUtf8());
    QPointer<QNetworkReply> reply = m_network->post(request, "q=" + QUrl::toPercentEncoding(text));
    Completer<> finished;
    QObject::connect(reply, &QNetworkReply::finished,
                     [finished]() mutable { finished.complete(); });
    try {
      // The completer is a parameter, not a capture: the lambda is a temporary, and its captures
      // would be gone once the coroutine resumes.
      co_await withTimeout([](Completer<> done) -> QCoro::Task<> { co_await done; }(finished),
                           m_settings.attemptLimit);
    } catch (const TimeoutError&) {
      if (reply) {
        reply->abort();
        reply->deleteLater();
      }
      throw Error(errc::kDeadlineExceeded, QStringLiteral("the translator did not answer in time"));
    }
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read.
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // No HTTP status means that no response arrived at all. Error statuses do carry one and are
    // left to request() to judge.
    if (status == 0) {
      throw Error(errc::kUnavailable, QStringLiteral("the translator cannot be reached (%1)")
                                          .arg(static_cast<int>(reply->error())));
    }
    co_return Reply{status, reply->readAll()};
  }

  // The translated text, or nothing; retried while the translator is busy or failing.
  QCoro::Task<std::optional<QString>> request(QString text) {
    for (int attempt = 0; attempt < kTranslatorAttempts; ++attempt) {
      try {
        auto posting = post(text);
        const Reply reply = co_await std::move(posting);
        // A parse error is thrown into the catch below and leads to another attempt; an empty
        // result from parse() is final.
        if (reply.status == 200) co_return parse(reply.body);
        if (reply.status != 429 && reply.status < 500) co_return std::nullopt;
      } catch (const Error& e) {
        // Names what failed, never the request: its address and headers carry the settings.
        qDebug().noquote() << "locale pack translator:" << e.message();
      }
      // Stands outside the handler because co_await is not allowed inside a catch block.
      auto pause = clock().sleep(Millis(2000LL << attempt));
      co_await std::move(pause);
    }
    co_return std::nullopt;
  }

  // The translation in a body of status 200; nothing for a document of another shape. A body
  // that is no JSON at all (cut off on the way, a proxy's page) fails the attempt, so it is sent
  // again like any other failed attempt.
  static std::optional<QString> parse(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
      throw Error(errc::kDataLoss,
                  QStringLiteral("the translator's answer does not parse: ") + error.errorString());
    }
    const QJsonArray document = json.array();
    if (document.isEmpty() || !document.first().isArray()) return std::nullopt;
    QString text;
    // Joins the first element of each segment: [[["Hola ","Hello "],["mundo","world"]]] gives
    // "Hola mundo".
    for (const QJsonValue& segment : document.first().toArray()) {
      if (segment.isArray()) text += segment.toArray().first().toString();
    }
    return text;
  }

  std::shared_ptr<QNetworkAccessManager> m_network;
  TranslatorSettings m_settings;
  QString m_language;
};

struct ProtectedText {
  QString key;
  QString english;
  QStringList placeholders;
  qsizetype firstLine = 0;
  qsizetype lineCount = 0;
};

QCoro::Task<QVariant> buildLocalePack(CallContext context, QVariant data,
                                      std::shared_ptr<QNetworkAccessManager> network,
                                      TranslatorSettings settings) {
  callerOf(context, QStringLiteral("sign in to download a language pack"));
  if (!settings.configured()) {
    throw Error(errc::kUnavailable, QStringLiteral("Language packs are not available: no "
                                                   "translator is set up on this backend"));
  }
  const QVariantMap request = data.toMap();
  // Answered after the settings check, so it tells that a translator is configured, without
  // contacting it.
  if (request.value(QStringLiteral("probe")).toBool())
    co_return QVariantMap{{QStringLiteral("available"), true}};
  const QString language = request.value(QStringLiteral("language")).toString();
  if (!isLanguageCode(language))
    throw Error(errc::kInvalidArgument, QStringLiteral("\"language\" must be a language code"));
  const QVariant strings = request.value(QStringLiteral("strings"));
  if (strings.typeId() != QMetaType::QVariantMap)
    throw Error(errc::kInvalidArgument, QStringLiteral("\"strings\" must map keys to texts"));

  QList<ProtectedText> texts;
  QStringList lines;
  const QVariantMap asked = strings.toMap();
  for (auto it = asked.cbegin(); it != asked.cend(); ++it) {
    if (it.value().typeId() != QMetaType::QString)
      throw Error(errc::kInvalidArgument, QStringLiteral("\"strings\" must map keys to texts"));
    ProtectedText text{.key = it.key(), .english = it.value().toString()};
    const QStringList own =
        LocalePackPlaceholders::protect(text.english, &text.placeholders).split(QLatin1Char('\n'));
    // A text of two lines followed by one of a single line get the slices 0–1 and 2. An empty text
    // still takes one line.
    text.firstLine = lines.size();
    text.lineCount = own.size();
    lines += own;
    texts.append(std::move(text));
  }

  PackTranslator translator(network, settings, language);
  auto translating = translator.translateLines(lines);
  const QList<std::optional<QString>> results = co_await std::move(translating);
  QVariantMap translated;
  for (const ProtectedText& text : std::as_const(texts)) {
    QStringList own;
    for (qsizetype i = text.firstLine; i < text.firstLine + text.lineCount; ++i) {
      if (!results[i]) break;
      own.append(*results[i]);
    }
    // One missing line drops the whole text, so no half-translated text goes out.
    if (own.size() != text.lineCount) continue;
    const QString restored =
        LocalePackPlaceholders::restore(own.join(QLatin1Char('\n')), text.placeholders);
    if (restored.trimmed().isEmpty()) continue;
    if (!LocalePackPlaceholders::sameTokens(text.english, restored)) continue;
    translated.insert(text.key, restored);
  }
  co_return QVariantMap{{QStringLiteral("strings"), translated}};
}

}  // namespace

TranslatorSettings TranslatorSettings::fromEnvironment() {
  TranslatorSettings settings;
  const QString host = qEnvironmentVariable("MAROVINE_TRANSLATOR_URL");
  if (!host.isEmpty()) settings.host = QUrl(host);
  settings.apiKey = qEnvironmentVariable("MAROVINE_TRANSLATOR_KEY");
  return settings;
}

void registerLocalePackSteps(FunctionHost& host, TranslatorSettings settings) {
  // One manager serves all calls; the step and each running call share its ownership.
  auto network = std::make_shared<QNetworkAccessManager>();
  host.registerStep(QStringLiteral("buildLocalePack"),
                    [network, settings](CallContext c, QVariant d) {
                      return buildLocalePack(std::move(c), std::move(d), network, settings);
                    });
}

}  // namespace mrv::backend
