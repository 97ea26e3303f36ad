#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QVariantMap>
#include <optional>

#include "chat_room_part.h"
#include "engine/clock.h"
#include "engine/subscription.h"

namespace mrv {

class TranslationService;
class SpeechToTextService;

namespace models {
struct Message;
}

// The translation button under received texts and voice messages: a voice message is first
// transcribed, then the text is translated into the member's language. Results are kept on the
// message document, so that they survive reloads and reach the other members' buttons, and a
// saved result shows again only while it is in the member's present language. Each button's
// state is kept here by message id; rows read it with `stateOf` and redraw on `revisionChanged`.
class ChatRoomTranslation : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  // The buttons show only while a translation endpoint is set.
  Q_PROPERTY(bool available READ available NOTIFY revisionChanged)
  Q_PROPERTY(int revision READ revision NOTIFY revisionChanged)

 public:
  static constexpr Millis kTranscribeLimit{45'000};
  static constexpr Millis kTranslateLimit{12'000};
  static constexpr Millis kSaveLimit{8'000};

  explicit ChatRoomTranslation(ChatRoomLogic& logic);
  ~ChatRoomTranslation() override;

  bool available() const;
  int revision() const { return m_revision; }

  // What the button of `messageId` shows: {visible, translating, translatedText, transcribedText,
  // showTranscript, canExpand, stale, label, tooltip, transcriptLabel}.
  Q_INVOKABLE QVariantMap stateOf(const QString& messageId);
  // The button's tap: transcribe (voice) and translate.
  Q_INVOKABLE void translate(const QString& messageId);
  // The bubble's tap: a voice message's transcript under its translation, or not.
  Q_INVOKABLE void toggleTranscript(const QString& messageId);
  // The bubble's long press selects the translation (for copying it).
  Q_INVOKABLE void selectBubble(const QString& messageId);

  // The step behind translate, for tests.
  QCoro::Task<> translateNow(QString messageId);

  // A text older versions stored in place of a result.
  static bool looksLikeLegacyErrorTranscript(const QString& text);

 signals:
  void revisionChanged();

 private:
  struct Entry {
    // What the entry was made from; a change of any of them reads the saved results again.
    std::optional<QString> content;
    int status = -1;
    std::optional<QString> savedTranscript;
    std::optional<QString> savedTranslation;
    std::optional<QString> detectedTextLanguage;
    bool translating = false;
    std::optional<QString> translatedText;
    std::optional<QString> transcribedText;
    std::optional<QString> resultLanguage;
    bool showTranscript = false;
    bool audioAllowed = false;
  };

  TranslationService* translations() const;
  SpeechToTextService* speech() const;
  Entry& entryFor(const models::Message& message);
  void loadSaved(Entry& entry, const models::Message& message) const;
  bool shouldShow(const Entry& entry, const models::Message& message) const;
  QString resultLabel(const Entry& entry, const models::Message& message) const;
  void bump();
  QCoro::Task<> save(models::Message message, QString transcript, QString translation);

  QHash<QString, Entry> m_entries;
  int m_revision = 0;
  // A change of the app's language makes shown results stale.
  Subscription m_languageChanges;
};

}  // namespace mrv
