/*
 * Follows a visitor without an account from joining with a name and a photo to being linked to a
 * member account. join() sends the visitor's request with no caller, call() runs any step as a
 * given caller, and both leave the error text in `refusal`. A successful join returns a record id
 * and a secret, and the later steps need the two together, so the linking and hint tests begin
 * with a join. The fake clock stands still unless a test moves it, which keeps the hourly limits
 * predictable.
 */
#include "backend/steps/guest_steps.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include "backend/embedded_auth.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/steps/participation_steps.h"
#include "backend/store_fixture.h"
#include "engine/fake_clock.h"
#include "platform/caller_identity.h"
#include "platform/functions/callable_functions.h"

namespace mrv::backend::test {
namespace {

// Encodes a picture of one colour in memory. The buffer writes straight into `out`, so the bytes
// are complete once save() returns.
QByteArray picture(int width, int height, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(QColor(0x40, 0x90, 0xc0));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return out;
}

// An activity open to strangers and one that is not, a venue and a member; visitors and members
// call the guest steps through the function host.
class GuestStepsTest : public StoreTest {
 protected:
  // Runs after the members below are built, so the accounts exist when the activities name their
  // host. The host starts as the sole participant, which the linking test relies on when it
  // expects exactly two.
  GuestStepsTest() {
    registerParticipationSteps(*host);
    registerGuestSteps(*host, workspace.backendFile());
    const auto activity = [&](const char* id, bool strangers) {
      run(store.doc(QStringLiteral("activities/") + id)
              .set({{"uid", member.uid},
                    {"name", "Picnic"},
                    {"participants", QStringList{member.uid}},
                    {"state", "scheduled"},
                    {"allow_strangers_to_see", strangers}}));
    };
    activity("open", true);
    activity("friends", false);
    run(store.doc("commercial_presences/v1").set({{"display_name", "Cafe"}}));
  }

  // The answer of the call, or its error code and message.
  QVariantMap call(const platform::Caller& caller, const char* step, const QVariantMap& payload) {
    identity->set(caller);
    // Emptied before the call, so the text belongs to the latest call and is empty if that one
    // succeeded.
    refusal.clear();
    try {
      return run(functions.call(QLatin1String(step), payload)).toMap();
    } catch (const Error& e) {
      refusal = e.code() + QStringLiteral(": ") + e.message();
    }
    return {};
  }
  // The defaults are chosen to need work: the name has blanks around it that must be trimmed, and
  // the photo is a PNG wider than the stored size.
  QVariantMap join(const char* kind, const QString& target, const QString& name = "  Gus ",
                   const QByteArray& photo = picture(1600, 1200, "PNG")) {
    return call({}, "submitWebGuestJoin",
                {{"kind", kind},
                 {"target_id", target},
                 {"guest_name", name},
                 {"photo_base64", QString::fromLatin1(photo.toBase64())}});
  }
  // Counts the files in the storage folder on disk, so an upload left behind by a refused join
  // shows even when no record points to it.
  qsizetype storedObjects() const {
    return QDir(FileStore(workspace.backendFile()).folder()).entryList(QDir::Files).size();
  }
  qsizetype records(const char* collection) {
    return run(store.collection(QLatin1String(collection)).get()).size();
  }

  FakeClock fakeClock;
  ClockOverride clockOverride{fakeClock};
  QString refusal;
  const platform::Caller member = enrolMember(workspace.backendFile(), "host");
  const platform::Caller other = enrolMember(workspace.backendFile(), "ann");
  std::shared_ptr<platform::FixedCallerIdentity> identity =
      std::make_shared<platform::FixedCallerIdentity>();
  std::shared_ptr<FunctionHost> host = std::make_shared<FunctionHost>(
      store, nullptr, std::make_shared<EmbeddedAuth>(workspace.backendFile()));
  platform::functions::CallableFunctions functions{host, identity};
};

TEST_F(GuestStepsTest, ARefusedGuestJoinUploadsAndWritesNothing) {
  // Each row breaks a single condition and keeps the rest valid, so the expected text tells which
  // check refused it. A name of blanks is treated as no name at all.
  const struct {
    const char* what;
    const char* kind;
    QString target;
    QString name;
    QByteArray photo;
    QString refusal;
  } rows[] = {
      {"an activity for friends only", "activity", "friends", "Gus", picture(64, 64, "PNG"),
       "failed-precondition: This invitation is not open to strangers"},
      {"no such activity", "activity", "nowhere", "Gus", picture(64, 64, "PNG"),
       "failed-precondition: Invalid invitation"},
      {"no such venue", "presence", "v9", "Gus", picture(64, 64, "PNG"),
       "failed-precondition: This venue does not exist"},
      {"no such member", "profile", "u9", "Gus", picture(64, 64, "PNG"),
       "failed-precondition: This member does not exist"},
      {"a name of blanks", "activity", "open", "   ", picture(64, 64, "PNG"),
       "failed-precondition: Please enter your name."},
      {"no photo",
       "presence",
       "v1",
       "Gus",
       {},
       "failed-precondition: Please add a photo of your face."},
      {"bytes that are no picture", "activity", "open", "Gus", "not a picture",
       "invalid-argument: the photo is no picture"},
      {"an unknown kind", "room", "open", "Gus", picture(64, 64, "PNG"),
       "invalid-argument: \"kind\" must be activity, presence or profile"},
  };
  for (const auto& row : rows) {
    EXPECT_TRUE(join(row.kind, row.target, row.name, row.photo).isEmpty()) << row.what;
    EXPECT_EQ(refusal, row.refusal) << row.what;
  }
  // Checked once after all rows, since the counts add up: an object or a record left by any of
  // them would make the sum differ from zero.
  EXPECT_EQ(storedObjects(), 0);
  EXPECT_EQ(records("activity_web_guest_rsvps") + records("presence_web_guest_joins") +
                records("profile_web_guest_friend_intents"),
            0);
}

TEST_F(GuestStepsTest, AGuestJoinKeepsAJpegUnderTheCapAndOnlyTheSecretsHash) {
  const QVariantMap first = join("activity", "open");
  ASSERT_FALSE(first.isEmpty()) << refusal.toStdString();
  const QString id = first.value("document_id").toString();
  const QString secret = first.value("link_secret").toString();
  // The form of a random UUID: the third group begins with the version digit 4, and the fourth
  // with 8, 9, a or b.
  static const QRegularExpression uuid4(
      "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  EXPECT_TRUE(uuid4.match(secret).hasMatch()) << secret.toStdString();
  const MapValue record = run(store.doc("activity_web_guest_rsvps/" + id).get()).data();
  EXPECT_EQ(record.value("activity_id"), Value("open"));
  EXPECT_EQ(record.value("guest_name"), Value("Gus"));
  // The record holds the SHA-256 of the secret as hex text. The secret itself is handed out in the
  // answer to the join, so a guest who loses it cannot get it back from the record.
  EXPECT_EQ(record.value("link_secret_hash").toString(),
            QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
  EXPECT_FALSE(record.contains("link_secret"));
  EXPECT_EQ(record.value("guest_photo_url").toString(), first.value("photo_url").toString());

  // The PNG became a JPEG of at most 512 pixels wide, named after the record.
  const auto meta =
      run(FileStore(workspace.backendFile()).metadata({}, "guest_avatars/" + id + ".jpg"));
  EXPECT_EQ(meta.contentType, "image/jpeg");
  EXPECT_LE(meta.size, kGuestPhotoMaxStoredBytes);
  // Calls the conversion directly to see the resulting size: 1600 by 1200 is scaled by 0.32 to 512
  // by 384.
  const auto stored = reencodeGuestPhoto(picture(1600, 1200, "PNG"));
  ASSERT_TRUE(stored);
  const QImage shrunk = QImage::fromData(*stored, "JPEG");
  EXPECT_EQ(shrunk.size(), QSize(512, 384));
  // 9000 by 10 is only 90 000 pixels, far fewer than the 1 920 000 of the picture accepted above,
  // so it is the long side that gets it refused.
  EXPECT_FALSE(reencodeGuestPhoto(picture(9000, 10, "PNG"))) << "too large to decode";

  // The same input again gives a new record and a new secret; joins are not merged by name or
  // photo.
  const QVariantMap second = join("activity", "open");
  EXPECT_NE(second.value("document_id"), first.value("document_id"));
  EXPECT_NE(second.value("link_secret"), first.value("link_secret"));
  // No client writes a guest's photo, and nobody writes it twice.
  FileStore clients(workspace.backendFile());
  EXPECT_THROW(run(clients.put({}, "guest_avatars/x.jpg", QByteArray("x"), {}, {})), Error);
  // Backend rights may write to this folder, so this refusal comes from the object that is already
  // there. The one before came from the missing rights, as its name was still free.
  FileStore steps(workspace.backendFile(), FileStore::Rights::Backend);
  EXPECT_THROW(run(steps.put({}, "guest_avatars/" + id + ".jpg", QByteArray("x"), {}, {})), Error);
}

TEST_F(GuestStepsTest, GuestJoinsAreLimitedPerTargetAndHour) {
  const QByteArray small = picture(32, 32, "PNG");
  // Uses up the quota of one target while the clock stands still, so that all the joins fall into
  // the same hour. The next one is refused, another target still has its own count, and an hour
  // later the first accepts again.
  for (int i = 0; i < kGuestJoinsPerTargetHour; ++i)
    ASSERT_FALSE(join("presence", "v1", "Gus", small).isEmpty()) << i << refusal.toStdString();
  EXPECT_TRUE(join("presence", "v1", "Gus", small).isEmpty());
  EXPECT_TRUE(refusal.startsWith("resource-exhausted")) << refusal.toStdString();
  EXPECT_FALSE(join("activity", "open", "Gus", small).isEmpty()) << "another target";
  fakeClock.advance(std::chrono::hours(1));
  EXPECT_FALSE(join("presence", "v1", "Gus", small).isEmpty()) << "the next hour";
}

TEST_F(GuestStepsTest, OnlyTheSecretLinksARecordAndTheMemberTakesTheGuestsPlace) {
  const QVariantMap joined = join("activity", "open");
  const QString id = joined.value("document_id").toString();
  const QString secret = joined.value("link_secret").toString();
  // One character off (a secret may itself start with '0').
  const QString wrongSecret = QString(secret.startsWith('0') ? "1" : "0") + secret.mid(1);
  const QVariantMap wrong{{"rsvp_id", id}, {"link_secret", wrongSecret}};
  call(other, "linkWebGuestRsvpToUser", wrong);
  EXPECT_TRUE(refusal.startsWith("permission-denied")) << refusal.toStdString();
  // The secret is right this time but nobody is signed in, so linking needs both. Neither failed
  // try uses the record up, or the link below could not succeed.
  call({}, "linkWebGuestRsvpToUser", {{"rsvp_id", id}, {"link_secret", secret}});
  EXPECT_TRUE(refusal.startsWith("unauthenticated")) << refusal.toStdString();

  const QVariantMap linked =
      call(other, "linkWebGuestRsvpToUser", {{"rsvp_id", id}, {"link_secret", secret}});
  EXPECT_EQ(linked.value("imported_profile_photo_url"), joined.value("photo_url"));
  // Linking consumes the record: it is deleted, and the member is added to the activity's
  // participants behind the host.
  EXPECT_FALSE(run(store.doc("activity_web_guest_rsvps/" + id).get()).exists());
  EXPECT_EQ(run(store.doc("activities/open").get()).data().value("participants"),
            Value::array({member.uid, other.uid}));
}

TEST_F(GuestStepsTest, TheRegistrationHintAnswersOnlyAGuestWithItsSecretAndOnlyYesOrNo) {
  const QVariantMap joined = join("activity", "open");
  const QVariantMap asked{{"kind", "activity"},
                          {"record_id", joined.value("document_id")},
                          {"link_secret", joined.value("link_secret")},
                          {"email", "ann@example.com"}};
  QVariantMap forged = asked;
  forged.insert("link_secret", "guess");
  EXPECT_TRUE(call({}, "lookupAccountRegistrationHint", forged).isEmpty());
  EXPECT_TRUE(refusal.startsWith("permission-denied")) << refusal.toStdString();
  // `other` was enrolled under the name "ann", which is why this address belongs to an account.
  // The whole map is compared, so an extra field that told more than yes or no would fail the
  // test.
  EXPECT_EQ(call({}, "lookupAccountRegistrationHint", asked), (QVariantMap{{"exists", true}}));
  QVariantMap unknown = asked;
  unknown.insert("email", "nobody@example.com");
  EXPECT_EQ(call({}, "lookupAccountRegistrationHint", unknown), (QVariantMap{{"exists", false}}));
  // Starts at 2 because the two answered lookups above already count. The loop uses up the rest of
  // the hour's quota, and the call after it is the first one over the limit.
  for (int i = 2; i < kHintLookupsPerHour; ++i) call({}, "lookupAccountRegistrationHint", asked);
  EXPECT_TRUE(call({}, "lookupAccountRegistrationHint", asked).isEmpty());
  EXPECT_TRUE(refusal.startsWith("resource-exhausted")) << refusal.toStdString();
}

}  // namespace
}  // namespace mrv::backend::test
