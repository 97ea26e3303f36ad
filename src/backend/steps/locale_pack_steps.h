#pragma once

#include <QString>
#include <QUrl>
#include <chrono>

namespace mrv::backend {

class FunctionHost;

// Where language packs are machine-translated. The key is the backend's own setting: it never
// reaches a client and is never written to a log or an error.
struct TranslatorSettings {
  // The translator's address; requests go to its path "translate_a/single".
  QUrl host;
  // Sent as a bearer token when set.
  QString apiKey;
  // One request that has not answered by then counts as failed (and is tried again).
  std::chrono::milliseconds attemptLimit{20'000};

  bool configured() const { return host.isValid() && !host.host().isEmpty(); }

  // From the backend's environment: MAROVINE_TRANSLATOR_URL and MAROVINE_TRANSLATOR_KEY (without
  // an address the step answers "unavailable", and the app offers no language packs).
  static TranslatorSettings fromEnvironment();
};

// Texts are sent in requests of at most this many characters (each line counts one more for its
// line break); a longer single line is sent alone.
inline constexpr int kTranslatorBatchChars = 3500;
inline constexpr int kTranslatorAttempts = 4;

//   buildLocalePack  {language, language_name, strings: {key: English text}}
//       -> {strings: {key: translation}}
//   buildLocalePack  {probe: true} -> {available: true}, or "unavailable" as below
// Translates the texts of a language pack for a signed-in member. The placeholders of each text
// survive the translator as numbered markers; a text whose lines do not all come back, or whose
// placeholders do not match the English ones, is left out of the answer (the app decides whether
// what came back covers enough). A batch whose answer has another number of lines is split in
// halves down to single lines; a request is tried four times, pausing 2, 4, 8 and 16 seconds,
// when the translator does not answer or answers 429 or 5xx. "unavailable" when no translator is
// set up; "invalid-argument" for a language that is no language code or texts that are no texts.
void registerLocalePackSteps(FunctionHost& host, TranslatorSettings settings);

}  // namespace mrv::backend
