#pragma once

#include <QString>
#include <chrono>
#include <memory>

namespace mrv::platform::audio {

// Encodes interleaved PCM into an AAC-LC ".m4a" file through a GStreamer pipeline of our own
// (appsrc → audioconvert → audioresample → avenc_aac → mp4mux → filesink). Qt Multimedia's recorder
// on GStreamer lets no buffer reach its encoder until it stops, so most takes came out empty or
// cut short; here every pushed buffer goes to the encoder as it comes. The pipeline lives in a
// library of its own, loaded on the first recording (OnDemandLibrary): only it is linked against
// GStreamer, and the program's start-up does not load it.
class AacFileEncoder {
 public:
  enum class SampleFormat { uint8, int16, int32, float32 };
  // What is pushed.
  struct Input {
    SampleFormat format = SampleFormat::int16;
    int sampleRate = 0;
    int channels = 0;
  };
  // What the file holds.
  struct Output {
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;
  };

  // Starts the pipeline that writes `path`. Fails with mrv::Error when the encoder's library,
  // GStreamer, one of the elements or the file cannot be had. Blocking (GStreamer may scan its
  // plug-ins the first time): run it off the interface thread.
  static std::unique_ptr<AacFileEncoder> open(const QString& path, Input input, Output output);

  // Stops the pipeline: a file that was not finished is left unreadable.
  virtual ~AacFileEncoder() = default;

  // Hands `bytes` of whole frames to the encoder, time-stamped by the frames pushed before them.
  // One thread at a time.
  virtual void push(const char* data, qint64 bytes) = 0;
  // Ends the stream and waits, up to `limit`, until the muxer has written the file's index. False
  // when the pipeline failed at any point (its first error in error()) or did not finish in time.
  // Blocking.
  virtual bool finish(std::chrono::milliseconds limit) = 0;
  // Frames pushed so far.
  virtual qint64 frames() const = 0;
  virtual QString error() const = 0;
};

}  // namespace mrv::platform::audio
