/*
 * Decides for each received text or voice message what its translate button shows, and runs the
 * transcription and translation behind a tap. State is kept in m_entries by message id: stateOf
 * refreshes an entry from the timeline's message through entryFor and loadSaved, while
 * translateNow writes new results into that entry and then has save put them on the message
 * document. A bump after a change raises the revision, on which rows call stateOf again. Work that
 * resumes after a wait first checks that the room is still open and then looks its entry up again
 * by id.
 */
#include "chat_room_translation.h"

#include <QPointer>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/models/message.h"
#include "app/services/speech_to_text_service.h"
#include "app/services/translation_service.h"
#include "chat_room_actions.h"
#include "chat_room_logic.h"
#include "chat_room_timeline.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/service_registry.h"
#include "message_list_model.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageType;

namespace {

// What older versions of the app stored in place of a result.
constexpr const char* kLegacyErrorPhrases[] = {"请求过于频繁",     "too frequent",
                                               "API Key",          "API 权限不足",
                                               "语音转文字失败",   "语音识别服务暂时不可用",
                                               "需要麦克风权限",   "音频文件不存在",
                                               "音频文件下载失败", "语音转写"};

// The literals passed in are UTF-8 with Chinese characters, which a Latin-1 conversion would
// garble.
QString fixed(const char* text) {
  return QString::fromUtf8(text);
}

bool isZhUi() {
  return Translator::instance().locale().get().language.toLower() == QLatin1String("zh");
}

// A saved result counts only when it has visible characters and is not an error phrase stored in
// its place: "  " and "API Key" both fail.
bool usable(const std::optional<QString>& text) {
  return text && !text->trimmed().isEmpty() &&
         !ChatRoomTranslation::looksLikeLegacyErrorTranscript(*text);
}

}  // namespace

ChatRoomTranslation::ChatRoomTranslation(ChatRoomLogic& logic) : ChatRoomPart(logic) {
  // A changed message (a result saved by another member, an upload that finished) is looked at
  // again when its row asks.
  QAbstractItemModel* model = logic.timeline().messages();
  // An empty m_entries means that no state has been worked out yet, so no revision is raised for
  // it.
  connect(model, &QAbstractItemModel::dataChanged, this, [this] {
    if (!m_entries.isEmpty()) bump();
  });
  // The entries are left as they are: stateOf works out staleness on each call, so a new revision
  // is enough.
  m_languageChanges = Translator::instance().locale().listen([this](const TranslationLocale&) {
    if (!m_entries.isEmpty()) bump();
  });
}

ChatRoomTranslation::~ChatRoomTranslation() = default;

// Looked up on each call and null when no such service is registered, so callers test the result
// or call available() first.
TranslationService* ChatRoomTranslation::translations() const {
  return ServiceRegistry::instance().tryFind<TranslationService>();
}

SpeechToTextService* ChatRoomTranslation::speech() const {
  return ServiceRegistry::instance().tryFind<SpeechToTextService>();
}

bool ChatRoomTranslation::available() const {
  const TranslationService* service = translations();
  return service && service->available();
}

// Call it after the entry has been written: a directly connected slot runs inside the emit and may
// read stateOf there and then.
void ChatRoomTranslation::bump() {
  ++m_revision;
  emit revisionChanged();
}

// Looks for the phrases anywhere in the text and without regard to case, so "Error: api key
// missing" counts through "API Key". Blank text counts as well, which lets callers treat it as no
// result.
bool ChatRoomTranslation::looksLikeLegacyErrorTranscript(const QString& text) {
  if (text.trimmed().isEmpty()) return true;
  const QString lower = text.toLower();
  return std::any_of(
      std::cbegin(kLegacyErrorPhrases), std::cend(kLegacyErrorPhrases),
      [&lower](const char* phrase) { return lower.contains(QString::fromUtf8(phrase).toLower()); });
}

// Creates the entry on first sight and afterwards refreshes it only when the content, status or
// saved results differ from the copies it holds. Without that test, a translation just made here
// would be cleared by loadSaved on the next stateOf while the document still holds one in another
// language. The reference is good only until the next insertion into m_entries.
ChatRoomTranslation::Entry& ChatRoomTranslation::entryFor(const Message& message) {
  const QString id = message.id.value_or(QString());
  // Asked before operator[], which inserts a default entry and would make a new message look
  // known.
  const bool known = m_entries.contains(id);
  Entry& entry = m_entries[id];
  const bool changed = entry.content != message.content ||
                       entry.status != static_cast<int>(message.status) ||
                       entry.savedTranscript != message.transcribedText ||
                       entry.savedTranslation != message.translatedText;
  if (known && !changed) return entry;
  // Voice messages get no guess, since their content is an address and not words.
  if (!known && message.type == MessageType::text)
    entry.detectedTextLanguage =
        TranslationService::guessLanguage(message.content.value_or(QString()));
  entry.content = message.content;
  entry.status = static_cast<int>(message.status);
  entry.savedTranscript = message.transcribedText;
  entry.savedTranslation = message.translatedText;
  loadSaved(entry, message);
  // A voice message can be translated once it is uploaded, or when a result is saved on it.
  const QString url = message.content.value_or(QString()).trimmed().toLower();
  entry.audioAllowed = usable(message.transcribedText) || usable(message.translatedText) ||
                       url.startsWith(QLatin1String("http://")) ||
                       url.startsWith(QLatin1String("https://"));
  return entry;
}

// A saved translation in the member's language becomes the shown result and ends the work. One in
// another language clears the result but still yields its transcript. A voice message left without
// a translation then shows its transcript as the result; that has no resultLanguage, so stateOf
// does not call it stale.
void ChatRoomTranslation::loadSaved(Entry& entry, const Message& message) const {
  const TranslationService* service = translations();
  const auto transcript = message.transcribedText;
  if (usable(message.translatedText) && service) {
    const bool mine = service->isTranslationForCurrentUser(message.translatedText);
    if (usable(transcript)) entry.transcribedText = transcript->trimmed();
    if (mine) {
      entry.translatedText = message.translatedText;
      entry.resultLanguage = service->getUserLanguage();
      return;
    }
    // A result in another language than the member's is not shown: the button offers a new one.
    entry.translatedText.reset();
    entry.resultLanguage.reset();
  }
  if (message.type == MessageType::audio && usable(transcript)) {
    entry.transcribedText = transcript->trimmed();
    // A translation already in the entry stays, such as one made here whose save has not come back
    // yet.
    if (!entry.translatedText) entry.translatedText = transcript->trimmed();
  }
}

// The order of the tests matters. available() comes first because the last line dereferences
// translations(), and a saved result is accepted before the language is compared.
bool ChatRoomTranslation::shouldShow(const Entry& entry, const Message& message) const {
  if (!available()) return false;
  if (!message.senderId || *message.senderId == me()) return false;
  if (message.type != MessageType::text && message.type != MessageType::audio) return false;
  if (message.content.value_or(QString()).trimmed().isEmpty()) return false;
  // Even a saved result that loadSaved passes over keeps the button, so that a new one can be
  // asked for.
  if (message.transcribedText || message.translatedText) return true;
  if (message.type == MessageType::audio) return entry.audioAllowed;
  // With no guess about the language the button is offered rather than withheld.
  if (!entry.detectedTextLanguage) return true;
  return !TranslationService::sameTranslateFamily(*entry.detectedTextLanguage,
                                                  translations()->getUserLanguage());
}

// A voice result is called a translation only when it differs from the transcript after trimming:
// "hello" and " hello " count as the same and get the transcript label. Values saved on the
// message go before those of the entry.
QString ChatRoomTranslation::resultLabel(const Entry& entry, const Message& message) const {
  if (message.type != MessageType::audio) return mrv::tr(QStringLiteral("translationResult"));
  const std::optional<QString> translation =
      message.translatedText ? message.translatedText : entry.translatedText;
  const std::optional<QString> transcript =
      message.transcribedText ? message.transcribedText : entry.transcribedText;
  if (translation && transcript && translation->trimmed() != transcript->trimmed())
    return isZhUi() ? fixed("译文（应用语言）") : QStringLiteral("Translation");
  return isZhUi() ? fixed("语音转文字") : QStringLiteral("Transcript");
}

// Not a plain read: entryFor may create or refresh the entry. A message that is not in the
// timeline, or has no id, yields `visible` alone, so rows cannot count on the other keys.
QVariantMap ChatRoomTranslation::stateOf(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  if (!row || !row->message.id) return {{QStringLiteral("visible"), false}};
  const Message& message = row->message;
  const Entry& entry = entryFor(message);
  const bool shown = entry.translatedText.has_value();
  const QString user = translations() ? translations()->getUserLanguage() : QString();
  // A result made for "en" turns stale once the member's language is "zh", and its text stays on
  // show. Without a recorded language or a translation service nothing is stale.
  const bool stale =
      shown && entry.resultLanguage && !user.isEmpty() && *entry.resultLanguage != user;
  const QString result = entry.translatedText.value_or(QString());
  const QString transcript = entry.transcribedText.value_or(QString());
  // The transcript is worth unfolding only when it says something else than the result, so a voice
  // message whose result is its own transcript cannot expand.
  const bool canExpand = message.type == MessageType::audio && !transcript.trimmed().isEmpty() &&
                         transcript.trimmed() != result.trimmed();
  const QString tooltip = !shown     ? mrv::tr(QStringLiteral("translate"))
                          : isZhUi() ? fixed("重新翻译")
                                     : QStringLiteral("Translate again");
  return {{QStringLiteral("visible"), shouldShow(entry, message)},
          {QStringLiteral("translating"), entry.translating},
          {QStringLiteral("shown"), shown},
          {QStringLiteral("translatedText"), result},
          {QStringLiteral("transcribedText"), transcript},
          {QStringLiteral("showTranscript"), entry.showTranscript && canExpand},
          {QStringLiteral("canExpand"), canExpand},
          {QStringLiteral("stale"), stale},
          {QStringLiteral("label"), resultLabel(entry, message)},
          {QStringLiteral("tooltip"), tooltip},
          {QStringLiteral("transcriptLabel"),
           isZhUi() ? fixed("识别原文") : QStringLiteral("Transcript")}};
}

void ChatRoomTranslation::toggleTranscript(const QString& messageId) {
  // stateOf also brings the entry up to date here, so the lookup below finds it instead of
  // inserting a blank one.
  if (!stateOf(messageId).value(QStringLiteral("canExpand")).toBool()) return;
  Entry& entry = m_entries[messageId];
  entry.showTranscript = !entry.showTranscript;
  bump();
}

void ChatRoomTranslation::selectBubble(const QString& messageId) {
  const QString text = stateOf(messageId).value(QStringLiteral("translatedText")).toString();
  if (!text.trimmed().isEmpty()) logic().actions().selectTranslationBubble(messageId, text);
}

void ChatRoomTranslation::translate(const QString& messageId) {
  track(translateNow(messageId), QStringLiteral("translate"));
}

// Takes one tap from start to finish: a voice message gets its transcript, reused or newly made,
// then the text is translated, shown and saved. While the room is open, the ways out below lower
// `translating` again; left raised, it would keep the button busy and turn away later taps.
QCoro::Task<> ChatRoomTranslation::translateNow(QString messageId) {
  const auto row = logic().timeline().row(messageId);
  TranslationService* service = translations();
  if (!row || !row->message.content || !service) co_return;
  const Message message = row->message;
  Entry& start = entryFor(message);
  // A second tap during a run ends here, so one message is not transcribed or translated twice at
  // once.
  if (start.translating) co_return;
  start.translating = true;
  bump();
  QPointer<ChatRoomTranslation> self(this);
  // The pointer is tested first, as isOpen must not be called on an object destroyed during a
  // wait.
  const auto alive = [&self, this] { return self && isOpen(); };
  try {
    QString toTranslate = *message.content;
    QString transcript;
    QString source = QStringLiteral("auto");
    if (message.type == MessageType::audio) {
      const QString candidate =
          (message.transcribedText ? message.transcribedText : start.transcribedText)
              .value_or(QString())
              .trimmed();
      // A transcript at hand saves a new recognition. Its language is worked out from the text
      // alone, whereas a new one also passes on the language the service heard.
      if (!candidate.isEmpty() && !looksLikeLegacyErrorTranscript(candidate)) {
        transcript = candidate;
        source = TranslationService::resolveSourceLang(candidate);
      } else {
        SpeechToTextService* stt = speech();
        if (!stt) throw Error(errc::kUnavailable, QStringLiteral("no speech service"));
        // Recognition errors and timeouts share one exit and keep their own wording; other
        // exceptions reach the outer handler and its general message.
        std::optional<QString> failure;
        try {
          auto transcribing = withTimeout(
              stt->transcribeAudioFile(*message.content, roomId(), messageId), kTranscribeLimit);
          const SpeechTranscript heard = co_await std::move(transcribing);
          transcript = heard.text;
          source = TranslationService::resolveSourceLang(heard.text, heard.language);
        } catch (const SpeechTranscriptionException& e) {
          failure = e.message();
        } catch (const TimeoutError&) {
          failure = fixed("语音转写超时，请稍后重试");
        }
        if (failure) {
          if (alive()) {
            chat::toast(*failure);
            m_entries[messageId].translating = false;
            bump();
          }
          co_return;
        }
      }
      // Recognition may succeed and still return blank text or an error phrase. Going on would
      // translate it and save it on the message.
      if (transcript.trimmed().isEmpty() || looksLikeLegacyErrorTranscript(transcript)) {
        if (alive()) {
          chat::toast(fixed("未能识别出语音内容，请稍后重试"));
          m_entries[messageId].translating = false;
          bump();
        }
        co_return;
      }
      toTranslate = transcript;
    }
    // Read once, before the wait, so that the result is labelled with the language it was asked
    // for. If the member switches meanwhile, stateOf reports it as stale.
    const QString target = service->getUserLanguage();
    QString result;
    try {
      auto translating =
          withTimeout(service->translateText(toTranslate, source, target), kTranslateLimit);
      result = co_await std::move(translating);
    } catch (const TimeoutError&) {
      // After 12 seconds without an answer the untranslated text becomes the result, and no error
      // is shown.
      result = toTranslate;
    }
    if (!alive()) co_return;
    // Looked up again because insertions during the waits can move entries inside the hash.
    Entry& entry = m_entries[messageId];
    entry.transcribedText =
        transcript.isEmpty() ? std::nullopt : std::optional<QString>(transcript);
    entry.translatedText = result;
    entry.resultLanguage = target;
    entry.translating = false;
    bump();
    // Not awaited: the result is already on show, and a slow or failed write neither delays nor
    // removes it.
    track(save(message, transcript, result), QStringLiteral("save translation"));
  } catch (const std::exception& e) {
    qWarning() << "TranslationButton error:" << e.what();
    if (alive()) {
      chat::toast(fixed("翻译失败，请稍后重试"));
      m_entries[messageId].translating = false;
      bump();
    }
  }
}

// The arguments are taken by value, as this coroutine goes on after translateNow and its locals
// have gone.
QCoro::Task<> ChatRoomTranslation::save(Message message, QString transcript, QString translation) {
  // Only a message that names its room is written back, and only into this room.
  const QString messageId = message.id.value_or(QString());
  if (message.roomId.value_or(QString()).isEmpty() || roomId().isEmpty() || messageId.isEmpty() ||
      chat::isLocalId(messageId))
    co_return;
  platform::store::MapValue fields{{QStringLiteral("translated_text"), translation}};
  // Left out when blank, so that a text message does not get an empty transcript field.
  if (!transcript.trimmed().isEmpty())
    fields.insert(QStringLiteral("transcribed_text"), transcript);
  try {
    auto writing = withTimeout(
        store().doc(QStringLiteral("rooms/%1/messages/%2").arg(roomId(), messageId)).update(fields),
        kSaveLimit);
    co_await std::move(writing);
    qDebug().noquote() << fixed("✅ 语音转文字结果已保存到消息中");
  } catch (const std::exception& e) {
    // A failed save is only logged. The result stays in the entry, but other members do not get
    // it.
    qDebug().noquote() << fixed("❌ 保存语音转文字结果失败: ") + QString::fromUtf8(e.what());
  }
}

}  // namespace mrv
