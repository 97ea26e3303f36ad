#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QProcess>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <cmath>
#include <tuple>
#include <vector>

#include "app/i18n/translator.h"
#include "app/pages/chat_room/chat_room_composer.h"
#include "app/pages/chat_room/chat_room_voice.h"
#include "app/services/app_audio_session.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/voice_message_cache.h"
#include "backend/helper_process.h"
#include "chat_room_images_fixture.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/service_registry.h"
#include "platform/audio/voice_audio.h"
#include "platform/config/remote_config.h"
#include "support/animation_clock.h"
#include "support/loopback_web_server.h"
#include "support/sound_server.h"

namespace mrv {
namespace {

using namespace mrv::platform::store;
using models::Message;
using models::MessageStatus;
using models::MessageType;
using platform::audio::MicrophoneAccess;
using platform::audio::VoicePlayer;

constexpr auto kClip = MAROVINE_TEST_FIXTURES_DIR "/audio/spoken.m4a";
constexpr auto kVoicePeerEnv = "MAROVINE_VOICE_PEER";
// "<member> <backend file>" in a peer process of the test with the real microphone and player.
constexpr auto kRealVoiceEnv = "MAROVINE_REAL_VOICE";

QByteArray clipBytes() {
  QFile clip(QString::fromLatin1(kClip));
  return clip.open(QIODevice::ReadOnly) ? clip.readAll() : QByteArray();
}

// A microphone that "hears" the test clip: a recording's file is a copy of it.
class FakeRecorder : public platform::audio::VoiceRecorder {
 public:
  MicrophoneAccess microphoneAccess() const override { return access; }
  QCoro::Task<bool> requestPermission() override {
    ++permissionRequests;
    co_return access != MicrophoneAccess::denied;
  }
  QCoro::Task<> start(QString path, platform::audio::RecordingSettings given) override {
    if (failStart) throw Error(errc::kUnavailable, QStringLiteral("no microphone"));
    if (startGate) co_await *startGate;
    m_path = path;
    settings = given;
    open = true;
    ++starts;
  }
  bool isRecording() const override { return open; }
  QCoro::Task<std::optional<QString>> stop() override {
    if (!open) co_return std::nullopt;
    open = false;
    if (!writesFile) co_return std::nullopt;
    QFile::remove(m_path);
    QFile::copy(QString::fromLatin1(kClip), m_path);
    recorded.append(m_path);
    co_return m_path;
  }

  MicrophoneAccess access = MicrophoneAccess::granted;
  bool failStart = false;
  bool writesFile = true;
  std::optional<Completer<>> startGate;
  bool open = false;
  int starts = 0;
  int permissionRequests = 0;
  QStringList recorded;
  platform::audio::RecordingSettings settings;

 private:
  QString m_path;
};

// A player that notes what it was asked to do.
class FakePlayer : public VoicePlayer {
 public:
  QCoro::Task<> play(QString path) override {
    if (!QFileInfo(path).isFile()) throw Error(errc::kNotFound, path);
    file = path;
    played.append(path);
    m_position = Millis(0);
    setState(State::playing);
    co_return;
  }
  QCoro::Task<> seek(Millis position) override {
    m_position = position;
    seeks.append(position.count());
    emit positionChanged();
    co_return;
  }
  QCoro::Task<> resume() override {
    ++resumes;
    setState(State::playing);
    co_return;
  }
  QCoro::Task<> pause() override {
    setState(State::paused);
    co_return;
  }
  QCoro::Task<> stop() override {
    ++stops;
    setState(State::stopped);
    co_return;
  }
  State state() const override { return m_state; }
  Millis position() const override { return m_position; }
  Millis duration() const override { return file.isEmpty() ? Millis(0) : Millis(2'490); }

  void finish() { setState(State::completed); }

  QString file;
  QStringList played;
  QList<qint64> seeks;
  int resumes = 0;
  int stops = 0;

 private:
  void setState(State state) {
    m_state = state;
    emit stateChanged();
  }
  State m_state = State::stopped;
  Millis m_position{0};
};

class FakePlayers : public platform::audio::VoicePlayers {
 public:
  std::unique_ptr<VoicePlayer> createPlayer() override {
    auto made = std::make_unique<FakePlayer>();
    player = made.get();
    return made;
  }
  QCoro::Task<std::optional<Millis>> durationOf(QString path) override {
    measured.append(path);
    co_return length;
  }

  std::optional<Millis> length = Millis(2'490);
  QStringList measured;
  QPointer<FakePlayer> player;
};

// The app's published settings.
class PublishedConfig : public platform::config::ConfigBackend {
 public:
  QMap<QString, QString> values;
  QCoro::Task<QMap<QString, QString>> fetchPublished() override {
    const QMap<QString, QString> copy = values;  // never moved from the member
    co_return copy;
  }
};

// Ann's room with a fake microphone and player, the room's file storage, and a voice cache in a
// folder of the test's own.
class ChatRoomVoiceTest : public test::ChatRoomImagesTest {
 protected:
  void SetUp() override {
    ChatRoomImagesTest::SetUp();
    VoiceMessageCache::useDirectory(workspace.path("voice_cache"));
    VoiceMessageCache::reachLoopback(true);
  }
  void TearDown() override {
    ChatRoomImagesTest::TearDown();
    VoiceMessageCache::reachLoopback(false);
    VoiceMessageCache::useDirectory({});
  }

  ChatRoomVoice& voiceOf(ChatRoomLogic& logic) {
    logic.voice().useDevices({recorder, players});
    return logic.voice();
  }
  // Ann records for `length` and lets go.
  void record(ChatRoomVoice& voice, std::optional<Millis> length = Millis(2'490)) {
    players->length = length;
    run(voice.startRecordingNow());
    ASSERT_TRUE(voice.isRecording());
    run(voice.stopRecordingNow());
  }
  // Ann's voice messages as stored.
  QList<DocumentSnapshot> voiceDocs() {
    QList<DocumentSnapshot> out;
    const QuerySnapshot all = run(store.collection("rooms/r/messages").get());
    for (const auto& doc : all.docs()) {
      const MapValue& data = doc.data();
      if (data.value("type").toString() == QLatin1String("audio") &&
          data.value("sender_id").toString() == uid("ann"))
        out.append(doc);
    }
    return out;
  }
  // Ann's one voice message once it is stored as sent (the read that saw it).
  std::optional<DocumentSnapshot> sentVoice() {
    std::optional<DocumentSnapshot> found;
    (void)waitFor([&] {
      const auto docs = voiceDocs();
      if (docs.size() == 1 && docs.first().data().value("status").toString() == "sent")
        found = docs.first();
      return found.has_value();
    });
    return found;
  }
  qint64 sentDuration() {
    const auto sent = sentVoice();
    return sent ? sent->data().value("duration").toInt() : 0;
  }
  // A voice message of Bob's, uploaded to the room's storage with `bytes`.
  QString putVoice(const QString& id, const QByteArray& bytes, double minutesAgo = 1) {
    const QString path = QStringLiteral("rooms/r/") + id;
    run(backendFiles.put(members["bob"].caller, path, bytes, {}, {}));
    const QString url = run(backendFiles.downloadUrl(members["bob"].caller, path));
    putAudio(id, url, minutesAgo);
    return url;
  }
  void putAudio(const QString& id, const QString& content, double minutesAgo = 1) {
    Message m{.roomId = QStringLiteral("r"),
              .senderId = uid("bob"),
              .type = MessageType::audio,
              .content = content,
              .duration = 2,
              .createdAt =
                  DateTime::fromMicros(clock().nowMicros() - qint64(minutesAgo * 60'000'000), true),
              .status = MessageStatus::sent};
    run(store.doc("rooms/r/messages/" + id).set(models::toFirestore(m)));
  }
  Message loaded(ChatRoomLogic& logic, const QString& id) {
    EXPECT_TRUE(waitFor([&] { return logic.timeline().row(id).has_value(); }));
    return logic.timeline().row(id).value_or(ChatRow{}).message;
  }
  static bool toastShown(const char* key) {
    return QTest::qWaitFor(
        [&] { return test::toastTexts().contains(mrv::tr(QString::fromLatin1(key))); }, 3000);
  }

  // The room as `member`'s own app on the shared backend file sees it: a store connection and
  // file storage of its own, and the room's controller registered as the room's page does.
  std::shared_ptr<ChatRoomLogic> peerRoom(const QString& backendFile, const QString& member) {
    const platform::Caller caller = backend::test::signInMember(backendFile, member);
    const auto identity = std::make_shared<platform::FixedCallerIdentity>(caller);
    auto ownStore = std::make_shared<DocumentStore>(std::make_shared<backend::SqliteBackend>(
        backendFile, identity, backend::AccessRules::builtIn()));
    PluginRegistry::instance()
        .registrar(QStringLiteral("file_storage"))
        .provide(std::make_shared<platform::files::FileStorage>(
            std::make_shared<backend::FileStore>(backendFile), identity));
    const auto roomSnap = run(ownStore->doc("rooms/r").get());
    auto logic = std::make_shared<ChatRoomLogic>(
        models::fromFirestore<models::Room>(roomSnap), std::nullopt,
        ChatRoomLogic::Dependencies{.member =
                                        [caller, member] {
                                          return std::optional<models::Person>(models::Person{
                                              .uid = caller.uid, .username = member});
                                        },
                                    .store = ownStore});
    ServiceRegistry::instance().put(logic, PutOptions{.tag = QStringLiteral("r")});
    return logic;
  }
  // The id of a voice message of the room once it is "sent" with its address; empty when none
  // comes in time.
  QString sentVoiceIn(ChatRoomLogic& logic) {
    QString id;
    (void)waitFor(
        [&] {
          const MessageListModel& list = logic.timeline().messageList();
          for (qsizetype i = 0; i < list.size(); ++i) {
            const Message& m = list.at(i).message;
            if (m.type == MessageType::audio && m.status == MessageStatus::sent)
              id = list.at(i).id();
          }
          return !id.isEmpty();
        },
        60000);
    return id;
  }

  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>();
  std::shared_ptr<FakePlayers> players = std::make_shared<FakePlayers>();
  backend::FileStore backendFiles{workspace.backendFile()};
};

TEST_F(ChatRoomVoiceTest, ARecordingIsWrittenAtOnceThenUploadedAndRewrittenWithItsAddress) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  voice.enterVoiceMode();
  record(voice);

  // The store's own connection sees the second write once it is committed.
  const auto sent = sentVoice();
  ASSERT_TRUE(sent.has_value());
  const MapValue data = sent->data();
  const QString id = sent->id();
  const QByteArray clip = clipBytes();
  EXPECT_EQ(data.value("status").toString(), "sent");
  EXPECT_EQ(data.value("duration").toInt(), 2);  // 2.49 seconds
  EXPECT_EQ(data.value("id").toString(), id);
  EXPECT_EQ(data.value("sender_id").toString(), uid("ann"));
  EXPECT_EQ(storage->lastPath,
            "rooms/r/" + QCryptographicHash::hash(clip, QCryptographicHash::Sha1).toHex());
  EXPECT_EQ(storage->lastMetadata.contentType, "audio/mp4");
  // AAC at 128 kbit/s, 44.1 kHz stereo, with the input's own processing off.
  const platform::audio::RecordingSettings asked = recorder->settings;
  EXPECT_EQ(std::tuple(asked.bitRate, asked.sampleRate, asked.channels, asked.automaticGain,
                       asked.echoCancellation, asked.noiseSuppression),
            std::tuple(128'000, 44'100, 2, false, false, false));
  EXPECT_EQ(storage->lastMetadata.customMetadata.value("owner_id"), uid("ann"));
  EXPECT_EQ(storedBytes(data.value("content").toString()), clip);
  // The room's last message is not moved by a voice message; voice mode stays on for the next.
  EXPECT_TRUE(run(store.doc("rooms/r").get()).data().value("last_message_id").isNull());
  EXPECT_TRUE(voice.voiceMode());
  EXPECT_FALSE(recorder->open);
  EXPECT_FALSE(ann.composer().sending());

  // The sender hears it again from the cache, with no download.
  const QString url = data.value("content").toString();
  ASSERT_TRUE(VoiceMessageCache::peek(id, url).has_value());
  run(voice.playNow(loaded(ann, id)));
  ASSERT_TRUE(players->player);
  EXPECT_EQ(players->player->played, QStringList{*VoiceMessageCache::peek(id, url)});
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  // Once more: the open file plays again from its start.
  run(voice.playNow(loaded(ann, id)));
  EXPECT_EQ(players->player->played.size(), 1);
  EXPECT_EQ(players->player->seeks.last(), 0);
  EXPECT_EQ(players->player->resumes, 1);

  // An upload that fails leaves the first write as others see it: "sending", with the
  // placeholder's address the app's settings give.
  const QString placeholder = QStringLiteral("https://files.example/placeholder.m4a");
  auto published = std::make_shared<PublishedConfig>();
  published->values.insert(QString::fromLatin1(ChatRoomVoice::kPlaceholderSetting), placeholder);
  auto config = std::make_shared<platform::config::RemoteConfig>(
      published, workspace.profileDir(QStringLiteral("config")));
  run(config->fetchAndActivate());
  PluginRegistry::instance().registrar(QStringLiteral("remote_config")).provide(config);
  storage->failOnPut = storage->puts + 1;
  record(voice);
  EXPECT_TRUE(waitFor([&] {
    for (const QString& text : test::toastTexts()) {
      if (text.contains("injected")) return true;
    }
    return false;
  }));
  std::optional<MapValue> first;
  EXPECT_TRUE(waitFor([&] {
    for (const auto& doc : voiceDocs()) {
      if (doc.id() != id && doc.data().value("status").toString() == "sending" &&
          doc.data().value("content").toString() == placeholder)
        first = doc.data();
    }
    return first.has_value();
  }));
  // The first write is the whole record: no mentions as an empty list, no update time yet.
  ASSERT_TRUE(first.has_value());
  EXPECT_TRUE(first->contains("mention_uids"));
  EXPECT_TRUE(first->value("mention_uids").isArray());
  EXPECT_TRUE(first->value("mention_uids").toArray().isEmpty());
  EXPECT_TRUE(first->contains("updated_at"));
  EXPECT_TRUE(first->value("updated_at").isNull());
  EXPECT_FALSE(first->value("mention_all").toBool());
  EXPECT_FALSE(ann.composer().sending());
}

// Whatever ends a recording, the overlay on top (a loading overlay here, over a dialog) is
// closed; the one beneath stays until the next recording ends.
TEST_F(ChatRoomVoiceTest, AnEndedRecordingClosesTheTopmostDialogOrLoadingOverlay) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  OverlayService& overlays = OverlayService::instance();
  spawn(overlays.confirm("t", "m", "no", "yes"), QStringLiteral("test dialog"));
  overlays.showLoading();
  ASSERT_EQ(overlays.loadingCount(), 1);
  record(voice);
  ASSERT_TRUE(sentVoice().has_value());
  EXPECT_EQ(overlays.loadingCount(), 0);
  EXPECT_EQ(overlays.dialogCount(), 1);
  record(voice, Millis(500));  // too short: the final step still runs
  EXPECT_EQ(overlays.dialogCount(), 0);
}

TEST_F(ChatRoomVoiceTest, RecordingsThatAreTooShortMissingOrRefusedSendNothing) {
  const struct {
    const char* name;
    std::optional<Millis> length;
    bool writesFile;
    bool anotherSendRuns;
    const char* toast;
  } cases[] = {
      {"1.99 seconds", Millis(1'990), true, false, "audioTooShort"},
      {"no length", std::nullopt, true, false, "audioTooShort"},
      {"no file", Millis(5'000), false, false, "unknownError"},
      {"while a text is sent", Millis(5'000), true, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChatRoomLogic& ann = open("ann");
    ChatRoomVoice& voice = voiceOf(ann);
    recorder->writesFile = c.writesFile;
    if (c.anotherSendRuns) ann.composer().setSending(true);
    record(voice, c.length);
    EXPECT_TRUE(voiceDocs().isEmpty());
    EXPECT_EQ(storage->puts, 0);
    if (c.toast) {
      EXPECT_TRUE(toastShown(c.toast));
    }
    // A refused recording leaves the running send's flag alone.
    EXPECT_EQ(ann.composer().sending(), c.anotherSendRuns);
    EXPECT_FALSE(recorder->open);
    close(room);
  }
}

TEST_F(ChatRoomVoiceTest, CancelDeniedMicrophoneAndClosingTheRoomSendNothing) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  EXPECT_EQ(voice.recordSeconds(), 2) << "the figure a room opens with";
  voice.enterVoiceMode();

  // Cancelled: the microphone closes and nothing is sent; voice mode stays.
  run(voice.startRecordingNow());
  m_clock.advance(std::chrono::seconds(3));
  EXPECT_EQ(voice.recordSeconds(), 3);
  run(voice.cancelRecordNow());
  EXPECT_FALSE(voice.isRecording());
  EXPECT_FALSE(recorder->open);
  m_clock.advance(std::chrono::seconds(2));
  EXPECT_EQ(voice.recordSeconds(), 3);  // the ticker stopped
  EXPECT_TRUE(voice.voiceMode());

  // Denied: the system is asked, and the microphone never opens.
  recorder->access = MicrophoneAccess::denied;
  run(voice.startRecordingNow());
  EXPECT_EQ(recorder->permissionRequests, 2);
  EXPECT_EQ(recorder->starts, 1);
  EXPECT_FALSE(voice.isRecording());
  recorder->access = MicrophoneAccess::granted;

  // The room closes mid-recording: the recording is dropped with its file.
  run(voice.startRecordingNow());
  ASSERT_TRUE(recorder->open);
  close(room);
  ASSERT_TRUE(waitFor([&] { return !recorder->recorded.isEmpty(); }));
  EXPECT_FALSE(recorder->open);
  EXPECT_FALSE(QFileInfo::exists(recorder->recorded.last()));
  EXPECT_TRUE(voiceDocs().isEmpty());
  EXPECT_EQ(storage->puts, 0);
}

// The member lets go before the microphone has opened: the recording ends as soon as it starts,
// rather than going on with nobody holding the pad.
TEST_F(ChatRoomVoiceTest, AReleaseBeforeTheMicrophoneOpensEndsTheRecording) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  recorder->startGate = Completer<>();
  voice.startRecording();
  voice.stopRecording();
  EXPECT_FALSE(voice.isRecording());
  recorder->startGate->complete();
  run(ann.settled());
  EXPECT_FALSE(recorder->open);
  EXPECT_FALSE(voice.isRecording());
}

TEST_F(ChatRoomVoiceTest, PlayingDownloadsOnceSeeksResumesAndStops) {
  const QByteArray clip = clipBytes();
  const QString url = putVoice("v1", clip);
  putAudio("local", QStringLiteral("/tmp/audio_1.m4a"));
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);

  // A voice message whose content is no web address cannot be played.
  run(voice.playNow(loaded(ann, "local")));
  EXPECT_TRUE(toastShown("unknownError"));
  EXPECT_TRUE(!players->player || players->player->played.isEmpty());

  run(voice.playNow(loaded(ann, "v1")));
  const auto cached = VoiceMessageCache::peek("v1", url);
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(QFile(*cached).size(), clip.size());
  EXPECT_EQ(players->player->played, QStringList{*cached});
  EXPECT_EQ(voice.playingMessageId(), "v1");
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);

  // Half way along, from a pause: it plays on from there.
  run(players->player->pause());
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Done);
  run(voice.seekNow(0.5));
  EXPECT_EQ(players->player->seeks.last(), 1'245);
  EXPECT_EQ(players->player->resumes, 1);
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  EXPECT_NEAR(voice.playingProgress(), 0.5, 0.01);

  run(voice.stopPlayingNow());
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Done);

  // The player's end ends the play and gives the audio back to other apps.
  auto session = std::make_shared<AppAudioSession>(nullptr);
  ServiceRegistry::instance().put(session);
  run(voice.playNow(loaded(ann, "v1")));
  EXPECT_TRUE(session->exclusiveActive());
  players->player->finish();
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Done);
  EXPECT_TRUE(waitFor([&] { return !session->exclusiveActive(); }));
  ServiceRegistry::instance().remove<AppAudioSession>();
}

// Snapshots of the room warm the eight rows after its newest message, the newest of the last
// snapshot of a burst; a snapshot that only takes rows away counts as well.
TEST_F(ChatRoomVoiceTest, EachSnapshotWarmsTheEightRowsAfterTheNewestMessage) {
  test::LoopbackWebServer web;
  for (int i = 0; i < 30; ++i) {
    const QString path = QStringLiteral("/v%1.m4a").arg(i);
    web.pages.insert(path.toUtf8(), {.contentType = "audio/mp4", .body = "voice" + path.toUtf8()});
    putAudio(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')), web.url(path).toString(),
             30 - i);
  }
  ChatRoomLogic& ann = open("ann");
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 30; }));
  const auto fetched = [&](int count) {
    m_clock.advance(std::chrono::milliseconds(350));
    EXPECT_TRUE(waitFor([&] { return web.requests.size() >= count; }));
    run(ann.settled());
    QStringList paths;
    for (const QByteArray& request : std::as_const(web.requests))
      paths << QString::fromUtf8(request.split(' ').value(1));
    paths.sort();
    web.requests.clear();
    return paths;
  };
  const auto voices = [](int from, int to) {
    QStringList paths;
    for (int i = from; i <= to; ++i) paths << QStringLiteral("/v%1.m4a").arg(i);
    paths.sort();
    return paths;
  };
  // The first snapshot: rows 1 to 8 from the newest (m29), messages 28 down to 21.
  EXPECT_EQ(fetched(8), voices(21, 28));
  // Three snapshots within 300 ms, each only removing the newest: one pass from m26, and only the
  // files not cached yet are read.
  for (const char* id : {"m29", "m28", "m27"}) {
    run(store.doc(QStringLiteral("rooms/r/messages/") + id).remove());
    ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().indexOf(id) < 0; }));
    m_clock.advance(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(fetched(3), voices(18, 20));
}

// Playing a message warms the eight rows on either side of it, and so does a recording once it is
// sent (a recording of exactly two seconds is long enough); a row whose content is a path on some
// machine rather than an address is never fetched.
TEST_F(ChatRoomVoiceTest, PlayingOrSendingWarmsTheRowsAroundTheMessage) {
  test::LoopbackWebServer web;
  for (int i = 0; i < 30; ++i) {
    const QString id = QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'));
    const QString path = QStringLiteral("/v%1.m4a").arg(i);
    web.pages.insert(path.toUtf8(), {.contentType = "audio/mp4", .body = clipBytes()});
    putAudio(id, i == 3 ? QStringLiteral("/home/bob/audio_3.m4a") : web.url(path).toString(),
             30 - i);
  }
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() == 30; }));
  const auto fetchedAfterDelay = [&](int count) {
    m_clock.advance(std::chrono::milliseconds(350));
    EXPECT_TRUE(waitFor([&] { return web.requests.size() >= count; }));
    run(ann.settled());
    QSet<int> fetched;
    for (const QByteArray& request : std::as_const(web.requests))
      fetched.insert(QString::fromUtf8(request.split(' ').value(1)).mid(2).chopped(4).toInt());
    web.requests.clear();
    return fetched;
  };
  const auto range = [](int from, int to, QSet<int> except = {}) {
    QSet<int> out;
    for (int i = from; i <= to; ++i)
      if (!except.contains(i)) out.insert(i);
    return out;
  };
  // The room opens: the eight after the newest.
  EXPECT_EQ(fetchedAfterDelay(8), range(21, 28));

  // m05 plays (its own file is read to play it): m00 to m13 but m03's path and m05 itself.
  run(voice.playNow(loaded(ann, "m05")));
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  web.requests.clear();
  EXPECT_EQ(fetchedAfterDelay(12), range(0, 13, {3, 5}));
  run(voice.stopPlayingNow());

  // A recording of exactly two seconds goes out and lands at the newest end: of the eight after
  // it only m29, the newest when the room opened, is not cached yet.
  record(voice, Millis(2'000));
  EXPECT_EQ(sentDuration(), 2);
  EXPECT_EQ(fetchedAfterDelay(1), QSet<int>({29}));
}

// ---- views ----

class ChatRoomVoiceViewTest : public ChatRoomVoiceTest {
 protected:
  QPointF centreOf(QQuickItem* item) {
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
  }
};

// The pad turns from its idle look to its recording look while it is held; the release still
// reaches it and sends. The recording row and the display show the time meanwhile.
TEST_F(ChatRoomVoiceViewTest, HoldingThePadRecordsAndLettingGoSends) {
  // Messages under the pad and the display, which frost what lies beneath them.
  for (int i = 0; i < 12; ++i)
    put(QStringLiteral("m%1").arg(i), i % 2 ? "ann" : "bob", "明天见 see you 🧗 مرحبا",
        12 - i);
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  harness->click(harness->find("voiceToggle"));
  ASSERT_TRUE(voice.voiceMode());
  QQuickItem* press = harness->find("voicePadPress");
  ASSERT_TRUE(press);
  ASSERT_TRUE(waitFor([&] { return press->isVisible() && harness->find("voicePad")->y() < 800; }));
  harness->waitForFrame();
  const QPoint at = centreOf(press).toPoint();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(waitFor([&] { return voice.isRecording(); }));
  m_clock.advance(std::chrono::seconds(10));
  harness->waitForFrame();
  QQuickItem* number = harness->find("recordingSeconds");
  EXPECT_EQ(number->property("text").toString(), "10");
  // Tabular figures: each digit in a cell as wide as the widest, whatever the digits.
  QQuickItem* digit = test::findItem(number, "recordingDigit");
  ASSERT_TRUE(digit);
  const QFontMetricsF face(digit->property("font").value<QFont>());
  for (const QChar d : QStringLiteral("0123456789"))
    EXPECT_GE(number->property("cell").toReal() + 0.01, face.horizontalAdvance(d)) << d.toLatin1();
  EXPECT_NEAR(number->width(), 2 * number->property("cell").toReal(), 0.01);
  EXPECT_EQ(harness->find("recordingElapsed")->property("text").toString(), "00:10");
  EXPECT_TRUE(harness->find("recordingDisplay")->isVisible());
  grabLightAndDark(*harness, "chat_room", "voice_recording");
  {
    // Every bar of the strip is drawn in both grabs, also in the one taken after the theme
    // changed under them: the tall light bars are counted along the strip's middle.
    QQuickItem* strip = harness->find("recordingBars");
    ASSERT_TRUE(strip);
    const int bars = strip->property("bars").toInt();
    const double progress = strip->property("progress").toDouble();
    int tall = 0;
    for (int i = 0; i < bars; ++i) tall += double(i) / bars > progress ? 1 : 0;
    const QPointF left = strip->mapToScene(QPointF(0, strip->height() / 2));
    for (const char* mode : {"light", "dark"}) {
      const QImage grab(outputDir() +
                        QStringLiteral("/chat_room/voice_recording_%1.png").arg(mode));
      int drawn = 0;
      bool inBar = false;
      for (int x = qFloor(left.x()); x < qCeil(left.x() + strip->width()); ++x) {
        const QColor c = grab.pixelColor(x, qRound(left.y()));
        const bool light = std::abs(c.red() - 0xD9) < 12 && std::abs(c.green() - 0xD9) < 12 &&
                           std::abs(c.blue() - 0xD9) < 12;
        drawn += light && !inBar ? 1 : 0;
        inBar = light;
      }
      EXPECT_EQ(drawn, tall) << mode;
    }
  }
  {
    // On a short window the way back from a jump meets the recording display and lies over it.
    harness->root()->setSize(QSizeF(430, 440));
    ann.timeline().armJumpBack();
    harness->waitForFrame();
    QQuickItem* chip = harness->find("chatJumpBack");
    QQuickItem* display = harness->find("recordingDisplay");
    QQuickItem* view = harness->find("view");
    ASSERT_TRUE(chip->isVisible());
    // A point of the chip's own colour, beside its text, inside the display.
    const QPointF inside = chip->mapToItem(view, QPointF(6, chip->height() / 2));
    ASSERT_TRUE(display->contains(display->mapFromItem(view, inside)));
    const QPointF onScreen = view->mapToScene(inside);
    EXPECT_EQ(harness->grab().pixelColor(onScreen.toPoint()),
              chip->property("color").value<QColor>());
    harness->root()->setSize(QSizeF(430, 880));
    harness->waitForFrame();
  }
  players->length = Millis(10'200);
  QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, at);
  EXPECT_EQ(sentDuration(), 10);
  run(ann.settled());
  EXPECT_TRUE(voice.voiceMode());
  EXPECT_FALSE(recorder->open);
}

// Dragging the list back through older messages moves the pad aside until two seconds after;
// dragging towards the newer ones brings it back at once.
TEST_F(ChatRoomVoiceViewTest, ThePadStepsAsideOnlyWhileTheMemberScrollsBackInTime) {
  for (int i = 0; i < 40; ++i)
    put(QStringLiteral("m%1").arg(i), "bob", "scroll 🧗 滚动", 40 - i);
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().messageList().size() >= 20; }));
  voice.enterVoiceMode();
  QQuickItem* list = harness->find("messageList");
  const auto drag = [&](int dy) {
    const QPoint from = list->mapToScene(QPointF(list->width() / 2, 300)).toPoint();
    QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
    for (int step = 1; step <= 8; ++step)
      QTest::mouseMove(&harness->window(), from + QPoint(0, dy * step / 8), 30);
    // Held still before letting go: no fling that could rebound from the list's end.
    QTest::qWait(300);
    QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, from + QPoint(0, dy));
    (void)waitFor([&] { return !list->property("moving").toBool(); }, 3000);
  };
  drag(240);  // the finger goes down: older messages come into view
  EXPECT_FALSE(voice.voicePadVisible());
  m_clock.advance(ChatRoomVoice::kPadReturn);
  EXPECT_TRUE(voice.voicePadVisible());

  drag(240);
  ASSERT_FALSE(voice.voicePadVisible());
  drag(-160);  // back towards the newest
  EXPECT_TRUE(voice.voicePadVisible()) << "without waiting for the return";
  drag(-400);  // past the newest end: the list springs back, which is no scroll back in time
  EXPECT_TRUE(voice.voicePadVisible());
}

// The app quits while the member holds the pad: the window goes first (the press is cancelled,
// as a release would end it) and then the page lets its room go. The recording is dropped, not
// sent, and its file goes with it.
TEST_F(ChatRoomVoiceViewTest, QuittingWhileThePadIsHeldDropsTheRecording) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  voice.enterVoiceMode();
  QQuickItem* press = harness->find("voicePadPress");
  ASSERT_TRUE(waitFor([&] { return press->isVisible() && harness->find("voicePad")->y() < 800; }));
  harness->waitForFrame();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {},
                    press->mapToScene(QPointF(press->width() / 2, press->height() / 2)).toPoint());
  ASSERT_TRUE(waitFor([&] { return voice.isRecording(); }));
  m_clock.advance(std::chrono::seconds(5));
  players->length = Millis(5'000);

  harness.reset();
  close(room);
  ASSERT_TRUE(waitFor([&] { return !recorder->open; }));
  QTest::qWait(200);  // anything the quit set off has run
  EXPECT_TRUE(voiceDocs().isEmpty());
  EXPECT_EQ(storage->puts, 0);
  ASSERT_EQ(recorder->recorded.size(), 1);
  EXPECT_FALSE(QFileInfo::exists(recorder->recorded.first()));
}

// The composer's row cross-fades into the recording row over 200 ms, the writing row staying in
// its place until it has faded; under reduce motion it changes at once.
TEST_F(ChatRoomVoiceViewTest, TheComposerRowCrossFadesIntoTheRecordingRow) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  harness->waitForFrame();
  test::AnimationClock animations;
  using std::chrono::milliseconds;
  QQuickItem* pill = harness->find("composerPill");
  run(voice.startRecordingNow());
  animations.advance(milliseconds(96));
  QQuickItem* slot = harness->find("recordingRowSlot");
  ASSERT_TRUE(pill->isVisible());
  ASSERT_TRUE(slot->isVisible());
  EXPECT_GT(slot->opacity(), 0.2);
  EXPECT_LT(slot->opacity(), 0.8);
  EXPECT_NEAR(pill->opacity() + slot->opacity(), 1.0, 1e-6);
  animations.advance(milliseconds(150));
  EXPECT_FALSE(pill->isVisible());
  EXPECT_EQ(slot->opacity(), 1.0);

  systemAppearance().setReducedMotion(true);
  run(voice.cancelRecordNow());
  animations.advance(milliseconds(16));
  EXPECT_TRUE(pill->isVisible());
  EXPECT_EQ(pill->opacity(), 1.0);
  EXPECT_FALSE(slot->isVisible());
  systemAppearance().setReducedMotion(false);
}

TEST_F(ChatRoomVoiceViewTest, TheRecordingRowEndsAtAMinuteAndItsCrossDropsTheRecording) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  run(voice.startRecordingNow());
  ASSERT_TRUE(waitFor([&] { return harness->find("recordingCancel") != nullptr; }));
  harness->waitForFrame();
  harness->click(harness->find("recordingCancel"));
  ASSERT_TRUE(waitFor([&] { return !recorder->open; }));
  run(ann.settled());
  EXPECT_TRUE(voiceDocs().isEmpty());

  players->length = Millis(60'000);
  run(voice.startRecordingNow());
  ASSERT_TRUE(waitFor([&] { return harness->find("recordingRow") != nullptr; }));
  m_clock.advance(std::chrono::seconds(59));
  EXPECT_TRUE(recorder->open);
  m_clock.advance(std::chrono::seconds(1));
  EXPECT_EQ(sentDuration(), 60);
  run(ann.settled());
}

TEST_F(ChatRoomVoiceViewTest, TheDisplayRingPulsesFromFiftySecondsAndFitsTheScreen) {
  test::QmlHarness harness(QSize(400, 400));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Item {
    RecordingDisplay { objectName: "small"; screenSide: 160 }
    RecordingDisplay { objectName: "large"; screenSide: 400 }
}
)")) << harness.errors().toStdString();
  EXPECT_EQ(harness.find("small")->width(), 120);
  EXPECT_EQ(harness.find("large")->width(), 240);
  QQuickItem* large = harness.find("large");
  QQuickItem* ring = test::findItem(large, "syncTimerRing");
  for (const auto& [seconds, pulsing] : {std::pair{49, false}, {50, true}, {49, false}}) {
    large->setProperty("seconds", seconds);
    EXPECT_EQ(ring->property("pulsing").toBool(), pulsing) << seconds;
    if (!pulsing) {
      EXPECT_EQ(ring->property("pulse").toDouble(), 0) << seconds;
      EXPECT_EQ(ring->scale(), 1) << seconds;
    }
  }
}

// The ring as drawn: read at points of its stroke, red for the ring and blue for the track.
TEST_F(ChatRoomVoiceViewTest, TheRingFillsOverAMinuteAndHoldsThePeakUnderReduceMotion) {
  test::QmlHarness harness(QSize(200, 200));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Rectangle {
    color: "white"
    SyncTimerRing { objectName: "ring"; x: 50; y: 50; width: 100; height: 100
                    ringColor: "#ff0000"; trackColor: "#0000ff" }
}
)")) << harness.errors().toStdString();
  QQuickItem* ring = harness.find("ring");
  // The stroke's middle (S = 100, w = 5.5) at an angle clockwise from the top.
  const auto at = [&](double degrees) {
    const double a = (degrees - 90) * M_PI / 180;
    const QImage image = harness.grab();
    return image.pixelColor(qRound(100 + 47.25 * std::cos(a)), qRound(100 + 47.25 * std::sin(a)));
  };
  // From 50 seconds on the pulse fades the ring towards 38 %: red still outweighs blue by far.
  const auto red = [](const QColor& c) { return c.red() > 200 && c.red() - c.blue() > 90; };
  const auto blue = [](const QColor& c) { return c.blue() > 200 && c.blue() - c.red() > 90; };
  const struct {
    int seconds;
    std::vector<std::pair<double, bool>> redAt;  // angle, red (else blue)
  } cases[] = {
      {0, {{45, false}, {90, false}, {180, false}, {270, false}}},  // the track only
      {30, {{45, true}, {160, true}, {200, false}, {270, false}}},  // half of the sweep
      {60, {{0, true}, {90, true}, {180, true}, {270, true}}},      // one full circle
  };
  for (const auto& c : cases) {
    ring->setProperty("seconds", c.seconds);
    harness.waitForFrame();
    for (const auto& [degrees, isRed] : c.redAt) {
      const QColor seen = at(degrees);
      EXPECT_TRUE(isRed ? red(seen) : blue(seen))
          << c.seconds << "s at " << degrees << ": " << seen.name().toStdString();
    }
  }
  // Reduce motion: no pulse runs, the ring stands at its peak (full colour, 4.5 % larger).
  systemAppearance().setReducedMotion(true);
  ring->setProperty("seconds", 40);
  ring->setProperty("seconds", 55);
  harness.waitForFrame();
  EXPECT_EQ(ring->property("pulse").toDouble(), 1);
  EXPECT_NEAR(ring->scale(), 1.045, 1e-9);
  const QColor peak = at(90);
  EXPECT_GT(peak.red(), 240) << peak.name().toStdString();
  EXPECT_LT(peak.green(), 30) << "the ring colour at full strength, not faded";
  systemAppearance().setReducedMotion(false);
}

TEST_F(ChatRoomVoiceViewTest, TheVisualiserDrawsABarEveryThreePixels) {
  test::QmlHarness harness(QSize(400, 100));
  ASSERT_TRUE(harness.loadData(R"(
import QtQuick
import Marovine
Item { VoiceRecordVisualizer { objectName: "bars"; width: 300; progress: 0.5 } }
)")) << harness.errors().toStdString();
  harness.waitForFrame();
  QQuickItem* bars = harness.find("bars");
  EXPECT_EQ(bars->property("bars").toInt(), 100);
  const auto children = bars->childItems();
  int shortDark = 0;
  for (QQuickItem* bar : children) {
    if (bar->height() == 11) ++shortDark;
  }
  EXPECT_EQ(shortDark, 51);  // bars 0 to 50
}

TEST_F(ChatRoomVoiceViewTest, ABubblePlaysAndStopsOnATap) {
  putVoice("v1", clipBytes());
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return harness->find("voiceBubble_v1") != nullptr; }));
  harness->waitForFrame();
  harness->click(harness->find("voiceBubble_v1"));
  ASSERT_TRUE(waitFor([&] { return voice.playingState() == ChatRoomVoice::Playing; }));
  run(players->player->seek(Millis(1'000)));
  harness->waitForFrame();
  QQuickItem* bubble = harness->find("voiceBubble_v1");
  EXPECT_NEAR(test::findItem(bubble, "voiceProgress")->width(), bubble->width() * 1000 / 2490, 1);
  grabLightAndDark(*harness, "chat_room", "voice_playing");
  // A drag along the bubble moves the play; a tap stops it.
  const QPoint from = bubble->mapToScene(QPointF(4, bubble->height() / 2)).toPoint();
  const QPoint to =
      bubble->mapToScene(QPointF(bubble->width() * 0.75, bubble->height() / 2)).toPoint();
  QTest::mousePress(&harness->window(), Qt::LeftButton, {}, from);
  QTest::mouseMove(&harness->window(), to);
  QTest::mouseRelease(&harness->window(), Qt::LeftButton, {}, to);
  ASSERT_TRUE(waitFor([&] { return players->player->seeks.size() == 2; }));
  EXPECT_NEAR(players->player->seeks.last(), 2490 * 0.75, 60);
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  harness->click(bubble);
  ASSERT_TRUE(waitFor([&] { return voice.playingState() == ChatRoomVoice::Done; }));
  EXPECT_EQ(players->player->stops, 1);
}

// Two taps on a bubble that is still being fetched: the second stops it and nothing plays once
// the file is in. Two calls for one message share its download and play it once.
TEST_F(ChatRoomVoiceViewTest, ASecondTapWhileABubbleIsFetchedStopsIt) {
  putVoice("v1", clipBytes());
  putVoice("v2", clipBytes(), 2);
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return harness->find("voiceBubble_v1") != nullptr; }));
  harness->waitForFrame();
  QQuickItem* bubble = harness->find("voiceBubble_v1");
  harness->click(bubble);
  ASSERT_EQ(voice.playingState(), ChatRoomVoice::Downloading);
  harness->click(bubble);
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Done);
  run(ann.settled());
  ASSERT_TRUE(waitFor([&] {
    return VoiceMessageCache::peek("v1", loaded(ann, "v1").content.value_or("")).has_value();
  }));
  run(ann.settled());
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Done);
  EXPECT_TRUE(!players->player || players->player->played.isEmpty());

  voice.playVoiceMessage("v2");
  voice.playVoiceMessage("v2");
  ASSERT_TRUE(waitFor([&] { return voice.playingState() == ChatRoomVoice::Playing; }));
  run(ann.settled());
  EXPECT_EQ(players->player->played.size(), 1);
}

// Out of voice mode the toggle is an outlined circle in the text colour; in it, a filled tertiary
// container with the matching on-colour. A tap on the text field leaves voice mode, and the pad
// slides away.
TEST_F(ChatRoomVoiceViewTest, TheToggleShowsVoiceModeAndATapOnTheFieldLeavesIt) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  QQuickItem* circle = harness->find("voiceToggleCircle");
  QQuickItem* icon = harness->find("voiceToggleIcon");
  ASSERT_TRUE(circle && icon);
  const auto colour = [](QObject* item) { return item->property("color").value<QColor>(); };
  const auto outline = [&] { return colour(circle->property("border").value<QObject*>()); };
  for (const Theme::Mode mode : {Theme::Mode::Light, Theme::Mode::Dark}) {
    SCOPED_TRACE(mode == Theme::Mode::Dark ? "dark" : "light");
    theme().applyMode(mode);
    harness->waitForFrame();
    EXPECT_EQ(colour(circle).alpha(), 0);
    EXPECT_EQ(outline(), theme().onSurface());
    EXPECT_EQ(colour(icon), theme().onSurface());

    harness->click(harness->find("voiceToggle"));
    ASSERT_TRUE(voice.voiceMode());
    harness->waitForFrame();
    EXPECT_EQ(colour(circle), theme().tertiaryContainer());
    EXPECT_EQ(outline(), theme().onTertiaryContainer());
    EXPECT_EQ(colour(icon), theme().onTertiaryContainer());
    if (mode == Theme::Mode::Light) grabLightAndDark(*harness, "chat_room", "voice_toggle_on");

    harness->click(harness->find("composerField"));
    EXPECT_FALSE(voice.voiceMode());
    EXPECT_TRUE(waitFor([&] { return !harness->find("voicePad")->isVisible(); }));
    EXPECT_EQ(colour(circle).alpha(), 0);
  }
  theme().applyMode(Theme::Mode::Light);
}

// The voice toggle in its recording look: a tap stops and sends the recording and leaves voice
// mode.
TEST_F(ChatRoomVoiceViewTest, TappingTheToggleWhileRecordingSendsAndLeavesVoiceMode) {
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  harness->click(harness->find("voiceToggle"));
  ASSERT_TRUE(voice.voiceMode());
  run(voice.startRecordingNow());
  ASSERT_TRUE(voice.isRecording());
  harness->waitForFrame();
  harness->click(harness->find("voiceToggle"));
  EXPECT_EQ(sentDuration(), 2);
  EXPECT_FALSE(voice.voiceMode());
  EXPECT_FALSE(recorder->open);
}

// Bob's first message is still being fetched when Ann replays her own recording: only the
// replay plays, and the first message's download, once in, plays nothing.
TEST_F(ChatRoomVoiceTest, ADownloadThatEndsAfterAnotherMessageStartedDoesNotPlay) {
  putVoice("v1", clipBytes());
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  record(voice);
  const auto sent = sentVoice();
  ASSERT_TRUE(sent.has_value());
  const QString mine = sent->id();
  const Message bobs = loaded(ann, "v1");

  voice.playVoiceMessage("v1");
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Downloading);
  run(voice.playNow(loaded(ann, mine)));
  EXPECT_EQ(voice.playingMessageId(), mine);
  run(ann.settled());
  EXPECT_TRUE(VoiceMessageCache::peek("v1", bobs.content.value_or("")).has_value());
  EXPECT_EQ(voice.playingMessageId(), mine);
  EXPECT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  for (const QString& file : players->player->played)
    EXPECT_FALSE(file.contains("v1_")) << file.toStdString();
}

// Early in its entrance a row is partly open and its bubble faded, lowered and pushed from its
// own side (right for the member's own, left for another's); leaving, the bubble stays opaque
// until the last 65 % of the time and drifts to its own side as it shrinks.
TEST_F(ChatRoomVoiceViewTest, ArrivingAndLeavingRowsMoveFromAndToTheirOwnSide) {
  put("mine", "ann", "hello", 2);
  put("theirs", "bob", "مرحبا 你好", 1);
  ChatRoomLogic& ann = open("ann");
  auto harness = test::showRoom(ann);
  ASSERT_TRUE(waitFor([&] { return harness->find("messageRow_theirs") != nullptr; }));
  for (const auto& [id, side] : {std::pair{"mine", 1.0}, {"theirs", -1.0}}) {
    QQuickItem* row = harness->find(QStringLiteral("messageRow_") + id);
    ASSERT_TRUE(row) << id;
    const auto motion = [&](const char* name) { return row->property(name).toDouble(); };
    row->setProperty("motionT", 0.05);
    EXPECT_LT(row->height(), row->implicitHeight()) << id;
    EXPECT_LT(motion("motionOpacity"), 1) << id;
    EXPECT_GT(motion("motionDy"), 0) << id;
    EXPECT_GT(motion("motionDx") * side, 0) << id;
    EXPECT_GT(motion("motionScale"), 0.96) << id;
    EXPECT_LT(motion("motionScale"), 1) << id;
    row->setProperty("leaving", true);
    for (const auto& [t, opaque] : {std::pair{0.8, true}, {0.3, false}}) {
      row->setProperty("motionT", t);
      EXPECT_EQ(motion("motionOpacity") == 1, opaque) << id << " at " << t;
      EXPECT_GT(motion("motionDx") * side, 0) << id << " at " << t;
      EXPECT_EQ(motion("motionDy"), 0) << id << " at " << t;
      EXPECT_GT(motion("motionScale"), 0.9) << id << " at " << t;
      EXPECT_LT(motion("motionScale"), 1) << id << " at " << t;
    }
    row->setProperty("leaving", false);
    row->setProperty("motionT", 1.0);
    EXPECT_EQ(motion("motionOpacity"), 1) << id;
    EXPECT_EQ(row->height(), row->implicitHeight()) << id;
  }
}

// ---- two processes ----

// Ann's app records the test clip and sends it; Bob's app, another process on the same backend
// file, sees the message and plays the very bytes from its own download.
TEST_F(ChatRoomVoiceTest, AVoiceMessageRecordedInOneProcessPlaysInTheOther) {
  if (qEnvironmentVariableIsSet(kVoicePeerEnv)) GTEST_SKIP() << "in the peer process";
  ChatRoomLogic& ann = open("ann");
  ChatRoomVoice& voice = voiceOf(ann);
  ASSERT_TRUE(waitFor([&] { return ann.timeline().loaded(); }));
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QString::fromLatin1(kVoicePeerEnv), workspace.backendFile());
  backend::test::Helper bobsApp(
      QCoreApplication::applicationFilePath(),
      {"--gtest_also_run_disabled_tests", "--gtest_filter=ChatRoomVoiceTest.DISABLED_VoicePeer"},
      env);
  const auto waitForLine = [&](const QString& prefix) {
    return bobsApp.waitForLine(prefix, 40000);
  };
  const auto lines = [&] { return bobsApp.lines(); };
  ASSERT_EQ(waitForLine("ready"), "ready") << lines().join('\n').toStdString();
  record(voice);
  const QByteArray digest = QCryptographicHash::hash(clipBytes(), QCryptographicHash::Sha1).toHex();
  EXPECT_EQ(waitForLine("played"), "played " + digest) << lines().join('\n').toStdString();
  EXPECT_TRUE(bobsApp.waitForExit(20000)) << lines().join('\n').toStdString();
}

// Bob's side of the test above: his own store connection and player on the shared backend file.
TEST_F(ChatRoomVoiceTest, DISABLED_VoicePeer) {
  const QString backendFile = qEnvironmentVariable(kVoicePeerEnv);
  if (backendFile.isEmpty()) GTEST_SKIP();
  const auto logic = peerRoom(backendFile, QStringLiteral("bob"));
  ChatRoomVoice& voice = voiceOf(*logic);
  std::printf("ready\n");
  std::fflush(stdout);
  const QString id = sentVoiceIn(*logic);
  ASSERT_FALSE(id.isEmpty());
  run(voice.playNow(logic->timeline().row(id)->message));
  ASSERT_TRUE(players->player);
  ASSERT_EQ(voice.playingState(), ChatRoomVoice::Playing);
  QFile played(players->player->file);
  ASSERT_TRUE(played.open(QIODevice::ReadOnly));
  std::printf("played %s\n",
              QCryptographicHash::hash(played.readAll(), QCryptographicHash::Sha1).toHex().data());
  std::fflush(stdout);
  ServiceRegistry::instance().remove<ChatRoomLogic>(QStringLiteral("r"));
  run(logic->settled());
}

// The machine's own players, remembering the one the room made, so that the test can read where
// it stopped.
class WatchedPlayers : public platform::audio::VoicePlayers {
 public:
  std::unique_ptr<VoicePlayer> createPlayer() override {
    auto made = real->createPlayer();
    player = made.get();
    return made;
  }
  QCoro::Task<std::optional<Millis>> durationOf(QString path) override {
    return real->durationOf(path);
  }

  std::shared_ptr<platform::audio::VoicePlayers> real = platform::audio::makeQtVoicePlayers();
  QPointer<VoicePlayer> player;
};

// With the machine's real microphone and player: Ann's app records a tone from a private sound
// server (it hears in real time, so the pad is held for three seconds of it) and sends it; Bob's
// app, another process, plays it with the real player, which runs to its end and reads the length
// Ann's app measured.
TEST_F(ChatRoomVoiceTest, ARealRecordingInOneProcessPlaysToItsEndInTheOther) {
  if (qEnvironmentVariableIsSet(kVoicePeerEnv) || qEnvironmentVariableIsSet(kRealVoiceEnv))
    GTEST_SKIP() << "in a peer process";
  const test::SoundServer sound(workspace);
  if (!sound.ready()) GTEST_SKIP() << "no private sound server on this machine";
  const auto app = [&](const QString& member) {
    QProcessEnvironment env = sound.environment();
    env.insert(QString::fromLatin1(kRealVoiceEnv), member + ' ' + workspace.backendFile());
    return backend::test::Helper(QCoreApplication::applicationFilePath(),
                                 {"--gtest_also_run_disabled_tests",
                                  "--gtest_filter=ChatRoomVoiceTest.DISABLED_RealVoicePeer"},
                                 env);
  };
  backend::test::Helper bobsApp = app(QStringLiteral("bob"));
  ASSERT_EQ(bobsApp.waitForLine("ready", 40000), "ready")
      << bobsApp.lines().join('\n').toStdString();
  backend::test::Helper annsApp = app(QStringLiteral("ann"));
  const QString sent = annsApp.waitForLine("sent ", 90000);
  ASSERT_FALSE(sent.isEmpty()) << annsApp.lines().join('\n').toStdString();
  const qint64 recordedMs = sent.split(' ').value(1).toLongLong();
  EXPECT_GE(recordedMs, 2'700) << "the three seconds held";
  const QString played = bobsApp.waitForLine("played ", 90000);
  ASSERT_FALSE(played.isEmpty()) << bobsApp.lines().join('\n').toStdString();
  const QStringList words = played.split(' ');
  EXPECT_EQ(words.value(1), "completed");
  EXPECT_NEAR(double(words.value(2).toLongLong()), double(recordedMs), 100);
  EXPECT_TRUE(annsApp.waitForExit(20000)) << annsApp.lines().join('\n').toStdString();
  EXPECT_TRUE(bobsApp.waitForExit(20000)) << bobsApp.lines().join('\n').toStdString();
}

// Either side of the test above, in a process that met the private sound server from its start.
TEST_F(ChatRoomVoiceTest, DISABLED_RealVoicePeer) {
  const QStringList given = qEnvironmentVariable(kRealVoiceEnv).split(' ');
  if (given.size() != 2) GTEST_SKIP();
  const QString member = given.at(0);
  const auto logic = peerRoom(given.at(1), member);
  const auto players = std::make_shared<WatchedPlayers>();
  ChatRoomVoice& voice = logic->voice();
  if (member == QLatin1String("ann")) {
    voice.useDevices({platform::audio::makeQtVoiceRecorder(), players});
    run(voice.startRecordingNow());
    ASSERT_TRUE(voice.isRecording());
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.elapsed() >= 3'000; }, 12'000));
    run(voice.stopRecordingNow());
    const QString id = sentVoiceIn(*logic);
    ASSERT_FALSE(id.isEmpty());
    // The length of the very file that was sent, as Ann's cache holds it.
    const Message mine = logic->timeline().row(id)->message;
    const auto file = VoiceMessageCache::peek(id, mine.content.value_or(QString()));
    ASSERT_TRUE(file.has_value());
    const auto length = run(players->real->durationOf(*file));
    ASSERT_TRUE(length.has_value());
    std::printf("sent %lld\n", static_cast<long long>(length->count()));
  } else {
    voice.useDevices({nullptr, players});
    std::printf("ready\n");
    std::fflush(stdout);
    const QString id = sentVoiceIn(*logic);
    ASSERT_FALSE(id.isEmpty());
    run(voice.playNow(logic->timeline().row(id)->message));
    ASSERT_EQ(voice.playingState(), ChatRoomVoice::Playing);
    // The player's own end brings the room's state back to done.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return voice.playingState() == ChatRoomVoice::Done; }, 30'000));
    ASSERT_TRUE(players->player);
    const bool completed = players->player->state() == VoicePlayer::State::completed;
    std::printf("played %s %lld\n", completed ? "completed" : "stopped",
                static_cast<long long>(players->player->duration().count()));
  }
  std::fflush(stdout);
  ServiceRegistry::instance().remove<ChatRoomLogic>(QStringLiteral("r"));
  run(logic->settled());
}

}  // namespace
}  // namespace mrv
