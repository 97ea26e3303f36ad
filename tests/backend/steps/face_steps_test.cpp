/*
 * Checks the step that compares a member's selfie with the cover photo through an outside face
 * service, played here by a local fake. verify() registers the step on a new host, calls it as Ann
 * and keeps either the answer or the refusal. The tests then read Ann's user document to see how
 * "verified_images" and "is_verified" changed, and the fake's requests to see what was sent. The
 * last test calls the image conversion directly, without a store or a service.
 */
#include "backend/steps/face_steps.h"

#include <QDateTime>
#include <QImage>

#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/functions/callable_functions.h"
#include "support/fake_face_service.h"
#include "support/test_images.h"

namespace mrv::backend::test {
namespace {

using mrv::test::FakeFaceService;
using mrv::test::jpegBytes;
using mrv::test::pngBytes;

// These two serve as markers: the tests look for them in the request fields, and make sure that
// they do not turn up in answers or error messages.
constexpr auto kFaceKey = "k3y-0123456789abcdefghijklmnopqrs";
constexpr auto kFaceSecret = "s3cret-0123456789abcdefghijklmno";

// Ann has a cover photo and a selfie in her folder of the file storage.
class FaceStepsTest : public StoreTest {
 protected:
  // The first entry of "photos" is the cover. "is_verified" is left out on purpose: the test
  // without a cover relies on its absence to show that nothing was written.
  void SetUp() override {
    cover = upload("cover.jpg", jpegBytes(QSize(120, 160)));
    selfie = upload("selfie.png", pngBytes(QSize(90, 90)));
    run(store.doc("users/" + ann.uid)
            .set({{"uid", ann.uid},
                  {"photos", Value::array({cover, "https://example.com/2.jpg"})},
                  {"verified_images", Value::array({"https://example.com/old.jpg"})}}));
  }
  // Stores the bytes as Ann and returns the download address, which is the form in which the step
  // receives the selfie and finds the cover.
  QString upload(const QString& name, const QByteArray& bytes) {
    const QString path = "users/" + ann.uid + "/" + name;
    run(files.put(ann, path, bytes, {}, {}));
    return run(files.downloadUrl(ann, path));
  }
  FaceCompareSettings settings() const {
    return {.apiKey = kFaceKey, .apiSecret = kFaceSecret, .host = service.url()};
  }
  // The step's code ("" when it answered); its answer and refusal are kept.
  std::string verify(const FaceCompareSettings& with, const QString& selfieUrl) {
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerFaceSteps(*host, workspace.backendFile(), with);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(ann));
    // Both are emptied first, so a check after this call cannot pass on what an earlier call left
    // behind.
    answer.clear();
    refusal.clear();
    try {
      answer = run(functions.call(QStringLiteral("verifyFaceWithCover"),
                                  QVariantMap{{"selfie_url", selfieUrl}}))
                   .toMap();
    } catch (const Error& e) {
      refusal = e.message();
      return e.code().toStdString();
    }
    return {};
  }
  MapValue member() { return run(store.doc("users/" + ann.uid).get()).data(); }

  platform::Caller ann = enrolMember(workspace.backendFile(), "ann");
  FileStore files{workspace.backendFile()};
  FakeFaceService service;
  QString cover;
  QString selfie;
  QVariantMap answer;
  QString refusal;
};

TEST_F(FaceStepsTest, TheServiceAnswerDecidesTheMarkAndTheVerifiedImages) {
  const QString old = "https://example.com/old.jpg";
  // A match needs more than 65: 65.01 passes and 65 does not. The confidence may come as a number
  // or as a string, and an answer without one counts as -1. A match appends the cover once more,
  // so [old, cover] becomes [old, cover, cover]; a failed check takes one cover out and leaves
  // [old].
  const struct {
    const char* name;
    QByteArray body;
    double confidence;
    bool verified;
    Value images;  // after the check, starting from [old, cover]
  } cases[] = {
      {"a match", R"({"confidence": 87.5})", 87.5, true, Value::array({old, cover, cover})},
      {"just above the line", R"({"confidence": "65.01"})", 65.01, true,
       Value::array({old, cover, cover})},
      {"no match", R"({"confidence": 65})", 65, false, Value::array({old})},
      {"no face", R"({"faces1": [], "faces2": [], "error_message": "NO_FACE_FOUND"})", -1, false,
       Value::array({old})},
  };
  for (const auto& c : cases) {
    // Every row starts from the same list and from a set mark, so the rows do not depend on each
    // other and the failing ones show that the step really turns the mark off.
    run(store.doc("users/" + ann.uid)
            .update({{"verified_images", Value::array({old, cover})}, {"is_verified", true}}));
    service.body = c.body;
    ASSERT_EQ(verify(settings(), selfie), "") << c.name << ": " << refusal.toStdString();
    EXPECT_DOUBLE_EQ(answer.value("confidence").toDouble(), c.confidence) << c.name;
    EXPECT_EQ(answer.value("verified").toBool(), c.verified) << c.name;
    EXPECT_EQ(member().value("verified_images"), c.images) << c.name;
    // The mark follows from the list: it is true exactly when the cover is still in
    // "verified_images" after the check.
    EXPECT_EQ(member().value("is_verified"), Value(c.images.toArray().contains(Value(cover))))
        << c.name;
  }

  // The request carries the backend's credentials and both pictures as JPEGs; the answer does not.
  EXPECT_EQ(service.field("api_key"), kFaceKey);
  EXPECT_EQ(service.field("api_secret"), kFaceSecret);
  for (const char* image : {"image_base64_1", "image_base64_2"}) {
    // Decoding strictly as JPEG gives a null image for other formats, so this fails if the selfie,
    // uploaded as a PNG, were sent on unconverted.
    const QImage sent = QImage::fromData(QByteArray::fromBase64(service.field(image)), "JPEG");
    EXPECT_FALSE(sent.isNull()) << image;
  }
  // The cover measures 120 by 160 and the selfie 90 by 90, so the size proves that the cover goes
  // out as the first picture.
  EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(service.field("image_base64_1"))).size(),
            QSize(120, 160));
  EXPECT_FALSE(answer.values().contains(QString::fromLatin1(kFaceKey)));
}

// One failed check removes one entry, not all equal ones: [cover, 1.jpg, cover] loses its first
// cover and becomes [1.jpg, cover]. Since a cover remains, the mark stays set.
TEST_F(FaceStepsTest, AFailedCheckTakesOneEntryOfTheCoverAway) {
  service.body = R"({"confidence": 12})";
  run(store.doc("users/" + ann.uid)
          .update({{"verified_images", Value::array({cover, "https://x/1.jpg", cover})},
                   {"is_verified", true}}));
  ASSERT_EQ(verify(settings(), selfie), "") << refusal.toStdString();
  EXPECT_EQ(member().value("verified_images"), Value::array({"https://x/1.jpg", cover}));
  EXPECT_EQ(member().value("is_verified"), Value(true)) << "the cover is still listed once";
}

TEST_F(FaceStepsTest, WithoutAnAnswerOfTheServiceNothingIsWrittenAndTheStepIsUnavailable) {
  // From now: Ann's ID token stays valid.
  FakeClock fake(QDateTime::currentMSecsSinceEpoch() * 1000);
  ClockOverride faked{fake};
  run(store.doc("users/" + ann.uid)
          .update({{"verified_images", Value::array({cover})}, {"is_verified", true}}));
  const MapValue before = member();
  // The first two rows never get an answer from the fake, as the key is empty or the address is
  // another one, so their status of 200 plays no part. All rows must end in the same error code.
  const struct {
    const char* name;
    FaceCompareSettings settings;
    int status;
    bool silent;
  } cases[] = {
      {"no key set", {.apiKey = "", .apiSecret = kFaceSecret, .host = service.url()}, 200, false},
      {"the service is down",
       {.apiKey = kFaceKey, .apiSecret = kFaceSecret, .host = QUrl("http://127.0.0.1:1")},
       200,
       false},
      {"the service fails", settings(), 503, false},
      {"the service refuses the credentials", settings(), 401, false},
      {"the service is slow", settings(), 200, true},
  };
  for (const auto& c : cases) {
    service.status = c.status;
    service.silent = c.silent;
    service.body = R"({"error_message": "AUTHENTICATION_ERROR"})";
    // Done by hand and not through verify(), because the silent row has to move the clock between
    // starting the call and waiting for its result.
    auto host = std::make_shared<FunctionHost>(
        store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
    registerFaceSteps(*host, workspace.backendFile(), c.settings);
    platform::functions::CallableFunctions functions(
        host, std::make_shared<platform::FixedCallerIdentity>(ann));
    auto call =
        functions.call(QStringLiteral("verifyFaceWithCover"), QVariantMap{{"selfie_url", selfie}});
    if (c.silent) {
      // The clock may move only once the request has arrived. Moved earlier, it could run ahead of
      // the start of the time limit, and the step would go on waiting.
      ASSERT_TRUE(waitFor([&] { return !service.requests.isEmpty(); })) << c.name;
      fake.advance(c.settings.timeLimit + std::chrono::milliseconds(1));
    }
    try {
      run(std::move(call));
      ADD_FAILURE() << c.name << " answered";
    } catch (const Error& e) {
      EXPECT_EQ(e.code(), errc::kUnavailable) << c.name;
      EXPECT_TRUE(e.message().startsWith("Face verification is not available")) << c.name;
      EXPECT_FALSE(e.message().contains(kFaceKey) || e.message().contains(kFaceSecret)) << c.name;
    }
    // Compares the whole document, so a change to any field of the member would show, not just one
    // to the image list or the mark.
    EXPECT_EQ(member(), before) << c.name;
    // Without this the silent row would find the request of a row before it, stop waiting too
    // early and advance the clock too soon.
    service.requests.clear();
  }
}

TEST_F(FaceStepsTest, OnlyTheCallersOwnUploadIsComparedAndAMemberWithoutCoverGetsNoResult) {
  const platform::Caller bob = enrolMember(workspace.backendFile(), "bob");
  run(files.put(bob, "users/" + bob.uid + "/selfie.jpg", jpegBytes(), {}, {}));
  const QString bobs = run(files.downloadUrl(bob, "users/" + bob.uid + "/selfie.jpg"));
  // Three addresses are refused before the service is asked: another member's upload in the same
  // storage, a picture from elsewhere and an empty string.
  for (const QString& url : {bobs, QStringLiteral("https://example.com/me.jpg"), QString()}) {
    EXPECT_EQ(verify(settings(), url), "invalid-argument") << url.toStdString();
  }
  EXPECT_TRUE(service.requests.isEmpty());

  // The real cover now stands second behind a blank entry. The first entry alone decides, so Ann
  // counts as having no cover: the step answers with -1 and neither asks the service nor writes.
  run(store.doc("users/" + ann.uid).update({{"photos", Value::array({" ", cover})}}));
  ASSERT_EQ(verify(settings(), selfie), "") << refusal.toStdString();
  EXPECT_EQ(answer.value("confidence").toDouble(), -1);
  EXPECT_FALSE(member().contains("is_verified")) << "nothing is written without a cover";
  EXPECT_TRUE(service.requests.isEmpty());
}

TEST(FaceImageConversion, TheLongSideIsCutTo1600AndNonPicturesGiveNothing) {
  // The longer side is brought down to 1600 and the other follows in proportion: 4000 by 3000 is
  // scaled by 0.4 to 1600 by 1200. A picture whose long side is exactly 1600 keeps its size.
  const struct {
    QSize in;
    QSize out;
  } cases[] = {{{4000, 3000}, {1600, 1200}},
               {{3000, 4000}, {1200, 1600}},
               {{2000, 2000}, {1600, 1600}},
               {{1200, 1600}, {1200, 1600}}};
  for (const auto& c : cases) {
    // Bitmaps: quick to make at these sizes.
    const auto sent =
        convertToJpegBase64(mrv::test::encoded(mrv::test::filled(c.in, Qt::red), "BMP"));
    ASSERT_TRUE(sent);
    // Needs its own check, because fromBase64 skips line breaks by default and the decoding below
    // would not notice them.
    EXPECT_FALSE(sent->contains('\n'));
    EXPECT_EQ(QImage::fromData(QByteArray::fromBase64(*sent), "JPEG").size(), c.out);
  }
  EXPECT_FALSE(convertToJpegBase64("not a picture"));
  EXPECT_FALSE(convertToJpegBase64({}));
}

}  // namespace
}  // namespace mrv::backend::test
