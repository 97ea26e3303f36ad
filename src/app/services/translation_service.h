#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

#include "app/i18n/translator.h"
#include "engine/clock.h"
#include "engine/service_registry.h"

class QNetworkAccessManager;

namespace mrv {

namespace platform {
class Preferences;
}

// Machine translation of chat messages, and what it needs to know about languages: the language
// a text is written in (guessed from its characters), the member's own language (from the app's
// language), and whether two codes count as one language. Translating never fails towards its
// caller: any failure gives the text back unchanged. The endpoint's address is a setting of the
// remote configuration; with no address there is no translation.
class TranslationService : public Service {
 public:
  // The remote configuration's keys of the endpoint.
  static constexpr auto kEndpointKey = "translation_endpoint_url";
  static constexpr Millis kRequestLimit{8'000};

  struct Dependencies {
    std::shared_ptr<QNetworkAccessManager> network;
    // The endpoint's address, read when asked (an empty URL: none set). The endpoint takes no
    // key.
    std::function<QUrl()> endpoint;
    // Null: the registered preferences.
    std::function<std::shared_ptr<platform::Preferences>()> preferences;
    Clock* time = nullptr;

    static Dependencies fromApp();
  };

  explicit TranslationService(Dependencies dependencies = Dependencies::fromApp());
  ~TranslationService() override;

  // Whether an endpoint is set (the translation button shows only then).
  bool available() const;

  static std::optional<QString> guessLanguage(const QString& text);
  // The guess, or "en" for a text no test recognises; none for a blank text.
  static std::optional<QString> detectLanguage(const QString& text);
  static std::optional<QString> normalizeTranslateCode(const QString& code);
  static bool sameTranslateFamily(const QString& a, const QString& b);
  static std::optional<QString> mapLocaleToTranslateCode(
      const std::optional<TranslationLocale>& locale);
  // A language a recogniser reported ("Cantonese", "pt_BR") as a code; none for "auto" and the
  // like.
  static std::optional<QString> mapWhisperLanguage(const std::optional<QString>& value);
  // The characters of the text first, then the hint, else "auto".
  static QString resolveSourceLang(const QString& text,
                                   const std::optional<QString>& whisperOrHint = std::nullopt);

  // The member's language: the saved app language, else the app's, else "en".
  QString getUserLanguage() const;
  bool isTranslationForCurrentUser(const std::optional<QString>& text) const;
  QCoro::Task<QString> translateText(QString text, QString sourceLanguage, QString targetLanguage);

  // The request for one text (the query in the endpoint's order).
  static QUrl requestUrl(const QUrl& endpoint, const QString& source, const QString& target,
                         const QString& text);

 private:
  Dependencies m_deps;
};

}  // namespace mrv
