/*
 * Transcribes voice messages through the function host and checks who may have which file read.
 * The fixture stores a file, writes a message whose content is the file's download URL, and calls
 * the step as a chosen member. Some tests use the offline recogniser and are skipped where it is
 * not installed; another sends the file to a loopback server acting as a hosted speech service.
 * The conversion of WAV bytes to 16 kHz mono samples is tested on its own, without a store.
 */
#include "backend/steps/transcription_steps.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "platform/functions/callable_functions.h"
#include "support/loopback_web_server.h"

namespace mrv::backend::test {
namespace {

// Ann and Bob's room "r" with a voice message "v" whose file Ann uploaded into the room's folder.
class TranscriptionStepsTest : public StoreTest {
 protected:
  // Runs after the members are initialised, so the uids exist. Eve is enrolled but left out of the
  // room, which makes her the outsider.
  void SetUp() override {
    run(store.doc("rooms/r").set(
        {{"owner_id", ann.uid}, {"participants", Value::array({ann.uid, bob.uid})}}));
  }
  // A sentence spoken by the synthesiser as a WAV file; empty when it is not installed.
  QByteArray spoken(const QString& sentence) {
    const QString speaker = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    if (speaker.isEmpty()) return {};
    const QString path = workspace.path("spoken.wav");
    // The exit code is not looked at: if no readable file results, the bytes are empty and the
    // test skips as if the synthesiser were missing.
    QProcess::execute(speaker, {"-v", "en-us", "-s", "130", "-w", path, sentence});
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  // The file is stored before its URL is asked for, and that URL is what ties the message to it.
  // File and message are always ann's; another `type` gives a message that has a file but is not a
  // voice message.
  QString voiceMessage(const QString& id, const QString& path, const QByteArray& bytes,
                       const char* type = "audio") {
    run(files.put(ann, path, bytes, {}, {}));
    const QString url = run(files.downloadUrl(ann, path));
    run(store.doc("rooms/r/messages/" + id)
            .set({{"sender_id", ann.uid}, {"type", type}, {"content", url}}));
    return url;
  }
  // The step's code ("" when it answered); its answer is kept.
  std::string transcribe(const platform::Caller& caller, const QVariantMap& payload,
                         const SpeechSettings& settings = {}) {
    // Settings and caller are fixed when the host and functions are built, so each call makes its
    // own and one test can switch between members and services.
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerTranscriptionSteps(*host, workspace.backendFile(), settings);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(caller));
    // Cleared first, so a refused call can't leave the previous answer to be mistaken for its own.
    answer.clear();
    failure.clear();
    try {
      answer = run(functions.call(QStringLiteral("transcribeChatAudio"), payload)).toMap();
    } catch (const Error& e) {
      failure = e.message();
      return e.code().toStdString();
    }
    return {};
  }

  platform::Caller ann = enrolMember(workspace.backendFile(), "ann");
  platform::Caller bob = enrolMember(workspace.backendFile(), "bob");
  platform::Caller eve = enrolMember(workspace.backendFile(), "eve");
  FileStore files{workspace.backendFile()};
  QVariantMap answer;
  QString failure;
};

TEST_F(TranscriptionStepsTest, ASpokenSentenceComesBackAsItsWords) {
  const QByteArray wav = spoken(QStringLiteral("see you tomorrow"));
  if (wav.isEmpty() || !offlineRecogniserAvailable(SpeechSettings{}))
    GTEST_SKIP() << "espeak-ng, pocketsphinx or its English model is not installed here";
  voiceMessage("v", "rooms/r/voice1", wav);
  // Bob asks for a message ann sent: being in the room is enough, one need not be the sender.
  ASSERT_EQ(transcribe(bob, {{"room_id", "r"}, {"message_id", "v"}}), "");
  EXPECT_EQ(answer.value("text").toString(), QStringLiteral("see you tomorrow"));
  EXPECT_EQ(answer.value("language"), QStringLiteral("en"));
}

// The app records AAC in MP4: the step decodes it for the recogniser. The clip is the
// synthesiser's "see you tomorrow at the station", encoded as the app records (44.1 kHz stereo).
TEST_F(TranscriptionStepsTest, ARecordedVoiceMessageIsDecodedAndHeard) {
  // The clip is ready-made, so only the recogniser has to be installed, not the synthesiser.
  if (!offlineRecogniserAvailable(SpeechSettings{}))
    GTEST_SKIP() << "pocketsphinx or its English model is not installed here";
  QFile clip(QStringLiteral(MAROVINE_TEST_FIXTURES_DIR "/audio/spoken.m4a"));
  ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
  voiceMessage("v", "rooms/r/voice2", clip.readAll());
  ASSERT_EQ(transcribe(bob, {{"room_id", "r"}, {"message_id", "v"}}), "");
  const QString heard = answer.value("text").toString();
  // Looks for the main words one by one, so a misheard "at" or "the" does not fail the test.
  for (const char* word : {"see", "you", "tomorrow", "station"})
    EXPECT_TRUE(heard.split(' ').contains(QLatin1String(word))) << heard.toStdString();
}

TEST_F(TranscriptionStepsTest, TheFileIsFoundByTheMessageAndOnlyForTheRoomsMembers) {
  // Starts like a WAV file but holds no usable audio, so the last case gets past the room and
  // message checks and fails on the sound itself.
  voiceMessage("v", "rooms/r/voice1", QByteArray("RIFF....WAVEjunk"));
  voiceMessage("t", "rooms/r/text1", QByteArray("x"), "text");
  run(store.doc("rooms/other").set({{"participants", Value::array({eve.uid})}}));
  // Eve's file really exists and its URL is a real one, so the "stolen" case is refused for the
  // room it belongs to, not because nothing is there.
  run(files.put(eve, "rooms/other/voice9", QByteArray("x"), {}, {}));
  const QString foreign = run(files.downloadUrl(eve, "rooms/other/voice9"));
  // A message of this room that points at another room's file.
  run(store.doc("rooms/r/messages/stolen")
          .set({{"sender_id", bob.uid}, {"type", "audio"}, {"content", foreign}}));
  // The last case depends on the machine: with the recogniser installed the junk audio gives
  // "failed-precondition", without it the step answers "unavailable".
  const struct {
    const char* name;
    platform::Caller caller;
    QVariantMap payload;
    std::string code;
  } cases[] = {
      {"not in the room", eve, {{"room_id", "r"}, {"message_id", "v"}}, "permission-denied"},
      {"no such message", bob, {{"room_id", "r"}, {"message_id", "nope"}}, "not-found"},
      {"not a voice message", bob, {{"room_id", "r"}, {"message_id", "t"}}, "not-found"},
      {"another room's file", bob, {{"room_id", "r"}, {"message_id", "stolen"}}, "not-found"},
      // The URL a caller sends is never what is read.
      {"a path for an id",
       bob,
       {{"room_id", "r"}, {"message_id", "../other/messages/x"}},
       "invalid-argument"},
      {"audio it cannot read",
       bob,
       {{"room_id", "r"}, {"message_id", "v"}, {"audio_url", foreign}},
       offlineRecogniserAvailable(SpeechSettings{}) ? "failed-precondition" : "unavailable"},
  };
  for (const auto& c : cases) EXPECT_EQ(transcribe(c.caller, c.payload), c.code) << c.name;
}

// With a hosted speech service set up, the step posts the voice file there with the backend's
// key and answers with what the service heard; a failing service says so without the key.
TEST_F(TranscriptionStepsTest, AHostedServiceHearsTheFileWhenOneIsSetUp) {
  const QByteArray audio("voice-bytes-🎙");
  voiceMessage("v", "rooms/r/voice3", audio);
  ::mrv::test::LoopbackWebServer service;
  // Pages are looked up by path, so pointing serviceUrl at another path is enough to switch from a
  // good answer to a failing one.
  service.pages.insert("/v1/audio/transcriptions",
                       {.status = 200,
                        .contentType = "application/json",
                        .body = R"({"text":" 明天见 see you ","language":"chinese"})"});
  service.pages.insert("/broken", {.status = 503, .body = "down"});
  // With a service address set the offline recogniser is not needed, so this test has no skip.
  SpeechSettings hosted{.serviceUrl = service.url(QStringLiteral("/v1/audio/transcriptions")),
                        .apiKey = QStringLiteral("sk-backend-only")};

  ASSERT_EQ(transcribe(bob, {{"room_id", "r"}, {"message_id", "v"}}, hosted), "");
  // Text and language are passed on as the service gave them: the outer spaces stay, and the
  // language is the word "chinese", where the offline recogniser answers with the code "en".
  EXPECT_EQ(answer.value("text").toString(), QStringLiteral(" 明天见 see you "));
  EXPECT_EQ(answer.value("language").toString(), QStringLiteral("chinese"));
  ASSERT_EQ(service.requests.size(), 1);
  const QByteArray head = service.requests.first();
  EXPECT_TRUE(head.startsWith("POST /v1/audio/transcriptions ")) << head.toStdString();
  EXPECT_TRUE(head.contains("Authorization: Bearer sk-backend-only")) << head.toStdString();

  // Only the address changes. The key is still in use, so finding it absent from the message below
  // means something.
  hosted.serviceUrl = service.url(QStringLiteral("/broken"));
  EXPECT_EQ(transcribe(bob, {{"room_id", "r"}, {"message_id", "v"}}, hosted), "unavailable");
  // The service's HTTP status appears in the message, which tells a failing service from one that
  // was not reached.
  EXPECT_TRUE(failure.contains("503")) << failure.toStdString();
  EXPECT_FALSE(failure.contains("sk-backend-only"));
}

TEST(WavAs16kMono, StereoAtAnotherRateBecomesMonoAt16k) {
  // One second of 44.1 kHz stereo: the left channel at 1000, the right at 3000.
  QByteArray pcm;
  // Each frame is two 16-bit samples, 4 bytes, so the second takes 44,100 x 4 = 176,400 bytes.
  for (int i = 0; i < 44'100; ++i) {
    for (const qint16 v : {qint16(1000), qint16(3000)})
      pcm.append(reinterpret_cast<const char*>(&v), 2);
  }
  QByteArray wav = "RIFF";
  // Both lambdas copy a number's bytes as the machine holds them. WAV is little-endian, so the
  // header comes out right on a little-endian machine.
  const auto u32 = [&wav](quint32 v) { wav.append(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&wav](quint16 v) { wav.append(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size leaves out the first 8 bytes of the file: a 44-byte header less 8 is 36, plus
  // the samples.
  u32(36 + pcm.size());
  wav += "WAVEfmt ";
  // The format chunk is 16 bytes long: PCM, two channels, the sample rate, bytes per second, bytes
  // per frame (2 channels x 2 bytes = 4) and bits per sample. The order and widths are fixed by
  // the format.
  u32(16);
  u16(1);
  u16(2);
  u32(44'100);
  u32(44'100 * 4);
  u16(4);
  u16(16);
  wav += "data";
  u32(pcm.size());
  wav += pcm;
  const auto samples = wavAs16kMono(wav);
  ASSERT_TRUE(samples.has_value());
  // One second at 16 kHz is 16,000 samples; one more or less is allowed for rounding at the end.
  EXPECT_NEAR(samples->size(), 16'000, 1);
  // The channels are averaged: (1000 + 3000) / 2 = 2000. Keeping just one would give 1000 or 3000.
  // The signal is constant, so resampling doesn't alter the value.
  EXPECT_EQ(samples->at(100), 2000);
  // Bytes that don't start as a RIFF file give no value, so a caller can tell them from a WAV file
  // without samples.
  EXPECT_FALSE(wavAs16kMono(QByteArray("ftypM4A ....")).has_value());
}

}  // namespace
}  // namespace mrv::backend::test
