/*
 * Gives activities lasting readable share names, keeps an index of generated share links and
 * counts the clicks on them. A name is chosen from a short list of candidates and claimed in a
 * transaction, through a reservation document whose id is the name itself. The index holds one
 * document per URL, with the encoded URL as its id, so generating a link and clicking it meet at
 * the same document. A URL therefore has to be indexed before its clicks count. What an entry says
 * about its source is read from the stored record or checked against it.
 */
#include "backend/steps/share_link_steps.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <algorithm>

#include "backend/function_host.h"
#include "engine/error.h"
#include "engine/short_token.h"
#include "platform/store/document_store.h"
#include "platform/store/query_shape.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentReference;
using platform::store::DocumentSnapshot;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::SetOptions;
using platform::store::Transaction;
using platform::store::Value;

constexpr auto kActivities = "activities";
constexpr auto kPublicActivities = "activities_web";
// slug → {activity_id}: the reservation that makes a share name unique.
constexpr auto kSlugReservations = "activity_share_slugs";
constexpr auto kShareLinks = "growth_share_links";
constexpr qsizetype kMaxSlugLength = 48;
// Beyond the three choices a collision of two ids' tokens is all that is left; a few numbered
// tries settle it.
constexpr int kNumberedTries = 5;

// A missing key, or data that is no map, gives an empty string, so callers need to test only for
// empty.
QString textArgument(const QVariant& data, const char* key) {
  return data.toMap().value(QLatin1String(key)).toString().trimmed();
}

// The id becomes part of a document path, so it is checked before a reference is built from it.
QString documentIdArgument(const QVariant& data, const char* key) {
  const QString id = textArgument(data, key);
  if (!platform::store::isValidDocumentId(id)) {
    throw Error(errc::kInvalidArgument,
                QStringLiteral("\"%1\" must be a document id").arg(QLatin1String(key)));
  }
  return id;
}

void requireSignedIn(const CallContext& context) {
  if (!context.caller.signedIn())
    throw Error(errc::kUnauthenticated, QStringLiteral("sign in to share"));
}

// The ranges are, in order, the unified ideographs, hiragana with katakana, the katakana phonetic
// extensions and the hangul syllables. A character outside them that is neither a separator nor
// yields a Latin letter or digit is dropped by slugifyName.
bool isCjk(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) ||
         (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool isSeparator(char32_t c) {
  // The escapes are the middle dot, the bullet, the em dash and the en dash. Spaces are left to
  // QChar::isSpace, which also knows the Unicode ones, such as the ideographic space.
  static const std::u32string separators = U"_/\\|\u00B7\u2022\u2014\u2013-";
  return QChar::isSpace(c) || separators.find(c) != std::u32string::npos;
}

// Trailing dashes always go. Leading ones go only on request, since cutting a trimmed text on its
// right cannot bring them back.
QString trimDashes(QString text, bool leading) {
  while (text.endsWith(QLatin1Char('-'))) text.chop(1);
  while (leading && text.startsWith(QLatin1Char('-'))) text.remove(0, 1);
  return text;
}

// Shortens the base, not the suffix, so the part that tells two activities apart survives whole.
// With a suffix of 7 characters the base keeps at most 41 of the 48; a dash left at the cut is
// removed, so that the suffix's own dash does not follow another.
QString trimWithSuffix(const QString& base, const QString& suffix) {
  const qsizetype limit = kMaxSlugLength - suffix.size();
  QString cut = trimDashes(base.left(limit), false);
  if (cut.isEmpty()) cut = base.left(std::min(base.size(), limit));
  return cut + suffix;
}

// The three choices in order: the name, the name with the id's token, the token alone.
QStringList slugChoices(const QString& activityId, const QString& name) {
  const QString token = shortToken(activityId);
  QString base = slugifyName(name);
  static const QRegularExpression ascii(QStringLiteral("^[A-Za-z0-9]+$"));
  // A name such as "Go" is too short to stand alone, and one made only of symbols leaves nothing,
  // so both fall back to the token. A single CJK character passes, as its code point takes at
  // least three base 36 digits. After the fallback the first choice is already the token name, and
  // meeting it again as the third does no harm.
  if (base.isEmpty() || (base.size() < 3 && ascii.match(base).hasMatch()))
    base = QStringLiteral("a-") + token;
  return {trimWithSuffix(base, {}), trimWithSuffix(base, QLatin1Char('-') + token),
          QStringLiteral("a-") + token};
}

// Answers the activity's share name, making it on the first call. The name is kept for good: once
// "share_slug" is stored, later calls return it without looking at the activity's name, so
// renaming an activity does not break links already handed out.
QCoro::Task<QVariant> ensureActivityShareSlug(CallContext context, QVariant data) {
  const QString activityId = documentIdArgument(data, "activity_id");
  const DocumentReference activity = context.store.collection(kActivities).doc(activityId);
  const DocumentReference publicCopy = context.store.collection(kPublicActivities).doc(activityId);
  if (!context.caller.signedIn()) {
    // A visitor shares what it can see: an activity published for the web.
    auto reading = publicCopy.get();
    // The caller is known to be signed out here, so this call throws whenever there is no public
    // copy. The visitor is asked to sign in whether or not the activity exists.
    if (!(co_await std::move(reading)).exists()) requireSignedIn(context);
  }
  auto reserve = context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<QString> {
    const DocumentSnapshot stored = co_await tx.get(activity);
    if (!stored.exists()) {
      throw Error(errc::kNotFound, QStringLiteral("no activity %1").arg(activityId));
    }
    const QString existing = stored.data().value(QStringLiteral("share_slug")).toString().trimmed();
    if (!existing.isEmpty()) {
      // A public copy written again since the name was made (after unpublishing, which removes
      // it) has none yet: links by name find the activity through its copy.
      const DocumentSnapshot web = co_await tx.get(publicCopy);
      if (web.exists() &&
          web.data().value(QStringLiteral("share_slug")).toString().trimmed() != existing)
        tx.set(publicCopy, {{QStringLiteral("share_slug"), existing}}, SetOptions{.merge = true});
      co_return existing;
    }

    QStringList choices =
        slugChoices(activityId, stored.data().value(QStringLiteral("name")).toString());
    const QString tokenChoice = choices.last();
    // The numbers run from 2 to 6, added to the token name, so at most eight reservations are read
    // before giving up.
    for (int n = 2; n < 2 + kNumberedTries; ++n)
      choices.append(tokenChoice + QLatin1Char('-') + QString::number(n));
    QString slug;
    for (const QString& choice : choices) {
      const DocumentSnapshot reservation =
          co_await tx.get(context.store.collection(kSlugReservations).doc(choice));
      // A reservation this activity already holds counts as free. An activity whose "share_slug"
      // was lost thus gets its earlier name back instead of a second one.
      if (!reservation.exists() ||
          reservation.data().value(QStringLiteral("activity_id")).toString() == activityId) {
        slug = choice;
        break;
      }
    }
    // Reached when other activities hold all the candidates; nothing has been written by then.
    if (slug.isEmpty()) {
      throw Error(errc::kAborted,
                  QStringLiteral("no free share name for the activity %1").arg(activityId));
    }
    // Read before the first write, like the reservations above: the transaction keeps its reads
    // ahead of its writes, and it has to be known below whether the copy exists.
    const DocumentSnapshot web = co_await tx.get(publicCopy);
    // The reservation, the activity and the public copy are committed together, so no name is
    // reserved without its activity carrying it. Two activities after the same name meet at the
    // same reservation document, and only one of them can claim it.
    tx.set(context.store.collection(kSlugReservations).doc(slug),
           {{QStringLiteral("activity_id"), activityId},
            {QStringLiteral("reserved_at"), FieldValue::serverTimestamp()}});
    tx.set(activity, {{QStringLiteral("share_slug"), slug}}, SetOptions{.merge = true});
    // A merging set creates a document that is not there. Without this test an unpublished
    // activity would get a public copy, and that copy is what lets visitors through at the start
    // of this step.
    if (web.exists())
      tx.set(publicCopy, {{QStringLiteral("share_slug"), slug}}, SetOptions{.merge = true});
    co_return slug;
  });
  const QString slug = co_await std::move(reserve);
  co_return QVariantMap{{QStringLiteral("slug"), slug}};
}

// A type outside this list is indexed as "unknown". A new type needs its own branch in readSource
// as well, which otherwise returns an empty record for it.
const QStringList kSourceTypes = {QStringLiteral("activity"), QStringLiteral("profile"),
                                  QStringLiteral("commercial_presence")};

// A canonical share URL as a document id: encoded as a URI component.
QString linkDocumentId(const QString& url) {
  // Slashes and other reserved characters are escaped, so the whole URL fits in one path segment:
  // "x/y?z=1" becomes "x%2Fy%3Fz%3D1". Changing the characters left as they are would cut existing
  // entries off from their links.
  return QString::fromLatin1(QUrl::toPercentEncoding(url, "!*'()"));
}

QString shareUrlArgument(const QVariant& data) {
  const QString url = textArgument(data, "url");
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme();
  if (!parsed.isValid() || parsed.host().isEmpty() ||
      (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    throw Error(errc::kInvalidArgument, QStringLiteral("\"url\" must be a web link"));
  }
  // The text is returned as sent, not as QUrl would write it. Two spellings of one address are
  // therefore two entries, and a click must carry the same spelling the link was indexed with.
  return url;
}

// Adds the whole text and its pieces, in lower case: "Jazz-Night 7" gives "jazz-night 7", "jazz",
// "night" and "7". Empty text adds nothing, so callers pass optional values unchecked.
void addKeywords(QSet<QString>& keywords, const QString& text) {
  static const QRegularExpression splitter(QStringLiteral("[\\s:/?&=_\\-.]+"));
  const QString lower = text.trimmed().toLower();
  if (lower.isEmpty()) return;
  keywords.insert(lower);
  for (const QString& piece : lower.split(splitter, Qt::SkipEmptyParts)) {
    if (!piece.trimmed().isEmpty()) keywords.insert(piece.trimmed());
  }
}

// An empty field means that nothing was found or that the claim did not hold; indexShareLink then
// leaves that field out of its write.
struct SourceRecord {
  QString label;
  QString avatar;
};

// `text` among the texts of `value`, at any depth (a member's albums are lists in a map).
bool holdsText(const Value& value, const QString& text) {
  if (value.isArray()) {
    const ArrayValue entries = value.toArray();
    return std::any_of(entries.begin(), entries.end(),
                       [&](const Value& entry) { return holdsText(entry, text); });
  }
  if (value.isMap()) {
    // Only the values of a map are searched; its keys do not count as texts.
    for (const auto& entry : value.toMap()) {
      if (holdsText(entry.second, text)) return true;
    }
    return false;
  }
  return value.toString().trimmed() == text;
}

// The member's cover as the sharing app resolved it (its albums decide which photo that is), kept
// only when it is one of the member's own pictures.
QString ownPicture(const MapValue& member, const QString& claimed) {
  // An empty claim has to stop here, because holdsText would find it equal to any blank text in
  // the record.
  if (claimed.isEmpty()) return {};
  // The order of the keys does not matter, as the answer is the claim itself or nothing.
  for (const char* key : {"photos", "photo_schemes", "telegram_photo_url", "photo_url", "photoUrl",
                          "avatar_url", "avatarUrl", "album"}) {
    const Value* value = member.find(QLatin1String(key));
    if (value && holdsText(*value, claimed)) return claimed;
  }
  return {};
}

// The label of a link comes from the record it shares, never from the client; so does the avatar,
// which the client names and the record must hold.
QCoro::Task<SourceRecord> readSource(const CallContext& context, QString type, QString id,
                                     QString avatar) {
  SourceRecord source;
  if (id.isEmpty()) co_return source;
  if (type == QLatin1String("profile")) {
    // A profile link carries the member's public id, not the id of its document, so the member is
    // found by a query. The other types are read directly by document id.
    auto query = context.store.collection(QStringLiteral("users"))
                     .whereEqualTo(QStringLiteral("public_id"), id)
                     .limit(1)
                     .get();
    const auto found = co_await std::move(query);
    if (found.isEmpty()) co_return source;
    const MapValue member = found.docs().first().data();
    source.label = member.value(QStringLiteral("username")).toString().trimmed();
    source.avatar = ownPicture(member, avatar);
  } else if (platform::store::isValidDocumentId(id)) {
    const QString collection = type == QLatin1String("activity")
                                   ? QString::fromLatin1(kActivities)
                                   : QStringLiteral("commercial_presences");
    // An unknown type leaves before any read; otherwise it would be looked up among the venues.
    if (type != QLatin1String("activity") && type != QLatin1String("commercial_presence"))
      co_return source;
    auto read = context.store.collection(collection).doc(id).get();
    const DocumentSnapshot record = co_await std::move(read);
    const MapValue fields = record.data();
    const auto text = [&](const char* key) {
      return fields.value(QString::fromLatin1(key)).toString().trimmed();
    };
    if (type == QLatin1String("activity")) {
      source.label = text("name");
    } else {
      // A venue goes by its legal name, else the name it shows, else its id.
      source.label = text("legal_entity_name");
      if (source.label.isEmpty()) source.label = text("display_name");
      if (source.label.isEmpty()) source.label = id;
    }
  }
  co_return source;
}

// Visitors who are not signed in share too (the bar under a public invitation): their links are
// indexed without a member.
QCoro::Task<QVariant> indexShareLink(CallContext context, QVariant data) {
  const QString url = shareUrlArgument(data);
  QString type = textArgument(data, "source_type");
  if (!kSourceTypes.contains(type)) type = QStringLiteral("unknown");
  const QString sourceId = textArgument(data, "source_id");
  auto read = readSource(context, type, sourceId, textArgument(data, "profile_avatar_url"));
  const SourceRecord source = co_await std::move(read);

  // All three times are the latest generation's.
  MapValue fields{{QStringLiteral("url"), url},
                  {QStringLiteral("source_type"), type},
                  {QStringLiteral("created_at"), FieldValue::serverTimestamp()},
                  {QStringLiteral("updated_at"), FieldValue::serverTimestamp()},
                  {QStringLiteral("last_generated_at"), FieldValue::serverTimestamp()},
                  {QStringLiteral("generated_count"), FieldValue::increment(qint64(1))}};
  // The write below merges, so a field left out keeps its stored value: a link generated again by
  // a visitor still names the last member who generated it.
  if (context.caller.signedIn())
    fields.insert(QStringLiteral("last_generated_by_uid"), context.caller.uid);
  if (!sourceId.isEmpty()) fields.insert(QStringLiteral("source_id"), sourceId);
  if (!source.label.isEmpty()) fields.insert(QStringLiteral("source_label"), source.label);
  if (source.avatar.startsWith(QLatin1String("https://")))
    fields.insert(QStringLiteral("profile_avatar_url"), source.avatar);
  for (const char* key : {"utm_source", "utm_medium", "utm_campaign", "mv_src"}) {
    if (const QString value = textArgument(data, key); !value.isEmpty())
      fields.insert(QString::fromLatin1(key), value);
  }
  QSet<QString> keywords;
  for (const QString& text : {url, type, sourceId, source.label}) addKeywords(keywords, text);
  const QVariantMap params = data.toMap().value(QStringLiteral("params")).toMap();
  // Names and values of the parameters both become keywords, so a link can be found by either.
  for (auto it = params.cbegin(); it != params.cend(); ++it) {
    addKeywords(keywords, it.key());
    addKeywords(keywords, it.value().toString());
  }
  // The uid is lowered like every keyword, so a search for it must lower its text too. An empty
  // uid adds nothing.
  addKeywords(keywords, context.caller.uid);
  // A QSet has no fixed order; sorting makes the same link give the same list each time.
  QStringList sorted = keywords.values();
  std::sort(sorted.begin(), sorted.end());
  fields.insert(QStringLiteral("search_keywords"), Value(sorted));

  const DocumentReference entry = context.store.collection(kShareLinks).doc(linkDocumentId(url));
  // Merging creates the entry the first time and later raises its count, while leaving the click
  // fields that recordShareLinkClick keeps in the same document.
  auto write = entry.set(fields, SetOptions{.merge = true});
  co_await std::move(write);
  co_return QVariant();
}

// Anyone may report a click, so only links already in the index are counted.
QCoro::Task<QVariant> recordShareLinkClick(CallContext context, QVariant data) {
  const QString url = shareUrlArgument(data);
  const DocumentReference entry = context.store.collection(kShareLinks).doc(linkDocumentId(url));
  // The test and the count share one transaction, so a click cannot create an entry. An unknown
  // link is no error: the step answers ok = false and writes nothing.
  auto count = context.store.runTransaction([&](Transaction& tx) -> QCoro::Task<bool> {
    const DocumentSnapshot existing = co_await tx.get(entry);
    if (!existing.exists()) co_return false;
    tx.update(entry, {{QStringLiteral("click_count"), FieldValue::increment(qint64(1))},
                      {QStringLiteral("last_clicked_at"), FieldValue::serverTimestamp()}});
    co_return true;
  });
  const bool counted = co_await std::move(count);
  co_return QVariantMap{{QStringLiteral("ok"), counted}};
}

}  // namespace

// Works by whole code points, each giving its Latin letters and digits, a dash, base 36 digits or
// nothing. "Jazz & 一 Night" first becomes "jazz--feo-night", as the "&" is dropped between two
// spaces, and then "jazz-feo-night". An accented letter such as "é" is dropped, not turned into
// "e".
QString slugifyName(const QString& name) {
  QString out;
  for (const char32_t c : name.trimmed().toUcs4()) {
    const QString lower = QString::fromUcs4(&c, 1).toLower();
    QString ascii;
    for (const QChar ch : lower) {
      if ((ch >= u'a' && ch <= u'z') || (ch >= u'0' && ch <= u'9')) ascii.append(ch);
    }
    if (!ascii.isEmpty()) {
      out += ascii;
    } else if (isSeparator(c)) {
      out += QLatin1Char('-');
    } else if (isCjk(c)) {
      out += QString::number(static_cast<uint>(c), 36);
    }
  }
  static const QRegularExpression dashes(QStringLiteral("-{2,}"));
  // Runs of dashes are merged before the length is cut, so the 48 characters are not spent on
  // dashes that would go anyway.
  out.replace(dashes, QStringLiteral("-"));
  out = trimDashes(out, true);
  // The cut may fall right after a separator, so the end is trimmed once more.
  if (out.size() > kMaxSlugLength) out = trimDashes(out.left(kMaxSlugLength), false);
  return out;
}

void registerShareLinkSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("ensureActivityShareSlug"), ensureActivityShareSlug);
  host.registerStep(QStringLiteral("indexShareLink"), indexShareLink);
  host.registerStep(QStringLiteral("recordShareLinkClickCallable"), recordShareLinkClick);
}

}  // namespace mrv::backend
