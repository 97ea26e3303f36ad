/*
 * Opens the encoder through a function looked up by name in a library loaded at run time, and
 * turns a missing function or a null encoder into an Error.
 */
#include "platform/audio/aac_file_encoder.h"

#include "engine/error.h"
#include "engine/on_demand_library.h"

namespace mrv::platform::audio {
namespace {

// GStreamer and its plug-ins' libraries are loaded only by a member who records.
OnDemandLibrary& encoderLibrary() {
  static OnDemandLibrary library(QStringLiteral("marovine_voice_encoder"));
  return library;
}

}  // namespace

std::unique_ptr<AacFileEncoder> AacFileEncoder::open(const QString& path, Input input,
                                                     Output output) {
  using Open = AacFileEncoder*(const QString&, const Input&, const Output&, QString*);
  // The lookup by name checks no types: Open has to match the exported function's signature.
  auto* open = encoderLibrary().function<Open>("mrv_aac_file_encoder_open");
  if (open == nullptr) {
    throw Error(
        QLatin1String(errc::kUnavailable),
        QStringLiteral("the voice encoder could not be loaded (%1)").arg(encoderLibrary().error()));
  }
  QString error;
  // Takes ownership; the virtual destructor reaches the library's own class.
  std::unique_ptr<AacFileEncoder> encoder(open(path, input, output, &error));
  if (!encoder) throw Error(QLatin1String(errc::kUnavailable), error);
  return encoder;
}

}  // namespace mrv::platform::audio
