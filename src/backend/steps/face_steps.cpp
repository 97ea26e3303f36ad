/*
 * Compares a member's cover photo with a selfie through an outside service and keeps the verified
 * mark in line with the result. A call passes the caller, configuration and upload checks, turns
 * both stored pictures into base64 JPEG, posts them, reads a confidence and records the outcome in
 * a transaction. A picture that does not decode counts as a failed check and is recorded, while a
 * service failure throws before the record and leaves the member document as it was. The
 * registered step shares one file store and one network manager among its calls.
 */
#include "backend/steps/face_steps.h"

#include <QBuffer>
#include <QDebug>
#include <QHttpMultiPart>
#include <QImage>
#include <QImageReader>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <memory>

#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/steps/service_reply.h"
#include "backend/steps/step_arguments.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::Transaction;
using platform::store::Value;

constexpr auto kComparePath = "/facepp/v3/compare";
// Must not exceed kFaceMatchThreshold, or a check without a result would pass as a match.
constexpr double kNoResult = -1;

Error unavailable(const QString& why) {
  return Error(errc::kUnavailable, QStringLiteral("Face verification is not available: ") + why);
}

// The cover the verified mark stands for: the first of the shown photos, which the access rules
// tie the mark to.
QString coverOf(const platform::store::MapValue& member) {
  const ArrayValue photos = member.value(QStringLiteral("photos")).toArray();
  const QString cover = photos.isEmpty() ? QString() : photos.front().toString().trimmed();
  const bool usable = cover.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                      cover.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
  return usable ? cover : QString();
}

struct Answer {
  int status = 0;
  QByteArray body;
};

// One POST of the comparison, given up (and aborted) when the time limit passes first. Failures
// name what failed, never the request (it holds the credentials).
QCoro::Task<Answer> postComparison(std::shared_ptr<QNetworkAccessManager> network,
                                   FaceCompareSettings settings, QByteArray cover,
                                   QByteArray selfie) {
  auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
  const auto field = [form](const char* name, const QByteArray& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value);
    form->append(part);
  };
  field("api_key", settings.apiKey.toUtf8());
  field("api_secret", settings.apiSecret.toUtf8());
  field("image_base64_1", cover);
  field("image_base64_2", selfie);
  QUrl url = settings.host;
  url.setPath(QLatin1String(kComparePath));
  QPointer<QNetworkReply> reply = network->post(QNetworkRequest(url), form);
  // The form has to outlive the sending, so the reply owns it and both are deleted together.
  form->setParent(reply);
  auto waiting = finishedWithin(reply, settings.timeLimit);
  const bool answered = co_await std::move(waiting);
  if (!answered)
    throw unavailable(QStringLiteral("the face-comparison service did not answer in time"));
  reply->deleteLater();
  // The attribute is unset when no HTTP response came, and toInt makes that 0; an HTTP error
  // status goes on to confidenceOf with its body.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 0) {
    throw unavailable(QStringLiteral("the face-comparison service cannot be reached (%1)")
                          .arg(static_cast<int>(reply->error())));
  }
  co_return Answer{status, reply->readAll()};
}

// The confidence of an answer: the service's number, or kNoResult when it found no faces to
// compare or could not read a picture. An answer that says the service itself failed, or refused
// the backend, is no result of the check.
double confidenceOf(const Answer& answer) {
  const QJsonObject json = QJsonDocument::fromJson(answer.body).object();
  const QString problem = json.value(QStringLiteral("error_message")).toString();
  if (!problem.isEmpty()) qWarning().noquote() << "face comparison error:" << problem;
  // A 400 with an error_message and no confidence ends as kNoResult, while a 400 without a message
  // throws, as does a 429 or a 503 either way.
  if (answer.status == 401 || answer.status == 403 || answer.status == 429 ||
      answer.status >= 500 || (answer.status != 200 && problem.isEmpty())) {
    throw unavailable(QStringLiteral("the face-comparison service answered %1").arg(answer.status));
  }
  const QJsonValue confidence = json.value(QStringLiteral("confidence"));
  if (confidence.isUndefined() || confidence.isNull()) return kNoResult;
  // The number is also taken as text, so "87.5" reads as 87.5; `ok` speaks for the text case
  // alone, and text that is no number gives kNoResult.
  bool ok = false;
  const double value =
      confidence.isDouble() ? confidence.toDouble() : confidence.toString().toDouble(&ok);
  return confidence.isDouble() || ok ? value : kNoResult;
}

// The outcome on the member document, read again in the transaction: a match adds the cover to
// the verified images (again, when it is there already); anything else takes one entry of it
// away, and the mark follows whether one is left.
QCoro::Task<> record(platform::store::DocumentStore store, QString uid, QString cover, bool match) {
  const DocumentReference member = store.collection(QStringLiteral("users")).doc(uid);
  co_await store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    const DocumentSnapshot current = co_await tx.get(member);
    if (!current.exists())
      throw Error(errc::kNotFound, QStringLiteral("the member document has gone"));
    // Built from the document as this transaction reads it, not from the copy the step read
    // earlier, so entries added meanwhile are kept.
    ArrayValue verified = current.data().value(QStringLiteral("verified_images")).toArray();
    if (match) {
      verified.append(Value(cover));
    } else {
      const auto it = std::find(verified.begin(), verified.end(), Value(cover));
      if (it != verified.end()) verified.erase(it);
    }
    // With the cover c, [c, c] becomes [c] after one failed check and the mark stays; the next
    // leaves [] and clears it. List and mark go into one update so that they cannot disagree.
    tx.update(member, {{QStringLiteral("verified_images"), Value(verified)},
                       {QStringLiteral("is_verified"), verified.contains(Value(cover))}});
  });
}

QCoro::Task<QVariant> verifyFaceWithCover(CallContext context, QVariant data,
                                          std::shared_ptr<FileStore> files,
                                          std::shared_ptr<QNetworkAccessManager> network,
                                          FaceCompareSettings settings) {
  const QString caller = callerOf(context, QStringLiteral("sign in to verify your face"));
  // Stands before the probe, so that a probe fails too when the service is not configured.
  if (!settings.configured())
    throw unavailable(QStringLiteral("no face-comparison service is set up on this backend"));
  // The page asks first, so that a member is told before taking a selfie for nothing.
  if (data.toMap().value(QStringLiteral("probe")).toBool())
    co_return QVariantMap{{QStringLiteral("available"), true}};
  const QString selfieUrl = data.toMap().value(QStringLiteral("selfie_url")).toString().trimmed();
  const auto selfiePath = files->pathOfUrl(QUrl(selfieUrl));
  // The slash closes the uid: without it caller "ab" would also match a path under "users/abc/".
  if (!selfiePath ||
      !selfiePath->startsWith(QStringLiteral("users/") + caller + QLatin1Char('/'))) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("\"selfie_url\" must be one of the caller's own uploads"));
  }
  const DocumentSnapshot member =
      co_await context.store.collection(QStringLiteral("users")).doc(caller).get();
  const QString cover = coverOf(member.data());
  QVariantMap answer{{QStringLiteral("confidence"), kNoResult},
                     {QStringLiteral("verified"), false},
                     {QStringLiteral("cover_url"), cover}};
  // Without a cover there is nothing to record, so the member document is left alone.
  if (cover.isEmpty()) {
    qWarning().noquote() << "face comparison error: the member has no cover photo";
    co_return answer;
  }

  double confidence = kNoResult;
  // Missing bytes become an empty array, which does not decode, so an absent file takes the same
  // path as a broken picture.
  const auto coverJpeg = convertToJpegBase64(files->storedBytes(cover).value_or(QByteArray()));
  const auto selfieBytes = files->storedBytes(selfieUrl);
  const auto selfieJpeg = convertToJpegBase64(selfieBytes.value_or(QByteArray()));
  if (!coverJpeg) {
    qWarning().noquote() << "face comparison error: the cover photo does not decode";
  } else if (!selfieJpeg) {
    qWarning().noquote() << "face comparison error: the selfie does not decode";
  } else {
    auto posting = postComparison(network, settings, *coverJpeg, *selfieJpeg);
    confidence = confidenceOf(co_await std::move(posting));
  }
  // A confidence equal to the threshold is no match. A picture that did not decode arrives here
  // with kNoResult and is recorded as a mismatch.
  const bool match = confidence > kFaceMatchThreshold;
  auto recording = record(context.store, caller, cover, match);
  co_await std::move(recording);
  answer.insert(QStringLiteral("confidence"), confidence);
  answer.insert(QStringLiteral("verified"), match);
  co_return answer;
}

}  // namespace

FaceCompareSettings FaceCompareSettings::fromEnvironment() {
  FaceCompareSettings settings;
  settings.apiKey = qEnvironmentVariable("MAROVINE_FACE_API_KEY");
  settings.apiSecret = qEnvironmentVariable("MAROVINE_FACE_API_SECRET");
  const QString host = qEnvironmentVariable("MAROVINE_FACE_API_HOST");
  // An unset or empty variable keeps the host the struct starts with.
  if (!host.isEmpty()) settings.host = QUrl(host);
  return settings;
}

std::optional<QByteArray> convertToJpegBase64(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Applies the orientation stored in the picture, which the new JPEG would otherwise lose,
  // leaving the face turned.
  reader.setAutoTransform(true);
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Only larger pictures are scaled: a landscape one twice as wide as the limit comes out at half
  // its width and height.
  if (std::max(image.width(), image.height()) > kFaceImageMaxSide) {
    image = image.scaled(kFaceImageMaxSide, kFaceImageMaxSide, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  }
  QByteArray jpeg;
  QBuffer out(&jpeg);
  out.open(QIODevice::WriteOnly);
  if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 90)) return std::nullopt;
  return jpeg.toBase64();
}

void registerFaceSteps(FunctionHost& host, const QString& backendFile,
                       FaceCompareSettings settings) {
  auto files = std::make_shared<FileStore>(backendFile, FileStore::Rights::Backend);
  // A QNetworkAccessManager belongs to the thread that creates it, so the step has to run on the
  // thread that registers it.
  auto network = std::make_shared<QNetworkAccessManager>();
  // The lambda is no coroutine itself: it hands copies of the shared pointers to
  // verifyFaceWithCover, whose frame keeps them alive until the call ends.
  host.registerStep(
      QStringLiteral("verifyFaceWithCover"), [files, network, settings](CallContext c, QVariant d) {
        return verifyFaceWithCover(std::move(c), std::move(d), files, network, settings);
      });
}

}  // namespace mrv::backend
