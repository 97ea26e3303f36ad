#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QString>
#include <memory>
#include <optional>

#include "app/models/message.h"
#include "chat_room_part.h"
#include "engine/clock.h"

namespace mrv {

namespace platform::audio {
class VoicePlayer;
class VoicePlayers;
class VoiceRecorder;
}  // namespace platform::audio

// The room's voice messages: voice mode and its hold pad, recording (the microphone is open only
// while the member holds the pad), sending a recording (the message is written at once with a
// placeholder, the file uploaded under the hash of its bytes, and the message rewritten with its
// address), playing one message at a time from the voice cache, and warming that cache around
// the rows in use. A recording still running when the room closes is dropped, never sent.
class ChatRoomVoice : public ChatRoomPart {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("part of ChatRoomLogic")
  Q_PROPERTY(bool voiceMode READ voiceMode NOTIFY voiceModeChanged)
  Q_PROPERTY(bool voicePadVisible READ voicePadVisible NOTIFY voiceModeChanged)
  Q_PROPERTY(bool isRecording READ isRecording NOTIFY recordingChanged)
  Q_PROPERTY(int recordSeconds READ recordSeconds NOTIFY recordingChanged)
  Q_PROPERTY(QString playingMessageId READ playingMessageId NOTIFY playingChanged)
  Q_PROPERTY(PlayingState playingState READ playingState NOTIFY playingChanged)
  // How far the playing message has come, 0 to 1.
  Q_PROPERTY(double playingProgress READ playingProgress NOTIFY playingProgressChanged)

 public:
  enum PlayingState { Downloading, Playing, Done };
  Q_ENUM(PlayingState)

  static constexpr int kMinimumSeconds = 2;
  static constexpr int kMaximumSeconds = 60;
  static constexpr Millis kPrefetchDelay{350};
  static constexpr int kPrefetchReach = 8;
  // The pad comes back this long after the member last scrolled.
  static constexpr Millis kPadReturn{2'000};
  static constexpr auto kPlaceholderSetting = "voicePlaceholderUrl";

  struct Devices {
    std::shared_ptr<platform::audio::VoiceRecorder> recorder;
    std::shared_ptr<platform::audio::VoicePlayers> players;
  };

  explicit ChatRoomVoice(ChatRoomLogic& logic);
  ~ChatRoomVoice() override;

  bool voiceMode() const { return m_voiceMode; }
  bool voicePadVisible() const { return m_voicePadVisible; }
  bool isRecording() const { return m_isRecording; }
  int recordSeconds() const { return m_recordSeconds; }
  QString playingMessageId() const { return m_playingMessageId; }
  PlayingState playingState() const { return m_playingState; }
  double playingProgress() const;

  Q_INVOKABLE void enterVoiceMode();
  Q_INVOKABLE void exitVoiceMode();
  // The member scrolled the list: back through older messages the pad steps aside and comes
  // back kPadReturn later; towards the newer ones it shows at once.
  Q_INVOKABLE void listScrolled(bool towardsOlder);
  Q_INVOKABLE void startRecording();
  Q_INVOKABLE void stopRecording();
  Q_INVOKABLE void cancelRecord();
  Q_INVOKABLE void playVoiceMessage(const QString& messageId);
  Q_INVOKABLE void stopVoiceMessage();
  // Moves the playing message to `fraction` of its length and plays on from there.
  Q_INVOKABLE void seekVoiceMessage(double fraction);

  // The steps, for tests: each completes when its work is done.
  QCoro::Task<> startRecordingNow();
  QCoro::Task<> stopRecordingNow();
  QCoro::Task<> cancelRecordNow();
  QCoro::Task<> playNow(models::Message message);
  QCoro::Task<> stopPlayingNow();
  QCoro::Task<> seekNow(double fraction);

  // Restarts the prefetch timer around `anchorId` (the newest row when empty).
  void scheduleVoicePrefetch(const QString& anchorId);
  // Prefetches the uploaded voice messages within kPrefetchReach rows of the anchor.
  void prefetchNearbyVoiceMessages(const QString& anchorId);

  // The room closes: a recording is dropped, playback stops, the timers end.
  void close();

  // Null devices: the registered ones.
  void useDevices(Devices devices) { m_devices = std::move(devices); }

 signals:
  void voiceModeChanged();
  void recordingChanged();
  void playingChanged();
  void playingProgressChanged();

 private:
  platform::audio::VoiceRecorder* recorder();
  platform::audio::VoicePlayers* players();
  platform::audio::VoicePlayer* player();
  void setRecording(bool recording, int seconds);
  void setPlaying(const QString& messageId, PlayingState state);
  void onPlayerState();
  void forgetPrepared();
  QCoro::Task<> sendRecording(QString path, int seconds);

  Devices m_devices;
  std::unique_ptr<platform::audio::VoicePlayer> m_player;

  bool m_voiceMode = false;
  bool m_voicePadVisible = false;
  bool m_isRecording = false;
  int m_recordSeconds = 2;
  Timer m_recordTimer;
  Timer m_padTimer;
  // True from the press that starts a recording until the recorder has started: a release in
  // between stops the recording as soon as it runs.
  bool m_starting = false;
  bool m_stopWhenStarted = false;

  QString m_playingMessageId;
  PlayingState m_playingState = Done;
  QString m_preparedVoiceId;
  QString m_preparedVoicePath;
  // The file the player has open.
  QString m_playerFile;

  Timer m_prefetchTimer;
};

}  // namespace mrv
