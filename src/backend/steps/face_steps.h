#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace mrv::backend {

class FunctionHost;

// Where the face check finds the face-comparison service. The key and the secret are the
// backend's own settings: they never reach a client and are never written to a log or an error.
struct FaceCompareSettings {
  QString apiKey;
  QString apiSecret;
  QUrl host = QUrl(QStringLiteral("https://api-us.faceplusplus.com"));
  // A service that has not answered by then counts as not answering.
  std::chrono::milliseconds timeLimit{30'000};

  bool configured() const { return !apiKey.isEmpty() && !apiSecret.isEmpty(); }

  // From the backend's environment: MAROVINE_FACE_API_KEY, MAROVINE_FACE_API_SECRET and
  // optionally MAROVINE_FACE_API_HOST (without the key and the secret the step answers
  // "unavailable").
  static FaceCompareSettings fromEnvironment();
};

// A confidence above this marks the member verified; this value itself does not.
inline constexpr double kFaceMatchThreshold = 65;
// Pictures are sent with their long side at most this many pixels.
inline constexpr int kFaceImageMaxSide = 1600;

// The picture as the service takes it: a JPEG at quality 90 whose long side is at most
// kFaceImageMaxSide, as standard Base64; nothing when `bytes` is no picture.
std::optional<QByteArray> convertToJpegBase64(const QByteArray& bytes);

//   verifyFaceWithCover  {selfie_url}  -> {confidence, verified, cover_url}
//   verifyFaceWithCover  {probe: true} -> {available: true}, or "unavailable" as below
// Compares a selfie the caller uploaded into its own folder of the file storage with the caller's
// cover photo, and records the outcome on the member document, fields no client may write:
// above kFaceMatchThreshold the cover joins `verified_images` and `is_verified` is set; otherwise
// one entry of the cover leaves the list and `is_verified` says whether it is still there. A
// confidence of -1 stands for no result (no face found, a picture that does not decode). A member
// without a cover photo gets -1 and nothing is written. When the service is not set up, cannot be
// reached, refuses the backend's credentials or does not answer in time, the step fails with
// "unavailable" and writes nothing: that is no failed check.
void registerFaceSteps(FunctionHost& host, const QString& backendFile,
                       FaceCompareSettings settings);

}  // namespace mrv::backend
