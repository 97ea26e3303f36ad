// The voice encoder's GStreamer pipeline, built as a library of its own that the recorder loads
// the first time a voice message is recorded.

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QByteArray>
#include <QFile>
#include <atomic>
#include <mutex>

#include "platform/audio/aac_file_encoder.h"

namespace mrv::platform::audio {
namespace {

// Why the pipeline cannot be had; caught where the library hands its encoder out.
struct Refusal {
  QString why;
};

QString takeMessage(GError* error) {
  const QString text = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  return text;
}

void initialiseGStreamer() {
  static std::once_flag once;
  static QString failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error))
      failure = QStringLiteral("GStreamer does not start: ") + takeMessage(error);
  });
  if (!failure.isEmpty()) throw Refusal{failure};
}

const char* capsFormat(AacFileEncoder::SampleFormat format) {
  switch (format) {
    case AacFileEncoder::SampleFormat::uint8:
      return "U8";
    case AacFileEncoder::SampleFormat::int16:
      return "S16LE";
    case AacFileEncoder::SampleFormat::int32:
      return "S32LE";
    case AacFileEncoder::SampleFormat::float32:
      return "F32LE";
  }
  return "S16LE";
}

int bytesPerSample(AacFileEncoder::SampleFormat format) {
  switch (format) {
    case AacFileEncoder::SampleFormat::uint8:
      return 1;
    case AacFileEncoder::SampleFormat::int16:
      return 2;
    case AacFileEncoder::SampleFormat::int32:
    case AacFileEncoder::SampleFormat::float32:
      return 4;
  }
  return 2;
}

// The text of an error message on the bus.
QString errorText(GstMessage* message) {
  GError* error = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(message, &error, &debug);
  g_free(debug);
  return takeMessage(error);
}

class GstAacFileEncoder final : public AacFileEncoder {
 public:
  GstAacFileEncoder(const QString& path, Input input, Output output) : m_input(input) {
    initialiseGStreamer();
    if (input.sampleRate <= 0 || input.channels <= 0)
      throw Refusal{QStringLiteral("the microphone gives no usable format")};
    m_frameBytes = bytesPerSample(input.format) * input.channels;
    // Only numbers go into the description; the file's path is set as a property below.
    const QByteArray description =
        QStringLiteral(
            "appsrc name=pcm is-live=true format=time ! audioconvert ! audioresample ! "
            "audio/x-raw,rate=%1,channels=%2 ! avenc_aac bitrate=%3 ! mp4mux ! filesink name=file")
            .arg(output.sampleRate)
            .arg(output.channels)
            .arg(output.bitRate)
            .toLatin1();
    GError* parseError = nullptr;
    m_pipeline = gst_parse_launch_full(description.constData(), nullptr,
                                       GST_PARSE_FLAG_FATAL_ERRORS, &parseError);
    // A missing element (the AAC encoder of gstreamer1.0-libav, the muxer of plugins-good) is
    // named in the message.
    if (!m_pipeline)
      throw Refusal{QStringLiteral("the voice encoder cannot be built: ") +
                    takeMessage(parseError)};
    if (parseError) g_error_free(parseError);

    GstBin* bin = GST_BIN(m_pipeline);
    m_source = GST_APP_SRC(gst_bin_get_by_name(bin, "pcm"));
    GstElement* sink = gst_bin_get_by_name(bin, "file");
    g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
    gst_object_unref(sink);

    GstCaps* caps =
        gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, capsFormat(input.format),
                            "layout", G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT,
                            input.sampleRate, "channels", G_TYPE_INT, input.channels, nullptr);
    gst_app_src_set_caps(m_source, caps);
    gst_caps_unref(caps);
    // Nothing pushed is ever dropped: the queue grows rather than losing sound while the encoder
    // catches up.
    gst_app_src_set_max_bytes(m_source, 0);

    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      QString why = QStringLiteral("the voice encoder does not start");
      GstBus* bus = gst_element_get_bus(m_pipeline);
      if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        why += QStringLiteral(": ") + errorText(message);
        gst_message_unref(message);
      }
      gst_object_unref(bus);
      throw Refusal{why};
    }
  }

  ~GstAacFileEncoder() override {
    if (m_source) gst_object_unref(m_source);
    if (m_pipeline) {
      gst_element_set_state(m_pipeline, GST_STATE_NULL);
      gst_object_unref(m_pipeline);
    }
  }
  GstAacFileEncoder(const GstAacFileEncoder&) = delete;
  GstAacFileEncoder& operator=(const GstAacFileEncoder&) = delete;

  void push(const char* data, qint64 bytes) override {
    const qint64 count = bytes / m_frameBytes;
    if (count <= 0) return;
    const qint64 size = count * m_frameBytes;
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, static_cast<gsize>(size), nullptr);
    gst_buffer_fill(buffer, 0, data, static_cast<gsize>(size));
    // Stamped by the count of frames, not the clock: the file is exactly as long as what was
    // heard.
    const qint64 before = m_frames.fetch_add(count);
    const auto at = [this](qint64 frame) {
      return gst_util_uint64_scale_int(static_cast<guint64>(frame), GST_SECOND, m_input.sampleRate);
    };
    GST_BUFFER_PTS(buffer) = at(before);
    GST_BUFFER_DURATION(buffer) = at(before + count) - at(before);
    // The source takes the buffer, also when it refuses it.
    const GstFlowReturn flow = gst_app_src_push_buffer(m_source, buffer);
    if (flow != GST_FLOW_OK)
      fail(QStringLiteral("the voice encoder refused sound: ") +
           QString::fromLatin1(gst_flow_get_name(flow)));
  }

  bool finish(std::chrono::milliseconds limit) override {
    gst_app_src_end_of_stream(m_source);
    GstBus* bus = gst_element_get_bus(m_pipeline);
    // An error posted while the sound went in waits on the bus ahead of the end of the stream.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, static_cast<GstClockTime>(limit.count()) * GST_MSECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    gst_object_unref(bus);
    if (!message) {
      fail(QStringLiteral("the voice encoder did not finish in time"));
    } else {
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
        fail(QStringLiteral("the voice encoder failed: ") + errorText(message));
      gst_message_unref(message);
    }
    gst_element_set_state(m_pipeline, GST_STATE_NULL);
    return error().isEmpty();
  }

  qint64 frames() const override { return m_frames.load(); }

  QString error() const override {
    const std::lock_guard lock(m_errorLock);
    return m_error;
  }

 private:
  void fail(const QString& why) {
    const std::lock_guard lock(m_errorLock);
    if (m_error.isEmpty()) m_error = why;
  }

  const Input m_input;
  int m_frameBytes = 0;
  GstElement* m_pipeline = nullptr;
  GstAppSrc* m_source = nullptr;
  std::atomic<qint64> m_frames{0};
  mutable std::mutex m_errorLock;
  QString m_error;
};

}  // namespace
}  // namespace mrv::platform::audio

// The encoder of `path`, or null with `error` saying why.
extern "C" Q_DECL_EXPORT mrv::platform::audio::AacFileEncoder* mrv_aac_file_encoder_open(
    const QString& path, const mrv::platform::audio::AacFileEncoder::Input& input,
    const mrv::platform::audio::AacFileEncoder::Output& output, QString* error) {
  try {
    return new mrv::platform::audio::GstAacFileEncoder(path, input, output);
  } catch (const mrv::platform::audio::Refusal& refusal) {
    *error = refusal.why;
    return nullptr;
  }
}
