/*
 * Takes in guest records from visitors without an account and later ties them to a member. A
 * submission is checked against its target, counted against the rate limits, and stored as a photo
 * plus a record holding the digest of a fresh secret; the visitor gets the record id and the
 * secret back. The later steps need both: they prove the secret inside a transaction before they
 * join, link or look up an account. One table describes the kinds of record, so checks, paths and
 * refusal texts follow from the kind the visitor names.
 */
#include "backend/steps/guest_steps.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QUuid>

#include "backend/accounts.h"
#include "backend/file_store.h"
#include "backend/function_host.h"
#include "backend/steps/participation_steps.h"
#include "backend/steps/step_arguments.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Transaction;
using platform::store::Value;

// What a guest record answers, by the kind the visitor names.
struct GuestKind {
  const char* kind;
  const char* collection;    // where the guest record goes
  const char* targetKey;     // the record's key of its target
  const char* targetFolder;  // where the target lives
  // All kinds store their photos in one folder, and this keeps their names apart: a presence
  // record `abc` gets `guest_avatars/pr_abc.jpg`, an activity record `abc` gets
  // `guest_avatars/abc.jpg`.
  const char* photoPrefix;
  // Used for an empty or malformed id; `missingTarget` is for a well-formed id without a document,
  // and for a deleted activity.
  const char* invalidTarget;  // the fixed refusal texts the forms show
  const char* missingTarget;
};

// The collection names and the kind "activity" also appear as literals in `requireTarget`, the
// linking steps and their registration, so a rename here has to be made there too.
const GuestKind kKinds[] = {
    {"activity", "activity_web_guest_rsvps", "activity_id", "activities", "", "Invalid invitation",
     "Invalid invitation"},
    {"presence", "presence_web_guest_joins", "presence_id", "commercial_presences", "pr_",
     "Invalid venue", "This venue does not exist"},
    {"profile", "profile_web_guest_friend_intents", "target_profile_uid", "users", "pf_",
     "Invalid profile", "This member does not exist"},
};
constexpr auto kRateBuckets = "web_guest_rate_limits";
constexpr auto kNotOpenToStrangers = "This invitation is not open to strangers";
constexpr auto kNameRequired = "Please enter your name.";
constexpr auto kPhotoRequired = "Please add a photo of your face.";
// Counted in UTF-16 units after trimming: 60 pass, 61 are refused, and an emoji outside the basic
// plane counts as two.
constexpr qsizetype kMaxNameLength = 60;

// The reference points into the static table, so it stays valid while a coroutine is suspended.
// The match is exact, including case.
const GuestKind& kindArgument(const QVariant& data) {
  const QString kind = data.toMap().value(QStringLiteral("kind")).toString();
  for (const GuestKind& k : kKinds) {
    if (kind == QLatin1String(k.kind)) return k;
  }
  throw Error(errc::kInvalidArgument,
              QStringLiteral("\"kind\" must be activity, presence or profile"));
}

// A missing key and a value of blanks both come back as an empty string, so callers test only for
// that.
QString textArgument(const QVariant& data, const char* key) {
  return data.toMap().value(QLatin1String(key)).toString().trimmed();
}

Error refusal(const char* text) {
  return Error(errc::kFailedPrecondition, QString::fromUtf8(text));
}

// A version-4 UUID from the system's secure random source, in its 36-character form.
QString newLinkSecret() {
  QByteArray bytes(16, Qt::Uninitialized);
  QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
  // Six of the 128 bits are fixed for version and variant, which leaves 122 random ones. A byte 6
  // of 0xAB becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF.
  bytes[6] = static_cast<char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<char>((bytes[8] & 0x3F) | 0x80);
  return QUuid::fromRfc4122(bytes).toString(QUuid::WithoutBraces);
}

// A secret of 122 random bits needs no slow hash: nothing can be guessed from its digest.
QString hashOf(const QString& secret) {
  // The digest covers the secret's text, not its 16 bytes, so the same UUID in capitals or in
  // braces does not match.
  return QString::fromLatin1(
      QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Collects the differences of all characters instead of stopping at the first, so the time taken
// does not tell how much of a digest matched. The early return shows only a difference in length.
bool sameHash(const QString& a, const QString& b) {
  if (a.size() != b.size()) return false;
  ushort diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= a[i].unicode() ^ b[i].unicode();
  return diff == 0;
}

// Counts one use of each bucket in one transaction; a full bucket refuses and counts nothing.
QCoro::Task<> spend(const platform::store::DocumentStore& store,
                    QList<std::pair<QString, int>> buckets) {
  co_await store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    // All buckets are read before one is written. With the first at 5 of 20 and the second at 60
    // of 60, the second throws and the first stays at 5.
    QList<std::pair<DocumentReference, qint64>> counts;
    for (const auto& [id, limit] : buckets) {
      const DocumentReference ref = store.collection(QLatin1String(kRateBuckets)).doc(id);
      const DocumentSnapshot bucket = co_await tx.get(ref);
      const qint64 used = bucket.data().value(QStringLiteral("count")).toInt();
      // With a limit of 20, a count of 19 passes and is stored as 20; the next call reads 20 and
      // is refused.
      if (used >= limit)
        throw Error(errc::kResourceExhausted, QStringLiteral("too many guest requests; try later"));
      counts.append({ref, used});
    }
    for (const auto& [ref, used] : counts) tx.set(ref, {{QStringLiteral("count"), used + 1}});
  });
}

// The period's number is part of the id, so a new period starts with a new document and no counter
// needs a reset. With an hour of 3,600,000 ms, the time 7,199,999 falls in period 1 and 7,200,000
// in period 2.
QString bucketId(const QString& what, qint64 periodMillis) {
  return what + QLatin1Char('_') + QString::number(clock().nowMillis() / periodMillis);
}

QCoro::Task<> requireTarget(const platform::store::DocumentStore& store, const GuestKind& kind,
                            QString targetId) {
  // The id comes from the visitor, so its form is checked before it is used to address a document.
  if (!platform::store::isValidDocumentId(targetId)) throw refusal(kind.invalidTarget);
  auto read = store.collection(QLatin1String(kind.targetFolder)).doc(targetId).get();
  const DocumentSnapshot target = co_await std::move(read);
  if (!target.exists()) throw refusal(kind.missingTarget);
  if (QLatin1String(kind.kind) != QLatin1String("activity")) co_return;
  const MapValue& activity = target.data();
  // A field that is absent and one that is null both mean the activity is not deleted.
  const Value* deleted = activity.find(QStringLiteral("deleted_at"));
  if (deleted && !deleted->isNull()) throw refusal(kind.missingTarget);
  if (!activity.value(QStringLiteral("allow_strangers_to_see")).toBool())
    throw refusal(kNotOpenToStrangers);
}

QCoro::Task<QVariant> submitWebGuestJoin(CallContext context, QVariant data,
                                         std::shared_ptr<FileStore> files) {
  const GuestKind& kind = kindArgument(data);
  const QString targetId = textArgument(data, "target_id");
  if (targetId.isEmpty()) throw refusal(kind.invalidTarget);
  const QString name = textArgument(data, "guest_name");
  if (name.isEmpty()) throw refusal(kNameRequired);
  if (name.size() > kMaxNameLength)
    throw Error(errc::kInvalidArgument, QStringLiteral("the name is too long"));
  const QByteArray upload = data.toMap().value(QStringLiteral("photo_base64")).toByteArray();
  if (upload.isEmpty()) throw refusal(kPhotoRequired);
  // Base64 takes four characters for three bytes, and the extra 4 covers rounding and padding: a
  // photo of exactly 4,194,304 bytes encodes to 5,592,408 characters, and the limit is 5,592,409.
  // Checking the text first avoids decoding an oversized upload.
  if (upload.size() > kGuestPhotoMaxUploadBytes * 4 / 3 + 4)
    throw Error(errc::kInvalidArgument, QStringLiteral("the photo is too large"));
  auto checking = requireTarget(context.store, kind, targetId);
  co_await std::move(checking);
  // Comes before the counting, so a picture that cannot be used takes nothing from the target's
  // hourly share.
  const auto photo = reencodeGuestPhoto(QByteArray::fromBase64(upload));
  if (!photo) throw Error(errc::kInvalidArgument, QStringLiteral("the photo is no picture"));

  // The first bucket names kind and target, so equal ids in two collections are counted apart; the
  // second is shared by all kinds. A failure after this point does not give the count back.
  auto counting = spend(
      context.store, {{bucketId(QLatin1String(kind.kind) + QLatin1Char('_') + targetId, 3'600'000),
                       kGuestJoinsPerTargetHour},
                      {bucketId(QStringLiteral("all"), 60'000), kGuestJoinsPerMinute}});
  co_await std::move(counting);

  // Only picks the new document's id, which the photo's name needs; the record itself is written
  // after the photo is stored and has its URL.
  const DocumentReference record = context.store.collection(QLatin1String(kind.collection)).doc();
  const QString path = QStringLiteral("guest_avatars/") + QLatin1String(kind.photoPrefix) +
                       record.id() + QStringLiteral(".jpg");
  // The photo's name is the new record's: the storage refuses to write it twice.
  auto storing =
      files->put({}, path, *photo, {},
                 {QStringLiteral("image/jpeg"), QStringLiteral("private, max-age=604800"), {}});
  co_await std::move(storing);
  auto addressing = files->downloadUrl({}, path);
  const QString photoUrl = co_await std::move(addressing);
  const QString secret = newLinkSecret();
  // The secret itself goes only into the reply; the record keeps its digest. No `linked_uid` is
  // written, which marks the record as not yet taken by a member.
  auto writing = record.set({{QLatin1String(kind.targetKey), targetId},
                             {QStringLiteral("guest_name"), name},
                             {QStringLiteral("guest_photo_url"), photoUrl},
                             {QStringLiteral("link_secret_hash"), hashOf(secret)},
                             {QStringLiteral("created_at"), FieldValue::serverTimestamp()}});
  co_await std::move(writing);
  co_return QVariantMap{{QStringLiteral("photo_url"), photoUrl},
                        {QStringLiteral("document_id"), record.id()},
                        {QStringLiteral("link_secret"), secret}};
}

// The guest record whose secret the caller shows, read in the transaction; refused when the
// secret is wrong or the record went to another member.
QCoro::Task<MapValue> provenRecord(Transaction& tx, const DocumentReference& ref,
                                   const QString& secret, const QString& caller) {
  const DocumentSnapshot record = co_await tx.get(ref);
  // A missing record, an empty secret and a wrong one get the same error, so the answer does not
  // reveal whether a record id exists.
  if (!record.exists() || secret.isEmpty() ||
      !sameHash(hashOf(secret),
                record.data().value(QStringLiteral("link_secret_hash")).toString())) {
    throw Error(errc::kPermissionDenied,
                QStringLiteral("the guest record and its secret do not match"));
  }
  // The member who already holds the record passes, so repeating a link call is no error; a caller
  // with another uid or none is refused.
  const QString linked = record.data().value(QStringLiteral("linked_uid")).toString();
  if (!linked.isEmpty() && linked != caller)
    throw Error(errc::kFailedPrecondition, QStringLiteral("the guest record belongs to a member"));
  co_return record.data();
}

// The member takes the guest's place in the activity: the guest record goes, the member joins.
QCoro::Task<QVariant> linkRsvp(CallContext context, QVariant data) {
  const QString caller = callerOf(context, QStringLiteral("sign in to keep a guest answer"));
  const QString rsvpId = idArgument(data, "rsvp_id");
  const QString secret = textArgument(data, "link_secret");
  const DocumentReference ref =
      context.store.collection(QStringLiteral("activity_web_guest_rsvps")).doc(rsvpId);
  // Lives outside the transaction's body to carry the photo's URL out to the reply.
  QString photo;
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    auto proving = provenRecord(tx, ref, secret, caller);
    const MapValue rsvp = co_await std::move(proving);
    photo = rsvp.value(QStringLiteral("guest_photo_url")).toString();
    // The activity comes from the record, not from the caller's arguments, so a secret opens only
    // the activity the guest answered. Proof, joining and removal share one transaction: when
    // joining throws, the guest record stays.
    auto joining = joinInPlaceOfGuest(context.store, tx,
                                      rsvp.value(QStringLiteral("activity_id")).toString(), caller);
    co_await std::move(joining);
    // Uses up the secret: a second call finds no record and is refused by `provenRecord`. The
    // stored photo is left alone, since the reply hands out its URL.
    tx.remove(ref);
  });
  co_return QVariantMap{{QStringLiteral("imported_profile_photo_url"), photo}};
}

// Unlike `linkRsvp`, this keeps the record and marks it with the member's uid; a repeat by the
// same member renews `linked_at`. The two `const char*` must outlive the coroutine, which the
// literals passed at registration do.
QCoro::Task<QVariant> linkRecord(CallContext context, QVariant data, const char* collection,
                                 const char* idKey) {
  const QString caller = callerOf(context, QStringLiteral("sign in to keep a guest request"));
  const QString id = idArgument(data, idKey);
  const QString secret = textArgument(data, "link_secret");
  const DocumentReference ref = context.store.collection(QLatin1String(collection)).doc(id);
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    auto proving = provenRecord(tx, ref, secret, caller);
    co_await std::move(proving);
    tx.update(ref, {{QStringLiteral("linked_uid"), caller},
                    {QStringLiteral("linked_at"), FieldValue::serverTimestamp()}});
  });
  co_return QVariant();
}

// Whether an address or number has an account, for a visitor who shows a guest record's secret.
QCoro::Task<QVariant> lookupRegistrationHint(CallContext context, QVariant data,
                                             QString backendFile) {
  const GuestKind& kind = kindArgument(data);
  const QString id = idArgument(data, "record_id");
  const QString secret = textArgument(data, "link_secret");
  const DocumentReference ref = context.store.collection(QLatin1String(kind.collection)).doc(id);
  // Writes nothing; the transaction is there because `provenRecord` reads through one.
  co_await context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<> {
    auto proving = provenRecord(tx, ref, secret, context.caller.uid);
    co_await std::move(proving);
  });
  // Counted after the proof, so calls with a wrong secret do not use up the record's five lookups
  // an hour.
  auto counting = spend(context.store,
                        {{bucketId(QStringLiteral("hint_") + id, 3'600'000), kHintLookupsPerHour}});
  co_await std::move(counting);
  const QString email = textArgument(data, "email");
  const QString phone = textArgument(data, "phone_e164");
  Accounts accounts(backendFile, {});
  // An empty address or number is not looked up, so a call with neither answers false. With both
  // given, one match is enough, and the reply does not tell which it was.
  const bool exists = (!email.isEmpty() && accounts.hasAccountWithEmail(email)) ||
                      (!phone.isEmpty() && accounts.hasAccountWithPhone(phone));
  co_return QVariantMap{{QStringLiteral("exists"), exists}};
}

}  // namespace

std::optional<QByteArray> reencodeGuestPhoto(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Turns the pixels as the file's orientation tag says; without this, a phone photo taken
  // sideways would be stored sideways.
  reader.setAutoTransform(true);
  // Asked before `read`, so a picture is refused by its claimed size without its pixels being
  // decoded. A format that cannot tell its size this way is refused as well.
  const QSize size = reader.size();
  // A picture's header may claim any size; a guest photo has no business being this large.
  if (!size.isValid() || size.width() > 8192 || size.height() > 8192) return std::nullopt;
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Shrinks into a box of 512 by 1024 and never enlarges: 4000x3000 becomes 512x384, and 600x2400
  // becomes 256x1024, where the height decides.
  if (image.width() > kGuestPhotoMaxWidth || image.height() > 2 * kGuestPhotoMaxWidth) {
    image = image.scaled(kGuestPhotoMaxWidth, 2 * kGuestPhotoMaxWidth, Qt::KeepAspectRatio,
                         Qt::SmoothTransformation);
  }
  QByteArray out;
  QBuffer target(&out);
  target.open(QIODevice::WriteOnly);
  // JPEG has no alpha channel, so the picture is brought to a format without one first.
  if (!image.convertToFormat(QImage::Format_RGB32).save(&target, "JPEG", 85)) return std::nullopt;
  if (out.size() > kGuestPhotoMaxStoredBytes) return std::nullopt;
  return out;
}

void registerGuestSteps(FunctionHost& host, const QString& backendFile) {
  // One file store serves all submissions; the registered step shares its ownership, and each call
  // holds its own pointer to it while it runs.
  auto files = std::make_shared<FileStore>(backendFile, FileStore::Rights::Backend);
  host.registerStep(QStringLiteral("submitWebGuestJoin"), [files](CallContext c, QVariant d) {
    return submitWebGuestJoin(std::move(c), std::move(d), files);
  });
  host.registerStep(QStringLiteral("linkWebGuestRsvpToUser"), linkRsvp);
  host.registerStep(
      QStringLiteral("linkPresenceWebGuestJoinToUser"), [](CallContext c, QVariant d) {
        return linkRecord(std::move(c), std::move(d), "presence_web_guest_joins", "join_id");
      });
  host.registerStep(QStringLiteral("linkWebGuestProfileFriendIntentToUser"), [](CallContext c,
                                                                                QVariant d) {
    return linkRecord(std::move(c), std::move(d), "profile_web_guest_friend_intents", "intent_id");
  });
  host.registerStep(QStringLiteral("lookupAccountRegistrationHint"),
                    [backendFile](CallContext c, QVariant d) {
                      return lookupRegistrationHint(std::move(c), std::move(d), backendFile);
                    });
}

}  // namespace mrv::backend
