/*
 * Runs the voice side of a chat room: the recording pad, recording and sending, playback, and
 * fetching nearby voice messages ahead of time. A recording passes from startRecordingNow through
 * stopRecordingNow to sendRecording, which inserts a row, uploads the audio and then rewrites the
 * message with its address; playNow plays from a prepared file, the cache or a download. These
 * steps are coroutines that share members such as m_starting and m_playingState, so state can
 * change during any wait and is tested again afterwards. Recording and playback both claim the
 * app's audio session, which has to be given back through endExclusiveAudio.
 */
#include "chat_room_voice.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QUuid>
#include <QtDebug>

#include "app/i18n/translator.h"
#include "app/services/app_audio_session.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/voice_message_cache.h"
#include "app/utils/crash_reports.h"
#include "chat_room_composer.h"
#include "chat_room_logic.h"
#include "chat_room_timeline.h"
#include "engine/async.h"
#include "engine/error.h"
#include "engine/off_thread.h"
#include "engine/plugin_registry.h"
#include "engine/service_registry.h"
#include "message_list_model.h"
#include "platform/audio/voice_audio.h"
#include "platform/config/remote_config.h"
#include "platform/files/file_storage.h"
#include "platform/store/document_store.h"

namespace mrv {

using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::audio::MicrophoneAccess;
using platform::audio::VoicePlayer;
using platform::store::DateTime;

namespace {

constexpr auto kContentType = "audio/mp4";
// The age is in seconds: 7 × 86,400 = 604,800, a week. `private` keeps the audio out of shared
// caches.
constexpr auto kCacheControl = "private, max-age=604800";

// Without a registered session this finishes at once, so recording and playback do not depend on
// one.
QCoro::Task<> beginExclusiveAudio() {
  auto* session = ServiceRegistry::instance().tryFind<AppAudioSession>();
  if (!session) co_return;
  auto beginning = session->beginExclusive();
  co_await std::move(beginning);
}

// Spawned and not awaited, so that plain functions such as onPlayerState can call it. It uses
// nothing of ChatRoomVoice and may therefore run after the room's object has gone.
void endExclusiveAudio() {
  if (auto* session = ServiceRegistry::instance().tryFind<AppAudioSession>())
    spawn(session->endExclusive(), QStringLiteral("audio session"));
}

// Closes whichever is on top, a dialog (or sheet) or a loading overlay; nothing when none is open.
void closeTopmostOverlay() {
  using Kind = OverlayService::LayerKind;
  OverlayService& overlays = OverlayService::instance();
  const int loading = overlays.topLayer(Kind::Loading);
  // The higher layer number is nearer the top. With loading at 3 and a dialog at 5 the dialog is
  // dismissed; with the dialog at 2 the loop finds nothing and the loading overlay goes. The order
  // of the kinds does not matter, since dismissTop picks the layer itself.
  for (const Kind kind : {Kind::Alert, Kind::Sheet, Kind::FullScreen, Kind::Dialog}) {
    if (overlays.topLayer(kind) > loading) {
      overlays.dismissTop();
      return;
    }
  }
  overlays.dismissLoading(loading);
}

// The time in milliseconds in the name keeps a new recording from writing over an earlier one that
// is still being sent.
QString recordingPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::TempLocation);
  QDir().mkpath(folder);
  return QDir(folder).filePath(QStringLiteral("audio_%1.m4a").arg(clock().nowMillis()));
}

// What a voice message carries as content until its audio is uploaded; empty when no remote config
// is registered.
QString placeholderUrl() {
  const auto config = PluginRegistry::instance().tryGet<platform::config::RemoteConfig>();
  return config ? config->getString(QLatin1String(ChatRoomVoice::kPlaceholderSetting)).trimmed()
                : QString();
}

// Callers dereference the id once this holds, so the test for it has to stay.
bool isUploadedVoice(const Message& m) {
  return m.id && !m.id->isEmpty() && m.hasUploadedAudio();
}

}  // namespace

ChatRoomVoice::ChatRoomVoice(ChatRoomLogic& logic) : ChatRoomPart(logic) {}

ChatRoomVoice::~ChatRoomVoice() {
  // The recorder comes from the registry and can outlive this object, so a recording still running
  // has to be stopped here.
  close();
}

// Taken from the registry on first use unless m_devices already holds one. When none is registered
// the result is null, and the next call asks again.
platform::audio::VoiceRecorder* ChatRoomVoice::recorder() {
  if (!m_devices.recorder)
    m_devices.recorder = PluginRegistry::instance().tryGet<platform::audio::VoiceRecorder>();
  return m_devices.recorder.get();
}

platform::audio::VoicePlayers* ChatRoomVoice::players() {
  if (!m_devices.players)
    m_devices.players = PluginRegistry::instance().tryGet<platform::audio::VoicePlayers>();
  return m_devices.players.get();
}

// One player, made on first need, serves all messages of the room, so starting another message
// replaces what it has open. Null when there are no players to make one.
VoicePlayer* ChatRoomVoice::player() {
  if (!m_player && players()) {
    m_player = players()->createPlayer();
    connect(m_player.get(), &VoicePlayer::stateChanged, this, &ChatRoomVoice::onPlayerState);
    connect(m_player.get(), &VoicePlayer::positionChanged, this,
            &ChatRoomVoice::playingProgressChanged);
  }
  return m_player.get();
}

// ---- voice mode ----

void ChatRoomVoice::enterVoiceMode() {
  // Both flags are tested, so a call while scrolling has hidden the pad brings it back.
  if (m_voiceMode && m_voicePadVisible) return;
  m_voiceMode = m_voicePadVisible = true;
  emit voiceModeChanged();
}

void ChatRoomVoice::exitVoiceMode() {
  m_padTimer.cancel();
  if (!m_voiceMode && !m_voicePadVisible) return;
  m_voiceMode = m_voicePadVisible = false;
  emit voiceModeChanged();
}

void ChatRoomVoice::listScrolled(bool towardsOlder) {
  // A recording keeps its pad under the member's finger.
  if (!m_voiceMode || m_isRecording) return;
  if (m_voicePadVisible != !towardsOlder) {
    m_voicePadVisible = !towardsOlder;
    emit voiceModeChanged();
  }
  if (!towardsOlder) {
    m_padTimer.cancel();
    return;
  }
  // Each further scroll towards older messages sets this wait anew, so the pad comes back once the
  // list has been left alone for kPadReturn.
  m_padTimer = clock().singleShot(kPadReturn, [this] {
    if (!m_voiceMode || m_voicePadVisible) return;
    m_voicePadVisible = true;
    emit voiceModeChanged();
  });
}

// ---- recording ----

void ChatRoomVoice::setRecording(bool recording, int seconds) {
  if (m_isRecording == recording && m_recordSeconds == seconds) return;
  m_isRecording = recording;
  m_recordSeconds = seconds;
  emit recordingChanged();
}

void ChatRoomVoice::startRecording() {
  track(startRecordingNow(), QStringLiteral("start recording"));
}

void ChatRoomVoice::stopRecording() {
  track(stopRecordingNow(), QStringLiteral("stop recording"));
}

void ChatRoomVoice::cancelRecord() {
  track(cancelRecordNow(), QStringLiteral("cancel recording"));
}

// Opens the microphone in three steps, each with a wait: permission, the audio session, the
// recorder. m_starting stands for that whole stretch: a second press is turned away, and a stop
// only leaves a note in m_stopWhenStarted.
QCoro::Task<> ChatRoomVoice::startRecordingNow() {
  if (m_isRecording || m_starting || !isOpen()) co_return;
  // A shared copy, so the recorder stays alive through the waits even if this object does not.
  const auto microphone = recorder() ? m_devices.recorder : nullptr;
  if (!microphone) {
    chat::toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  QPointer<ChatRoomVoice> self(this);
  m_starting = true;
  m_stopWhenStarted = false;
  if (microphone->microphoneAccess() == MicrophoneAccess::denied) {
    // The system shows its request; this press records nothing.
    auto asking = microphone->requestPermission();
    co_await std::move(asking);
    if (self) m_starting = false;
    co_return;
  }
  auto asking = microphone->requestPermission();
  const bool granted = co_await std::move(asking);
  if (!self) co_return;
  if (!granted || !isOpen()) {
    m_starting = false;
    co_return;
  }
  const QString path = recordingPath();
  // From here on the session is claimed, so the failure and the closed room below both have to end
  // it, and a normal recording ends it when it stops.
  auto exclusive = beginExclusiveAudio();
  co_await std::move(exclusive);
  bool started = true;
  try {
    auto starting = microphone->start(path, platform::audio::RecordingSettings{});
    co_await std::move(starting);
  } catch (...) {
    qWarning().noquote() << "chat room: recording did not start:" +
                                describeException(std::current_exception());
    started = false;
  }
  if (!started) {
    // Outside the test of `self`, because the session has to be given back even when the room's
    // object has gone.
    endExclusiveAudio();
    if (self) {
      m_starting = false;
      chat::toast(mrv::tr(QStringLiteral("unknownError")));
    }
    co_return;
  }
  if (!self || !isOpen()) {
    // The room went while the microphone opened: nothing of it is kept.
    auto stopping = microphone->stop();
    const std::optional<QString> file = co_await std::move(stopping);
    if (file) QFile::remove(*file);
    endExclusiveAudio();
    co_return;
  }
  m_starting = false;
  setRecording(true, 0);
  // The ticks only drive the count on show; the length that is sent is measured from the file in
  // stopRecordingNow.
  m_recordTimer = clock().periodic(Millis(1'000), [this] {
    if (!m_isRecording) {
      m_recordTimer.cancel();
      return;
    }
    m_recordSeconds += 1;
    emit recordingChanged();
  });
  // The member let go before the microphone was open.
  if (std::exchange(m_stopWhenStarted, false)) {
    auto stoppingNow = stopRecordingNow();
    co_await std::move(stoppingNow);
  }
}

// Stops the recorder, measures the file and sends it if it is long enough. While the microphone is
// still opening there is nothing to stop yet, so startRecordingNow is left to call this again once
// it is.
QCoro::Task<> ChatRoomVoice::stopRecordingNow() {
  if (m_starting) {
    m_stopWhenStarted = true;
    co_return;
  }
  setRecording(false, m_recordSeconds);
  m_recordTimer.cancel();
  const auto microphone = m_devices.recorder;
  // A stop without a running recording ends here, such as a repeated one after the recorder has
  // finished.
  if (!microphone || !microphone->isRecording()) co_return;
  QPointer<ChatRoomVoice> self(this);
  auto stopping = microphone->stop();
  const std::optional<QString> file = co_await std::move(stopping);
  // Comes before the test of `self`, so the session is given back even if the room went during the
  // stop.
  endExclusiveAudio();
  if (!self) co_return;
  if (!file) {
    chat::toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  std::optional<Millis> length;
  if (players()) {
    auto measuring = players()->durationOf(*file);
    length = co_await std::move(measuring);
    if (!self) co_return;
  }
  // Whole seconds, cut and not rounded: 1,999 ms gives 1. A file whose length cannot be measured
  // is treated as too short below.
  const int seconds = length ? static_cast<int>(length->count() / 1000) : 0;
  // True only when this call raised the composer's sending flag. Otherwise the flag may belong to
  // another send, and lowering it would let a third one start beside that.
  bool mine = false;
  if (!length || seconds < kMinimumSeconds) {
    chat::toast(mrv::tr(QStringLiteral("audioTooShort")));
  } else if (!isOpen() || logic().composer().sending()) {
    // Another send runs (or the room has gone): this recording is dropped.
  } else {
    mine = true;
    logic().composer().setSending(true);
    auto sending = sendRecording(*file, seconds);
    co_await std::move(sending);
  }
  if (!self) co_return;
  // Reached after a failed send too, because sendRecording catches its own exceptions.
  if (mine) logic().composer().setSending(false);
  setRecording(false, kMinimumSeconds);
  closeTopmostOverlay();
}

// Works in a fixed order: row, message document, audio file, document again. The message thus
// exists as `sending` with placeholder content during the upload and becomes `sent` only once the
// address of its audio is known.
QCoro::Task<> ChatRoomVoice::sendRecording(QString path, int seconds) {
  QPointer<ChatRoomVoice> self(this);
  const QString room = roomId();
  // The room and the store are taken now because the upload and both writes go on after the room
  // closes, when logic() can no longer be used.
  const std::shared_ptr<platform::store::DocumentStore> documents = logic().sharedStore();
  // Chosen here and not by the store, so that the row, the document and the cached file share one
  // id and the row can be found again after the upload.
  const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  try {
    // Reading and hashing happen off this thread, so a long recording does not hold up the
    // interface. The path is copied into the task, which then needs nothing of this object.
    auto reading = runOffThread([path] {
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly))
        throw Error(QLatin1String(errc::kNotFound),
                    QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
      const QByteArray bytes = file.readAll();
      return std::pair{
          bytes,
          QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex())};
    });
    const std::pair<QByteArray, QString> read = co_await std::move(reading);
    const QByteArray bytes = read.first;
    const QString hash = read.second;
    // The last point at which closing the room drops the recording. Once the row is in, the send
    // runs on to its final write.
    if (!self || !isOpen()) co_return;
    setRecording(false, seconds);
    const Message first{.id = id,
                        .roomId = room,
                        .senderId = me(),
                        .type = MessageType::audio,
                        .content = placeholderUrl(),
                        .duration = seconds,
                        .createdAt = DateTime::now(true),
                        .status = MessageStatus::sending,
                        .hideLinkPreview = false,
                        .mentionUids = QStringList(),
                        .mentionAll = false};
    logic().timeline().insertOutgoing(ChatRow{first, {}});
    const auto doc = documents->doc(QStringLiteral("rooms/%1/messages/%2").arg(room, id));
    auto data = models::toFirestore(first);
    data.insert(QStringLiteral("id"), id);
    auto writing = doc.set(data);
    co_await std::move(writing);

    const auto storage = PluginRegistry::instance().get<platform::files::FileStorage>();
    platform::files::SettableMetadata metadata{
        QLatin1String(kContentType), QLatin1String(kCacheControl), {}};
    metadata.customMetadata.insert(QStringLiteral("owner_id"), first.senderId.value_or(QString()));
    // The file is named by the SHA-1 of its bytes, so the same audio sent twice in a room lands on
    // one path while each message keeps its own id.
    const auto ref = storage->ref(QStringLiteral("rooms/%1/%2").arg(room, hash));
    auto putting = ref.putData(bytes, metadata);
    const platform::files::UploadSnapshot put = co_await std::move(putting);
    if (put.state != platform::files::TaskState::Success) co_return;
    auto addressing = ref.getDownloadUrl();
    const QString url = co_await std::move(addressing);
    // Starts from `first`, so the creation time, sender and length stay those of the row already
    // on show.
    Message sent = first;
    sent.content = url;
    sent.updatedAt = DateTime::now(true);
    sent.status = MessageStatus::sent;
    auto second = models::toFirestore(sent);
    second.insert(QStringLiteral("id"), id);
    auto rewriting = doc.set(second);
    co_await std::move(rewriting);
    if (!self || !isOpen()) co_return;
    MessageListModel& model = logic().timeline().messageList();
    // Looked up again because rows may have come or gone during the upload; a negative index means
    // that the row is no longer in the list. Only the message is replaced, and the rest of the row
    // is kept.
    if (const qsizetype at = model.indexOf(id); at >= 0) {
      ChatRow row = model.at(at);
      row.message = sent;
      model.replace(at, row);
    }
    // Puts the recorded file into the cache under its new address, so the member's own message
    // plays without a download. The path peek returns is then set as prepared, which playNow tries
    // first.
    auto seeding = VoiceMessageCache::putLocalFile(id, path, url);
    co_await std::move(seeding);
    if (!self) co_return;
    if (const auto cached = VoiceMessageCache::peek(id, url)) {
      m_preparedVoiceId = id;
      m_preparedVoicePath = *cached;
    }
    scheduleVoicePrefetch(id);
  } catch (...) {
    const QString why = describeException(std::current_exception());
    qWarning().noquote() << "chat room: voice send failed:" << why;
    recordNonFatalError(QStringLiteral("chat voice send: ") + why, QString());
    if (self) chat::toast(why);
  }
}

QCoro::Task<> ChatRoomVoice::cancelRecordNow() {
  m_stopWhenStarted = false;
  const bool starting = std::exchange(m_starting, false);
  setRecording(false, m_recordSeconds);
  m_recordTimer.cancel();
  const auto microphone = m_devices.recorder;
  // While the microphone is opening, isRecording may still be false, so the earlier value of
  // m_starting is enough to go on to the stop.
  if (!microphone || (!starting && !microphone->isRecording())) co_return;
  auto stopping = microphone->stop();
  co_await std::move(stopping);
  endExclusiveAudio();
}

// ---- playing ----

void ChatRoomVoice::setPlaying(const QString& messageId, PlayingState state) {
  if (m_playingMessageId == messageId && m_playingState == state) return;
  m_playingMessageId = messageId;
  m_playingState = state;
  emit playingChanged();
  // Progress is 0 in each state but Playing, so a change of state can change it too.
  emit playingProgressChanged();
}

double ChatRoomVoice::playingProgress() const {
  if (!m_player || m_playingState != Playing) return 0;
  const auto length = m_player->duration().count();
  // The length can be 0 while the player does not know it yet, and dividing by it must be avoided.
  // With it known, 3,000 ms of 12,000 gives 0.25, and the clamp keeps a position past the end at
  // 1.
  if (length <= 0) return 0;
  return std::clamp(double(m_player->position().count()) / double(length), 0.0, 1.0);
}

void ChatRoomVoice::onPlayerState() {
  // The player that stops for another message says nothing about the one being fetched.
  if (!m_player || m_playingState == Downloading) return;
  switch (m_player->state()) {
    case VoicePlayer::State::playing:
      setPlaying(m_playingMessageId, Playing);
      break;
    case VoicePlayer::State::completed:
      setPlaying(m_playingMessageId, Done);
      endExclusiveAudio();
      break;
    default:
      // Other states count as done but leave the session alone: the player may have stopped only
      // to make way for another message, and stopPlayingNow ends the session itself.
      setPlaying(m_playingMessageId, Done);
      break;
  }
}

void ChatRoomVoice::forgetPrepared() {
  m_preparedVoiceId.clear();
  m_preparedVoicePath.clear();
}

void ChatRoomVoice::playVoiceMessage(const QString& messageId) {
  const auto row = logic().timeline().row(messageId);
  // A message that is not in the timeline becomes an empty one, which playNow turns down with a
  // toast because it has no id.
  track(playNow(row ? row->message : Message{}), QStringLiteral("play voice"));
}

void ChatRoomVoice::stopVoiceMessage() {
  track(stopPlayingNow(), QStringLiteral("stop voice"));
}

void ChatRoomVoice::seekVoiceMessage(double fraction) {
  track(seekNow(fraction), QStringLiteral("seek voice"));
}

// Tries the prepared file first, then the cache, then a download. m_playingMessageId and
// m_playingState also tell a waiting call whether it is still the member's latest choice.
QCoro::Task<> ChatRoomVoice::playNow(Message message) {
  if (!isUploadedVoice(message) || !player()) {
    chat::toast(mrv::tr(QStringLiteral("unknownError")));
    co_return;
  }
  QPointer<ChatRoomVoice> self(this);
  const QString id = *message.id;
  const QString url = message.content.value_or(QString()).trimmed();
  VoicePlayer* voice = player();
  // The file is checked on disk, as it may have been removed since it was prepared.
  if (m_preparedVoiceId == id && QFileInfo::exists(m_preparedVoicePath)) {
    // Stays false when the quick way throws, and the call then goes on with the cache or a
    // download instead of showing an error.
    bool replayed = false;
    try {
      if (!m_playingMessageId.isEmpty() && m_playingState != Done) {
        auto stopping = voice->stop();
        co_await std::move(stopping);
      }
      setPlaying(id, Playing);
      auto exclusive = beginExclusiveAudio();
      co_await std::move(exclusive);
      if (!self) co_return;
      // The player still has this file open, so going back to the start and resuming is enough.
      if (m_playerFile == m_preparedVoicePath) {
        auto rewinding = voice->seek(Millis(0));
        co_await std::move(rewinding);
        auto resuming = voice->resume();
        co_await std::move(resuming);
      } else {
        // A recording just sent is prepared but was never opened by the player.
        const QString file = m_preparedVoicePath;
        auto playing = voice->play(file);
        co_await std::move(playing);
        // Set only after play has succeeded, since the branch above resumes whatever this names.
        if (self) m_playerFile = file;
      }
      replayed = true;
    } catch (...) {
      qWarning().noquote() << "chat room: quick replay failed:" +
                                  describeException(std::current_exception());
    }
    if (!self) co_return;
    if (replayed) {
      scheduleVoicePrefetch(id);
      co_return;
    }
  }
  const std::optional<QString> cached = VoiceMessageCache::peek(id, url);
  if (!m_playingMessageId.isEmpty() && m_playingState != Done) {
    // The state goes first, so the stop's own event is not taken for the new message's.
    m_playingState = Downloading;
    auto stopping = voice->stop();
    co_await std::move(stopping);
    if (!self) co_return;
  }
  // A cached file goes straight to Playing, so rows show a download only when there is one.
  setPlaying(id, cached ? Playing : Downloading);
  bool failed = false;
  try {
    auto exclusive = beginExclusiveAudio();
    co_await std::move(exclusive);
    QString file = cached.value_or(QString());
    if (!cached) {
      auto fetching = VoiceMessageCache::getOrDownload(id, url);
      file = co_await std::move(fetching);
    }
    // Only the member's latest choice plays: another message, a stop while this one was fetched,
    // or a second call for it that already plays (both calls share one download) all end here.
    if (!self || !isOpen() || m_playingMessageId != id ||
        m_playingState != (cached ? Playing : Downloading))
      co_return;
    // Has to come before play: onPlayerState ignores the player's events while the state is
    // Downloading.
    setPlaying(id, Playing);
    auto playing = voice->play(file);
    co_await std::move(playing);
    if (!self) co_return;
    m_playerFile = file;
    m_preparedVoiceId = id;
    m_preparedVoicePath = file;
    scheduleVoicePrefetch(id);
  } catch (...) {
    qWarning().noquote() << "chat room: voice playback failed:" +
                                describeException(std::current_exception());
    failed = true;
  }
  if (!failed || !self) co_return;
  // Another message may have been chosen before the failure came, and its state must not be
  // overwritten.
  if (m_playingMessageId == id) setPlaying(id, Done);
  // The next tap then looks in the cache or downloads, and does not start from a prepared file.
  forgetPrepared();
  endExclusiveAudio();
  chat::toast(mrv::tr(QStringLiteral("unknownError")));
}

QCoro::Task<> ChatRoomVoice::stopPlayingNow() {
  QPointer<ChatRoomVoice> self(this);
  // Held until the state and the audio session are reset, then thrown on. Thrown at once, it would
  // leave the message marked as playing and the session claimed.
  std::exception_ptr failure;
  if (m_player) {
    try {
      auto stopping = m_player->stop();
      co_await std::move(stopping);
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (self) setPlaying(m_playingMessageId, Done);
  endExclusiveAudio();
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> ChatRoomVoice::seekNow(double fraction) {
  // During a download the player may still hold the previous message, so a seek would move the
  // wrong one.
  if (!m_player || m_playingMessageId.isEmpty() || m_playingState == Downloading) co_return;
  const qint64 length = m_player->duration().count();
  if (length <= 0) co_return;
  // A fraction of 0.25 in a 12,000 ms message goes to 3,000 ms, and 1.5 is held to 1, the end.
  const auto to = static_cast<qint64>(std::clamp(fraction, 0.0, 1.0) * double(length));
  auto seeking = m_player->seek(Millis(to));
  co_await std::move(seeking);
  // A message that has ended or stopped plays on from the chosen place. It claims the session
  // again, because onPlayerState gave it back on completion.
  if (m_player && m_player->state() != VoicePlayer::State::playing) {
    QPointer<ChatRoomVoice> self(this);
    auto exclusive = beginExclusiveAudio();
    co_await std::move(exclusive);
    if (!self || !m_player) co_return;
    auto resuming = m_player->resume();
    co_await std::move(resuming);
  }
}

// ---- prefetch ----

void ChatRoomVoice::scheduleVoicePrefetch(const QString& anchorId) {
  m_prefetchTimer = clock().singleShot(kPrefetchDelay, [this, anchorId] {
    if (isOpen()) prefetchNearbyVoiceMessages(anchorId);
  });
}

void ChatRoomVoice::prefetchNearbyVoiceMessages(const QString& anchorId) {
  const MessageListModel& model = logic().timeline().messageList();
  if (model.size() == 0) return;
  // An empty or unknown anchor falls back to the first row of the model.
  qsizetype anchor = anchorId.isEmpty() ? 0 : model.indexOf(anchorId);
  if (anchor < 0) anchor = 0;
  // Both ends are held inside the list. With a reach of 2, say, and the anchor at 1 of 10 rows,
  // the range runs from 0 to 3, and rows 0, 2 and 3 are looked at.
  const qsizetype from = std::max<qsizetype>(0, anchor - kPrefetchReach);
  const qsizetype to = std::min<qsizetype>(model.size() - 1, anchor + kPrefetchReach);
  for (qsizetype i = from; i <= to; ++i) {
    const Message& m = model.at(i).message;
    if (i == anchor || !isUploadedVoice(m)) continue;
    VoiceMessageCache::prefetch(*m.id, m.content.value_or(QString()).trimmed());
  }
}

// ---- close ----

void ChatRoomVoice::close() {
  // The timers go first, as their callbacks use this object.
  m_prefetchTimer.cancel();
  m_padTimer.cancel();
  m_recordTimer.cancel();
  m_stopWhenStarted = false;
  m_starting = false;
  // A recording still running is dropped with its file: leaving the room never sends it.
  if (const auto microphone = m_devices.recorder; microphone && microphone->isRecording()) {
    // The recorder is handed over as an argument and not captured: arguments are kept in the
    // coroutine's frame, while captures would go with the temporary lambda at its first wait.
    // Nothing in it refers to this object, so it can finish after the room is gone.
    spawn(
        [](std::shared_ptr<platform::audio::VoiceRecorder> held) -> QCoro::Task<> {
          auto stopping = held->stop();
          const std::optional<QString> file = co_await std::move(stopping);
          if (file) QFile::remove(*file);
          endExclusiveAudio();
        }(microphone),
        QStringLiteral("drop recording"));
  }
  setRecording(false, m_recordSeconds);
  if (m_player) {
    // Disconnected before the stop, so that the event it causes does not reach an object that is
    // closing or destroyed.
    m_player->disconnect(this);
    // Moving the player out leaves m_player empty, so a second close, or a stop still to come,
    // finds none. The shared pointer keeps it alive until it has stopped.
    spawn(
        [](std::shared_ptr<VoicePlayer> held) -> QCoro::Task<> {
          auto stopping = held->stop();
          co_await std::move(stopping);
        }(std::shared_ptr<VoicePlayer>(std::move(m_player))),
        QStringLiteral("stop voice"));
    // A message still playing or being fetched may hold the session, and after the disconnect no
    // player event will end it.
    if (m_playingState != Done) endExclusiveAudio();
  }
}

}  // namespace mrv
