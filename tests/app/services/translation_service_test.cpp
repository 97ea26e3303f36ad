/*
 * Checks how a text gets a language code, how that code shapes the request to the translation
 * endpoint, and how a voice message becomes text. The static language functions run through tables
 * of inputs and expected codes. translateText runs against a loopback server, whose pages are
 * filed under the URL that the service builds, while a fake clock drives the time limit; when it
 * gets no usable answer it returns the text it was given. Transcription gets its backend step as a
 * lambda that records the payload and answers as the current case says.
 */
#include "app/services/translation_service.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QTest>

#include "app/i18n/saved_language_tag.h"
#include "app/i18n/translator.h"
#include "app/services/speech_to_text_service.h"
#include "engine/error.h"
#include "engine/fake_clock.h"
#include "platform/prefs/file_preferences.h"
#include "support/loopback_web_server.h"
#include "support/tasks.h"
#include "support/temp_workspace.h"

namespace mrv::test {
namespace {

using Opt = std::optional<QString>;

TEST(TranslationLanguagesTest, TheCharactersOfATextNameItsLanguage) {
  // Latin letters alone do not settle a guess: "See you soon, ok?" gives en, while "Room 42" gives
  // none, just as emoji and blanks do.
  const struct {
    QString text;
    Opt guessed;
  } cases[] = {
      {QStringLiteral("今日は東京へ行きます"), QStringLiteral("ja")},  // kana before kanji
      {QStringLiteral("明天见"), QStringLiteral("zh-CN")},
      {QStringLiteral("안녕하세요"), QStringLiteral("ko")},
      {QStringLiteral("Привет, как дела"), QStringLiteral("ru")},
      {QStringLiteral("გამარჯობა"), QStringLiteral("ka")},
      {QStringLiteral("مرحبا بكم"), QStringLiteral("ar")},
      {QStringLiteral("Grüße aus München"), QStringLiteral("de")},
      // The French test runs before the Spanish one.
      {QStringLiteral("¿Qué tal?"), QStringLiteral("fr")},
      {QStringLiteral("Não sei"), QStringLiteral("pt")},
      {QStringLiteral("  See you soon, ok?  "), QStringLiteral("en")},
      {QStringLiteral("Room 42"), std::nullopt},
      {QStringLiteral("🧗🧗"), std::nullopt},
      {QStringLiteral("   "), std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TranslationService::guessLanguage(c.text), c.guessed) << c.text.toStdString();
  // Where guessLanguage has no guess for "Room 42", detectLanguage falls back to en. Blank text
  // has no language even here.
  EXPECT_EQ(TranslationService::detectLanguage(QStringLiteral("Room 42")), Opt("en"));
  EXPECT_EQ(TranslationService::detectLanguage(QStringLiteral(" ")), std::nullopt);
}

TEST(TranslationLanguagesTest, CodesFromLocalesAndRecognisersFallIntoFamilies) {
  // Region and script are dropped for pt_BR, es-419 and sr-Latn-RS, but Chinese keeps two
  // variants: Hant and HK lead to zh-TW, bare zh to zh-CN. A tag such as zh-sg passes through as
  // it is instead of joining zh-CN.
  const struct {
    QString code;
    Opt normalized;
  } codes[] = {
      {"pt_BR", "pt"},    {"zh_Hant", "zh-TW"}, {"ZH-HK", "zh-TW"},
      {"zh", "zh-CN"},    {"es-419", "es"},     {"fil", "fil"},
      {"zh-sg", "zh-sg"}, {"sr-Latn-RS", "sr"}, {" ", std::nullopt},
  };
  for (const auto& c : codes)
    EXPECT_EQ(TranslationService::normalizeTranslateCode(c.code), c.normalized)
        << c.code.toStdString();
  EXPECT_TRUE(TranslationService::sameTranslateFamily("zh", "zh-CN"));
  EXPECT_FALSE(TranslationService::sameTranslateFamily("zh-CN", "zh-TW"));

  const struct {
    QString language;
    QString country;
    Opt code;
  } locales[] = {{"zh", "HK", "zh-TW"}, {"zh", "", "zh-CN"}, {"pt", "BR", "pt"}, {"it", "", "it"}};
  for (const auto& l : locales) {
    EXPECT_EQ(
        TranslationService::mapLocaleToTranslateCode(TranslationLocale{l.language, l.country}),
        l.code)
        << l.language.toStdString();
  }
  // A recogniser may report a language name in any case or a locale code, and both are mapped.
  // "unknown" and "auto" count as no language.
  EXPECT_EQ(TranslationService::mapWhisperLanguage(QStringLiteral("CANTONESE")), Opt("zh-CN"));
  EXPECT_EQ(TranslationService::mapWhisperLanguage(QStringLiteral("unknown")), std::nullopt);
  EXPECT_EQ(TranslationService::mapWhisperLanguage(QStringLiteral("auto")), std::nullopt);
  EXPECT_EQ(TranslationService::mapWhisperLanguage(QStringLiteral("pt_BR")), Opt("pt"));
  // The characters win over what a recogniser reported.
  EXPECT_EQ(
      TranslationService::resolveSourceLang(QStringLiteral("明天见"), QStringLiteral("english")),
      QStringLiteral("zh-CN"));
  // Digits give no language of their own, so here the reported name decides.
  EXPECT_EQ(TranslationService::resolveSourceLang(QStringLiteral("123"), QStringLiteral("german")),
            QStringLiteral("de"));
}

// The member's language is the app language saved in the preferences first, then the app's
// current language; a saved tag that names no language the endpoint knows is passed over.
TEST(TranslationLanguagesTest, TheSavedAppLanguageComesBeforeTheCurrentOne) {
  TempWorkspace workspace;
  const auto prefs =
      std::make_shared<platform::FilePreferences>(workspace.path(QStringLiteral("prefs.json")));
  TranslationService service{{.preferences = [prefs] { return prefs; }}};
  // The translator is shared by the whole process. German differs from the languages of the saved
  // tags below, so a "de" result shows that the fallback was taken.
  Translator::instance().locale().set(TranslationLocale{"de", "DE"});
  const struct {
    Opt saved;
    QString language;
  } cases[] = {
      {QStringLiteral("zh_TW"), QStringLiteral("zh-TW")},
      {QStringLiteral("zh-Hant-HK"), QStringLiteral("zh-TW")},
      {QStringLiteral("zh_CN"), QStringLiteral("zh-CN")},
      {QStringLiteral("pt_BR"), QStringLiteral("pt")},
      {QStringLiteral("qq_ZZ"), QStringLiteral("de")},
      {std::nullopt, QStringLiteral("de")},
  };
  for (const auto& c : cases) {
    // The rows share one preferences file. Without the removal the last row would still find qq_ZZ
    // and give "de" without testing an absent key.
    if (c.saved)
      prefs->setString(QString::fromLatin1(kLocalePrefKey), *c.saved);
    else
      prefs->remove(QString::fromLatin1(kLocalePrefKey));
    EXPECT_EQ(service.getUserLanguage(), c.language) << c.saved.value_or("none").toStdString();
  }
  Translator::instance().locale().set(TranslationLocale{"en", "US"});
}

// The endpoint on a loopback server, with the fake clock for its time limit.
class TranslationEndpointTest : public ::testing::Test, protected TaskHelpers {
 protected:
  // web is declared after service and is not constructed yet at this point, so the endpoint is a
  // callable that asks for the server's URL when called.
  TranslationService service{{.network = std::make_shared<QNetworkAccessManager>(),
                              .endpoint = [this] { return web.url(QString()); },
                              .preferences = {},
                              .time = &time}};

  void answer(const QString& text, const QString& source, const QString& target,
              LoopbackWebServer::Page page) {
    // Files the page under path and query alone, because that is what a request line to the server
    // carries. The source has to be the resolved code: for a call with "auto" and French text, the
    // key holds sl=fr.
    web.pages.insert(TranslationService::requestUrl(web.url(QString()), source, target, text)
                         .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority),
                     page);
  }
  static LoopbackWebServer::Page json(const QByteArray& body, int status = 200) {
    return {.status = status, .contentType = "application/json; charset=utf-8", .body = body};
  }

  FakeClock time;
  LoopbackWebServer web;
};

TEST_F(TranslationEndpointTest, AnAnswerGivesItsSegmentsAndAnyFailureGivesTheTextBack) {
  const QString text = QStringLiteral("Ça va très bien & toi ?");
  // Segments are joined with nothing between them: "It is going " and "very well & you?" carry
  // their own space. The third element of the answer is the source language the endpoint found;
  // en-GB belongs to the same family as the target en, so "Fine" is dropped and the original text
  // comes back.
  const struct {
    const char* name;
    LoopbackWebServer::Page page;
    QString expected;
  } cases[] = {
      {"two segments",
       json(R"([[["It is going ","Ça va "],["very well & you?","très bien"]],null,"fr"])"),
       QStringLiteral("It is going very well & you?")},
      {"already in the target's language", json(R"([[["Fine","x"]],null,"en-GB"])"), text},
      {"server error", json(R"([[["Fine","x"]]])", 500), text},
      {"no JSON", json("<html>busy</html>"), text},
      {"wrong shape", json(R"({"text":"Fine"})"), text},
      {"no text at all", json(R"([[[null,"x"]]])"), text},
  };
  for (const auto& c : cases) {
    answer(text, QStringLiteral("fr"), QStringLiteral("en"), c.page);
    EXPECT_EQ(run(service.translateText(text, QStringLiteral("auto"), QStringLiteral("en"))),
              c.expected)
        << c.name;
  }
  // The query carries the text encoded, in the endpoint's order.
  EXPECT_TRUE(web.requests.last().contains("/translate_a/single?client=gtx&sl=fr&tl=en&dt=t&q="))
      << web.requests.last().toStdString();
  // The text contains an ampersand. It has to travel as %26, since a bare one would end the q
  // parameter and cut off " toi".
  EXPECT_TRUE(web.requests.last().contains("%26%20toi")) << web.requests.last().toStdString();
}

TEST_F(TranslationEndpointTest, ATextAlreadyInTheTargetLanguageAsksNothing) {
  EXPECT_EQ(run(service.translateText(QStringLiteral("À bientôt"), "auto", "fr")),
            QStringLiteral("À bientôt"));
  // A failed request would return the same text, so the empty request list is what proves that the
  // endpoint was not asked.
  EXPECT_TRUE(web.requests.isEmpty());
}

TEST_F(TranslationEndpointTest, AnEndpointThatDoesNotAnswerInTimeGivesTheTextBack) {
  const QString text = QStringLiteral("Привет");
  answer(text, QStringLiteral("ru"), QStringLiteral("en"), {.silent = true});
  std::optional<QString> result;
  // Starts the call without waiting for it. The lambda object is gone after this statement while
  // the coroutine is still suspended, so it takes its values as parameters and captures nothing.
  auto waiting = [](TranslationService& s, QString t,
                    std::optional<QString>& out) -> QCoro::Task<> {
    out = co_await s.translateText(t, QStringLiteral("auto"), QStringLiteral("en"));
  }(service, text, result);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !web.requests.isEmpty(); }, 5000));
  // One millisecond short of the limit the call must still be pending; two more put the clock one
  // millisecond past it. The limit is thus held from both sides.
  time.advance(TranslationService::kRequestLimit - std::chrono::milliseconds(1));
  QCoreApplication::processEvents();
  EXPECT_FALSE(result.has_value());
  time.advance(std::chrono::milliseconds(2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
  EXPECT_EQ(*result, text);
}

TEST(SpeechToTextServiceTest, OnlyUploadedVoiceIsSentAndFailuresBecomeReadyTexts) {
  QVariantMap sent;
  std::function<QVariant()> answer;
  SpeechToTextService service([&](QString step, QVariantMap payload) -> QCoro::Task<QVariant> {
    EXPECT_EQ(step, QStringLiteral("transcribeChatAudio"));
    sent = payload;
    co_return answer();
  });
  // Returns the message of a transcription failure, or an empty string on success. An exception of
  // another type is not caught here and fails the test.
  const auto failure = [&](QString url) -> QString {
    try {
      await(service.transcribeAudioFile(url, QStringLiteral("r"), QStringLiteral("m")));
    } catch (const SpeechTranscriptionException& e) {
      return e.message();
    }
    return {};
  };
  EXPECT_EQ(failure(QStringLiteral("  ")), QStringLiteral("音频地址为空"));
  EXPECT_EQ(failure(QStringLiteral("/tmp/audio_1.m4a")),
            QStringLiteral("仅支持已上传的语音消息转写"));
  EXPECT_TRUE(sent.isEmpty());

  const QString url = QStringLiteral("https://files.example/rooms/r/abc");
  // An error that carries a message keeps it, as "Not yours" does. One with an empty message gets
  // a ready text chosen by its code, and unusable results have texts of their own.
  const struct {
    const char* name;
    std::function<QVariant()> answer;
    QString failure;
  } cases[] = {
      {"blank text",
       [] {
         return QVariantMap{{"text", "  "}};
       },
       QStringLiteral("未能识别出语音内容")},
      {"no map", [] { return QVariant(QStringLiteral("hi")); }, QStringLiteral("语音转写返回异常")},
      {"refused with a message",
       []() -> QVariant { throw Error(errc::kPermissionDenied, QStringLiteral("Not yours")); },
       QStringLiteral("Not yours")},
      {"too many", []() -> QVariant { throw Error(errc::kResourceExhausted, QString()); },
       QStringLiteral("语音转写请求过于频繁，请稍后再试")},
  };
  for (const auto& c : cases) {
    answer = c.answer;
    EXPECT_EQ(failure(url), c.failure) << c.name;
  }
  EXPECT_EQ(sent.value("message_id"), QStringLiteral("m"));
  // The text is trimmed, and an empty language becomes no value instead of an empty string.
  answer = [] { return QVariantMap{{"text", " hello world "}, {"language", ""}}; };
  const SpeechTranscript heard =
      await(service.transcribeAudioFile(url, QStringLiteral("r"), QStringLiteral("m")));
  EXPECT_EQ(heard.text, QStringLiteral("hello world"));
  EXPECT_EQ(heard.language, std::nullopt);
}

}  // namespace
}  // namespace mrv::test
