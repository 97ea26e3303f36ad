/*
 * Tests the step that has interface texts translated by an outside service, with a fake translator
 * that a test can script by function, status or body. The step joins the texts into batches of
 * lines, swaps placeholders for numbered markers and puts the answers back under their keys; a
 * text that cannot be restored is left out, and the step still answers. The tests compare the
 * recorded requests with the resulting map. Pauses between attempts run on a fake clock, so tests
 * that expect a retry need a timer that keeps moving it.
 */
#include "backend/steps/locale_pack_steps.h"

#include <QDateTime>
#include <QTimer>

#include "backend/embedded_auth.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/functions/callable_functions.h"
#include "support/fake_translator.h"

namespace mrv::backend::test {
namespace {

using mrv::test::FakeTranslator;

constexpr auto kTranslatorKey = "tr-key-0123456789abcdefghijklmnop";

class LocalePackStepsTest : public StoreTest {
 protected:
  TranslatorSettings settings() const {
    return {.host = translator.url(), .apiKey = kTranslatorKey};
  }
  // Returns the task without waiting for it, so a caller can also examine its error. The host goes
  // into `hosts` to stay alive after this function's locals are gone.
  QCoro::Task<QVariant> call(const QVariantMap& data, const TranslatorSettings& with,
                             const platform::Caller& as) {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerLocalePackSteps(*host, with);
    hosts.push_back(host);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(as));
    return functions.call(QStringLiteral("buildLocalePack"), data);
  }
  // The translations of `strings` into Italian.
  QVariantMap build(const QVariantMap& strings) {
    // Asks as Ann with working settings. Keys the step left out are missing from the result, so an
    // empty map means that nothing could be translated.
    return run(call({{"language", "it"}, {"language_name", "Italian"}, {"strings", strings}},
                    settings(), ann))
        .toMap()
        .value("strings")
        .toMap();
  }

  // From now: Ann's ID token stays valid while the fake clock moves.
  FakeClock fake{QDateTime::currentMSecsSinceEpoch() * 1000};
  ClockOverride faked{fake};
  platform::Caller ann = enrolMember(workspace.backendFile(), "ann");
  FakeTranslator translator;
  std::vector<std::shared_ptr<FunctionHost>> hosts;
};

TEST_F(LocalePackStepsTest, PlaceholdersAndLinesSurviveTheTranslatorInOneRequest) {
  // The translator writes the markers back with blanks inside, as real ones do.
  translator.translate = [](const QString&, const QString& text) {
    QString out = text;
    out.replace(QStringLiteral("⟦"), QStringLiteral("⟦ "))
        .replace(QStringLiteral("⟧"), QStringLiteral(" ⟧"));
    QStringList lines = out.split('\n');
    for (QString& line : lines) {
      // Adds a word and outer blanks to lines with text and leaves empty ones alone. The step has
      // to trim those blanks, and the empty line within "two" has to come back as it was.
      if (!line.trimmed().isEmpty()) line = QStringLiteral("  ciao ") + line + QStringLiteral("  ");
    }
    return lines.join('\n');
  };
  const QVariantMap strings{{"greet", "Hi @name, you have %s"},
                            {"two", "First\n\nSecond"},
                            {"left", "{count} left"},
                            {"arabic", "مرحبا 😀 你好"}};
  const QVariantMap answer = build(strings);

  // All four texts travel in one request. The markers are numbered afresh for each text: "Hi
  // @name, you have %s" goes out as "Hi ⟦0⟧, you have ⟦1⟧", and the spaced form "⟦ 0 ⟧" that comes
  // back is still recognised.
  ASSERT_EQ(translator.requests.size(), 1);
  EXPECT_EQ(translator.requests[0].language, "it");
  EXPECT_EQ(translator.requests[0].authorization, QByteArray("Bearer ") + kTranslatorKey);
  EXPECT_TRUE(translator.requests[0].text.contains("Hi ⟦0⟧, you have ⟦1⟧"))
      << translator.requests[0].text.toStdString();
  EXPECT_EQ(answer.value("greet"), "ciao Hi @name, you have %s");
  EXPECT_EQ(answer.value("two"), "ciao First\n\nciao Second");
  EXPECT_EQ(answer.value("left"), "ciao {count} left");
  EXPECT_EQ(answer.value("arabic"), "ciao مرحبا 😀 你好");
}

TEST_F(LocalePackStepsTest, AnswersThatLoseLinesOrPlaceholdersLeaveOnlyTheirKeysOut) {
  // Lines with "drop" vanish (a batch holding one comes back a line short), and "@name" is lost.
  translator.translate = [](const QString&, const QString& text) {
    QStringList kept;
    for (const QString& line : text.split('\n')) {
      if (!line.contains("drop")) kept.append(QString(line).replace(QStringLiteral("⟦0⟧"), ""));
    }
    return kept.join('\n');
  };
  const QVariantMap answer = build({{"a", "keep one"},
                                    {"b", "drop me"},
                                    {"c", "keep two"},
                                    {"d", "hello @name"},
                                    {"e", "keep three"}});

  // "b" is lost because its line comes back empty even when sent alone, and "d" because its marker
  // is gone. Both are left out and not filled with the source text.
  EXPECT_EQ(answer.keys(), QStringList({"a", "c", "e"}));
  EXPECT_EQ(answer.value("c"), "keep two");
  // The whole batch, then its halves, the first of them down to single lines.
  QStringList sent;
  for (const auto& request : translator.requests) sent.append(request.text);
  // Five lines come back as four, so the batch is split into two and three. The first half returns
  // one line for two and is split again; the second returns all three, so the lost marker in it
  // causes no further request.
  EXPECT_EQ(sent,
            QStringList({"keep one\ndrop me\nkeep two\nhello ⟦0⟧\nkeep three", "keep one\ndrop me",
                         "keep one", "drop me", "keep two\nhello ⟦0⟧\nkeep three"}));
}

TEST_F(LocalePackStepsTest, BatchesStayUnderTheLimitALongLineGoesAloneAndBlankOnesAreNotSent) {
  // 500 characters over the limit for a batch, yet it is sent whole in a request of its own,
  // neither cut nor refused.
  const QString longLine(kTranslatorBatchChars + 500, QLatin1Char('x'));
  const QString mid(2000, QLatin1Char('y'));
  const QVariantMap answer = build({{"a", longLine}, {"b", mid}, {"c", mid}, {"d", "   "}});

  ASSERT_EQ(translator.requests.size(), 3);
  EXPECT_EQ(translator.requests[0].text, longLine);
  EXPECT_EQ(translator.requests[1].text, mid);  // two of 2001 characters do not fit one request
  // A blank text still travels along in a batch that holds other text, and is dropped from the
  // result afterwards. A batch of nothing but blanks is not sent at all, as the last lines of this
  // test show.
  EXPECT_EQ(translator.requests[2].text, mid + "\n   ");
  EXPECT_EQ(answer.value("a"), "[it] " + longLine);
  EXPECT_FALSE(answer.contains("d"));  // nothing but blanks is no translation

  translator.requests.clear();
  EXPECT_TRUE(build({{"blank", "  \n "}}).isEmpty());
  EXPECT_TRUE(translator.requests.isEmpty());
}

TEST_F(LocalePackStepsTest, ABusyTranslatorIsAskedFourTimesWithGrowingPausesAndARefusalOnce) {
  // One status for each expected attempt. All four are failures that are worth another try, so the
  // step runs out of attempts and answers with an empty map, not with an error.
  translator.statuses = {429, 503, 429, 500};
  QList<qint64> arrivals;
  translator.received = [&] { arrivals.append(fake.nowMillis()); };
  // Virtual time runs on while the step works, 50 ms at a time.
  constexpr qint64 kStep = 50;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout,
                   [&] { fake.advance(std::chrono::milliseconds(kStep)); });
  // Every 2 ms of real time move the clock by 50. The pauses add up to 30 seconds, or 600 ticks,
  // so the test takes little more than a second.
  ticker.start(2);
  const qint64 started = fake.nowMillis();
  const QVariantMap answer =
      run(call({{"language", "it"}, {"strings", QVariantMap{{"k", "Hello"}}}}, settings(), ann))
          .toMap();
  const qint64 finished = fake.nowMillis();
  ticker.stop();

  EXPECT_TRUE(answer.value("strings").toMap().isEmpty());
  ASSERT_EQ(arrivals.size(), 4);
  arrivals.append(finished);  // the fourth failure is followed by its pause too
  const qint64 pauses[] = {2000, 4000, 8000, 16000};
  for (int i = 0; i < 4; ++i) {
    // The gap between one request and the next, the last being measured up to the end of the step.
    // The upper bound leaves 1500 ms for the ticks and the request itself, still short of the next
    // longer pause.
    const qint64 gap = arrivals[i + 1] - arrivals[i];
    EXPECT_GE(gap, pauses[i]) << i;
    EXPECT_LT(gap, pauses[i] + 1500) << i;
  }
  EXPECT_LT(arrivals[0] - started, 1500);

  translator.requests.clear();
  // A 400 is final: one request and no pause. The ticker is stopped by now, so a step that did
  // pause here would not get to its end.
  translator.statuses = {400};
  EXPECT_TRUE(build({{"k", "Hello"}}).isEmpty());
  EXPECT_EQ(translator.requests.size(), 1);
}

// A body that does not parse fails the attempt like a busy translator, and is asked again after
// the first pause; a document of another shape is an answer, and nothing is asked again.
TEST_F(LocalePackStepsTest, AnAnswerThatDoesNotParseIsAskedAgain) {
  const struct {
    const char* name;
    QByteArray body;
    qsizetype requests;
    QVariantMap translated;
  } cases[] = {
      {"cut off", R"([[["[it] Hel)", 2, {{"k", "[it] Hello"}}},
      {"no JSON", "<html>busy</html>", 2, {{"k", "[it] Hello"}}},
      {"another shape", R"({"error": "none"})", 1, {}},
  };
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { fake.advance(std::chrono::milliseconds(50)); });
  ticker.start(2);
  for (const auto& c : cases) {
    translator.requests.clear();
    // One status and one body are queued, so they serve the first attempt alone. A second attempt
    // gets the fake's usual answer, which puts "[it] " before the text.
    translator.statuses = {200};
    translator.bodies = {c.body};
    const qint64 started = fake.nowMillis();
    EXPECT_EQ(build({{"k", "Hello"}}), c.translated) << c.name;
    EXPECT_EQ(translator.requests.size(), c.requests) << c.name;
    // Where a second request is expected, at least the first pause of 2000 ms must have passed on
    // the fake clock. The row answered at once has no such bound.
    if (c.requests > 1) {
      EXPECT_GE(fake.nowMillis() - started, 2000) << c.name;
    }
  }
}

TEST_F(LocalePackStepsTest, RequestsTheStepRefuses) {
  // The probe asks whether translation is available and carries no texts. It is refused like a
  // real request when no translator is set up or nobody is signed in.
  const struct {
    const char* name;
    QVariantMap data;
    TranslatorSettings settings;
    bool signedIn;
    const char* code;
  } cases[] = {
      {"no translator set up", {{"probe", true}}, {}, true, errc::kUnavailable},
      {"signed out", {{"probe", true}}, settings(), false, errc::kUnauthenticated},
      {"a language that changes the address",
       {{"language", "it&client=x"}, {"strings", QVariantMap{{"k", "Hi"}}}},
       settings(),
       true,
       errc::kInvalidArgument},
      {"texts that are no texts",
       {{"language", "it"}, {"strings", QVariantMap{{"k", QVariantList{1, 2}}}}},
       settings(),
       true,
       errc::kInvalidArgument},
  };
  for (const auto& c : cases) {
    const auto code = errorOf(call(c.data, c.settings, c.signedIn ? ann : platform::Caller{}));
    EXPECT_EQ(code, c.code) << c.name;
  }
  // None of the refused calls reached the translator. The probe below, with settings and a
  // signed-in member, is the counterpart that succeeds.
  EXPECT_TRUE(translator.requests.isEmpty());
  EXPECT_EQ(run(call({{"probe", true}}, settings(), ann)).toMap().value("available"), true);
}

}  // namespace
}  // namespace mrv::backend::test
