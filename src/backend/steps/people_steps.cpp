#include "backend/steps/people_steps.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "backend/access_rules.h"
#include "backend/function_host.h"
#include "backend/steps/step_arguments.h"
#include "backend/stored_documents.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "platform/country_hint.h"
#include "platform/store/document_store.h"

namespace mrv::backend {
namespace {

using platform::store::ArrayValue;
using platform::store::DocumentStore;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

constexpr int kMaxSuggestions = 20;
constexpr int kRecentMembers = 80;
constexpr int kFriendsAsked = 10;
constexpr int kEdgesPerFriend = 40;
constexpr int kFriendsOfFriendsKept = 60;
constexpr qsizetype kInLimit = 30;
constexpr qint64 kOnlineMicros = 120LL * 1000 * 1000;
// How long each read is waited for, and each of the two searches as a whole.
constexpr std::chrono::milliseconds kEdgesLimit{6000};
constexpr std::chrono::milliseconds kRecentLimit{6000};
constexpr std::chrono::milliseconds kFriendReadLimit{4000};
constexpr std::chrono::milliseconds kHidingsLimit{4000};
constexpr std::chrono::milliseconds kSearchLimit{8000};

QString text(const MapValue& data, const char* key) {
  return data.value(QLatin1String(key)).toString();
}

// Micros of a timestamp value; none for anything else.
std::optional<qint64> micros(const Value* value) {
  if (!value || !value->isTimestamp()) return std::nullopt;
  return value->toTimestamp().toMicros();
}

// The first web link in a value, at any depth of its lists and maps; "" when there is none.
QString firstLink(const Value& value) {
  if (value.isString()) {
    const QString t = value.toString().trimmed();
    const QString lower = t.toLower();
    const bool link =
        lower.startsWith(QLatin1String("http://")) || lower.startsWith(QLatin1String("https://"));
    return link ? t : QString();
  }
  if (value.isArray()) {
    for (const Value& inner : value.toArray()) {
      const QString found = firstLink(inner);
      if (!found.isEmpty()) return found;
    }
  }
  if (value.isMap()) {
    for (const auto& entry : value.toMap()) {
      const QString found = firstLink(entry.second);
      if (!found.isEmpty()) return found;
    }
  }
  return {};
}

// The first picture link of a member document, in the order its picture keys are preferred.
QString photoOf(const MapValue& data) {
  for (const char* key : {"photos", "photo_url", "photoUrl", "avatar_url", "avatarUrl", "album",
                          "photo_schemes", "telegram_photo_url"}) {
    const Value* v = data.find(QLatin1String(key));
    const QString found = v ? firstLink(*v) : QString();
    if (!found.isEmpty()) return found;
  }
  return {};
}

// A name, else a link to a picture anywhere in the picture keys.
bool isComplete(const MapValue& data) {
  if (!text(data, "username").trimmed().isEmpty() || !text(data, "nickname").trimmed().isEmpty())
    return true;
  return !photoOf(data).isEmpty();
}

}  // namespace

QSet<QString> normList(const MapValue& data, std::initializer_list<const char*> keys) {
  static const QRegularExpression separators(QStringLiteral("[,、/|]"));
  QSet<QString> out;
  for (const char* key : keys) {
    const Value* v = data.find(QLatin1String(key));
    if (!v) continue;
    const ArrayValue entries = v->isArray() ? v->toArray() : ArrayValue{*v};
    for (const Value& entry : entries) {
      for (const QString& piece : entry.toString().split(separators)) {
        const QString clean = piece.trimmed().toLower();
        if (!clean.isEmpty()) out.insert(clean);
      }
    }
  }
  return out;
}

double jaccard(const QSet<QString>& a, const QSet<QString>& b) {
  if (a.isEmpty() || b.isEmpty()) return 0;
  return double(QSet<QString>(a).intersect(b).size()) / double(QSet<QString>(a).unite(b).size());
}

std::optional<double> ageYears(const MapValue& data, qint64 nowMicros) {
  const auto born = micros(data.find(QStringLiteral("birthday")));
  if (!born) return std::nullopt;
  return double(nowMicros - *born) / (365.25 * 86400.0 * 1e6);
}

double ageProximity(const MapValue& a, const MapValue& b, qint64 now) {
  const auto x = ageYears(a, now), y = ageYears(b, now);
  if (!x || !y) return 0.5;
  const double gap = std::abs(std::floor(*x) - std::floor(*y));
  return gap <= 3 ? 1.0 : gap <= 8 ? 0.5 : gap <= 15 ? 0.2 : 0.0;
}

QString constellationOf(const MapValue& member) {
  const auto born = micros(member.find(QStringLiteral("birthday")));
  if (!born) return {};
  // The first day of each month from which the later sign applies.
  static constexpr int kCutOffs[13] = {0, 22, 20, 21, 21, 22, 23, 23, 23, 23, 23, 22, 22};
  static const char* const kSigns[13] = {"Capricorn", "Aquarius",    "Pisces",   "Aries", "Taurus",
                                         "Gemini",    "Cancer",      "Leo",      "Virgo", "Libra",
                                         "Scorpio",   "Sagittarius", "Capricorn"};
  const QDate date = QDateTime::fromMSecsSinceEpoch(*born / 1000, Qt::UTC).date();
  const int month = date.month();
  return QString::fromLatin1(kSigns[date.day() < kCutOffs[month] ? month - 1 : month]);
}

double similarity(const MapValue& viewer, const MapValue& other, qint64 now) {
  const auto interests = {"tags", "sports", "musics", "movies", "food", "books"};
  double sum = 0.22 * jaccard(normList(viewer, interests), normList(other, interests)) +
               0.18 * jaccard(normList(viewer, {"industry", "occupation"}),
                              normList(other, {"industry", "occupation"})) +
               0.12 * jaccard(normList(viewer, {"languages"}), normList(other, {"languages"}));
  const QString mbti = text(viewer, "mbti").trimmed().toUpper();
  if (!mbti.isEmpty() && mbti == text(other, "mbti").trimmed().toUpper()) sum += 0.08;
  const QString sign = constellationOf(viewer).trimmed();
  if (!sign.isEmpty() && sign == constellationOf(other).trimmed()) sum += 0.10;
  sum += 0.3 * ageProximity(viewer, other, now);
  return std::clamp(sum, 0.0, 1.0);
}

double recency(std::optional<qint64> seen, qint64 now) {
  if (!seen) return 0.35;
  const double hours = double(now - *seen) / 3.6e9;
  return hours <= 1 ? 1.0 : hours <= 24 ? 0.85 : hours <= 72 ? 0.55 : hours <= 168 ? 0.25 : 0.05;
}

namespace {

// A member's home country: the first of its hometown entries that names one (the whole entry,
// else each of its comma-separated parts), else its two-letter country code, else its country.
std::optional<QString> hometownCode(const MapValue& data) {
  const Value* hometown = data.find(QStringLiteral("hometown"));
  const ArrayValue entries = !hometown             ? ArrayValue{}
                             : hometown->isArray() ? hometown->toArray()
                                                   : ArrayValue{*hometown};
  for (const Value& raw : entries) {
    const QString entry = raw.toString().trimmed();
    if (entry.isEmpty()) continue;
    if (auto code = platform::isoFromCountryHint(entry)) return code;
    for (const QString& part : entry.split(QLatin1Char(','))) {
      if (auto code = platform::isoFromCountryHint(part.trimmed())) return code;
    }
  }
  static const QRegularExpression twoLetters(QStringLiteral("^[A-Za-z]{2}$"));
  const QString code = text(data, "country_code").trimmed();
  if (twoLetters.match(code).hasMatch()) return code.toUpper();
  const QString country = text(data, "country").trimmed();
  if (!country.isEmpty()) return platform::isoFromCountryHint(country);
  return std::nullopt;
}

// The viewer's country: its virtual location's, else its country's, else its home country.
std::optional<QString> viewerCountryCode(const MapValue& viewer) {
  const QString virtualCode = text(viewer, "virtual_country_code").trimmed();
  if (virtualCode.size() == 2) return virtualCode.toUpper();
  if (auto code = platform::isoFromCountryHint(virtualCode)) return code;
  const QString country = text(viewer, "country").trimmed();
  if (!country.isEmpty()) {
    if (auto code = platform::isoFromCountryHint(country)) return code;
  }
  return hometownCode(viewer);
}

}  // namespace

bool sameCountryOrHometown(const MapValue& viewer, const MapValue& candidate) {
  QSet<QString> theirs;
  if (auto code = hometownCode(candidate)) theirs.insert(*code);
  if (auto code = platform::isoFromCountryHint(text(candidate, "country").trimmed()))
    theirs.insert(*code);
  const QString virtualCode = text(candidate, "virtual_country_code").trimmed();
  if (virtualCode.size() == 2) theirs.insert(virtualCode.toUpper());
  theirs.remove(QString());
  if (theirs.isEmpty()) return false;
  const auto mine = viewerCountryCode(viewer);
  const auto home = hometownCode(viewer);
  return (mine && theirs.contains(*mine)) || (home && theirs.contains(*home));
}

double score(const MapValue& viewer, const MapValue& candidate, int mutual, qint64 nowMicros) {
  double sum = 50 + 8000 * similarity(viewer, candidate, nowMicros) +
               4000 * recency(micros(candidate.find(QStringLiteral("onlined_at"))), nowMicros);
  if (sameCountryOrHometown(viewer, candidate)) sum += 2400;
  if (!photoOf(candidate).isEmpty()) sum += 500;
  if (candidate.value(QStringLiteral("is_verified")).toBool()) sum += 600;
  if (mutual >= 1) sum += 10000 + 76 * std::min(mutual - 1, 10);
  return sum;
}

namespace {

struct Candidate {
  QString uid;
  MapValue data;
  int mutual = 0;
  bool followsYou = false;
  double score = 0;
  std::optional<qint64> seen;
};

QVariantList variants(const QStringList& texts) {
  QVariantList out;
  for (const QString& t : texts) out.append(t);
  return out;
}

// What the two searches have taken: they feed it as their reads answer, and may go on after the
// step stopped waiting for them (what comes later counts for nothing).
struct Intake {
  QList<platform::store::DocumentSnapshot> docs;
  QHash<QString, int> mutual;
};

// Members by their last presence, else any members when that order cannot be had.
QCoro::Task<> recentMembers(DocumentStore store, std::shared_ptr<Intake> intake) {
  const auto users = store.collection(QStringLiteral("users"));
  try {
    auto reading = withTimeout(
        users.orderBy(FieldPath(QStringLiteral("onlined_at")), true).limit(kRecentMembers).get(),
        kRecentLimit);
    intake->docs.append((co_await std::move(reading)).docs());
    co_return;
  } catch (const std::exception& error) {
    qWarning().noquote() << "user recommend onlined_at query: " << error.what();
  }
  try {
    auto reading = withTimeout(users.limit(kRecentMembers).get(), kRecentLimit);
    intake->docs.append((co_await std::move(reading)).docs());
  } catch (const std::exception& error) {
    qWarning().noquote() << "user recommend users fallback: " << error.what();
  }
}

// The friends of the first friends, counted by how many of those friends each is a friend of; the
// most shared are read.
QCoro::Task<> friendsOfFriends(DocumentStore store, QStringList friends, QSet<QString> excluded,
                               std::shared_ptr<Intake> intake) {
  const auto edges = store.collection(QStringLiteral("friends"));
  friends = friends.mid(0, kFriendsAsked);
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> reads;  // all asked at once
  for (const QString& friendUid : friends) {
    reads.push_back(
        withTimeout(edges.whereArrayContains(FieldPath(QStringLiteral("users")), friendUid)
                        .limit(kEdgesPerFriend)
                        .get(),
                    kFriendReadLimit));
  }
  for (qsizetype i = 0; i < friends.size(); ++i) {
    platform::store::QuerySnapshot theirs;
    try {
      theirs = co_await std::move(reads[i]);
    } catch (const std::exception& error) {
      qWarning().noquote() << "user recommend fof " + friends[i] + ": " << error.what();
    }
    for (const auto& edge : theirs.docs()) {
      if (text(edge.data(), "friendship_kind") == QLatin1String("follow")) continue;
      for (const Value& m : edge.data().value(QStringLiteral("users")).toArray()) {
        const QString uid = m.toString();
        if (uid.isEmpty() || uid == friends[i] || excluded.contains(uid)) continue;
        ++intake->mutual[uid];
      }
    }
  }
  QStringList fof = intake->mutual.keys();
  std::sort(fof.begin(), fof.end(), [&](const QString& a, const QString& b) {
    const int ma = intake->mutual.value(a), mb = intake->mutual.value(b);
    return ma != mb ? ma > mb : a < b;
  });
  fof = fof.mid(0, kFriendsOfFriendsKept);
  const auto users = store.collection(QStringLiteral("users"));
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> chunks;
  for (qsizetype at = 0; at < fof.size(); at += kInLimit) {
    chunks.push_back(
        withTimeout(users.whereDocumentIdIn(fof.mid(at, kInLimit)).get(), kFriendReadLimit));
  }
  for (auto& chunk : chunks) {
    try {
      intake->docs.append((co_await std::move(chunk)).docs());
    } catch (const std::exception& error) {
      qWarning().noquote() << "user recommend whereIn: " << error.what();
    }
  }
}

// Waits for a search at most its limit; what it took by then counts.
QCoro::Task<> waitForSearch(QCoro::Task<> search) {
  try {
    auto waiting = withTimeout(std::move(search), kSearchLimit);
    co_await std::move(waiting);
  } catch (const std::exception& error) {
    qWarning().noquote() << "user recommend search: " << error.what();
  }
}

// The members among `uids` who hide their last-online time now. Each member's hidings are read
// at once beside the others', each at most its limit; one that fails or is late keeps the time
// hidden.
QCoro::Task<QSet<QString>> hidingOnlineTime(DocumentStore store, QStringList uids, qint64 now) {
  std::vector<QCoro::Task<platform::store::QuerySnapshot>> reads;
  for (const QString& uid : uids) {
    reads.push_back(withTimeout(store.collection(QStringLiteral("users/%1/store_list").arg(uid))
                                    .whereEqualTo(FieldPath(QStringLiteral("type")),
                                                  Value(QStringLiteral("hideOnlineTime")))
                                    .get(),
                                kHidingsLimit));
  }
  QSet<QString> hiding;
  for (qsizetype i = 0; i < uids.size(); ++i) {
    QList<MapValue> hidings;
    try {
      const auto found = co_await std::move(reads[i]);
      for (const auto& entry : found.docs()) hidings.append(entry.data());
    } catch (const std::exception& error) {
      qWarning().noquote() << "user recommend hidings " + uids[i] + ": " << error.what();
      hidings.append(MapValue());  // unknown: kept hidden
    }
    if (hidesOnlineTime(hidings, now)) hiding.insert(uids[i]);
  }
  co_return hiding;
}

QCoro::Task<QVariant> suggestPeople(CallContext context, QVariant) {
  const QString caller = callerOf(context, QStringLiteral("sign in to see suggested people"));
  const DocumentStore& store = context.store;
  const auto friendsCollection = store.collection(QStringLiteral("friends"));
  const auto users = store.collection(QStringLiteral("users"));
  auto intake = std::make_shared<Intake>();
  // The recent members are asked at once; the viewer's document beside the edges.
  auto recent = recentMembers(store, intake);
  auto readingViewer = withTimeout(users.doc(caller).get(), kEdgesLimit);

  QStringList friends, following;
  QSet<QString> followers;
  // Each read that fails or is late is logged and adds nothing: suggestions are made from what
  // could be read. Held here: a range over the awaited snapshot's list would outlive the snapshot.
  platform::store::QuerySnapshot edges;
  try {
    auto reading = withTimeout(
        friendsCollection.whereArrayContains(FieldPath(QStringLiteral("users")), caller).get(),
        kEdgesLimit);
    edges = co_await std::move(reading);
  } catch (const std::exception& error) {
    qWarning().noquote() << "user recommend edges: " << error.what();
  }
  for (const auto& edge : edges.docs()) {
    const ArrayValue members = edge.data().value(QStringLiteral("users")).toArray();
    QString other;
    for (const Value& m : members) {
      if (m.toString() != caller && !m.toString().isEmpty()) {
        other = m.toString();
        break;
      }
    }
    if (other.isEmpty()) continue;
    const bool follow = text(edge.data(), "friendship_kind") == QLatin1String("follow") ||
                        edge.id().startsWith(QLatin1String("follow_"));
    if (!follow) {
      if (!friends.contains(other)) friends.append(other);
    } else if (members.size() >= 2 && members.first().toString() == caller) {
      if (!following.contains(other)) following.append(other);
    } else {
      followers.insert(other);
    }
  }
  QSet<QString> excluded(friends.begin(), friends.end());
  excluded.unite(QSet<QString>(following.begin(), following.end()));
  excluded.insert(caller);

  // Both searches are waited for side by side, each at most its limit.
  auto waitingRecent = waitForSearch(std::move(recent));
  auto waitingFof = waitForSearch(friendsOfFriends(store, friends, excluded, intake));
  co_await std::move(waitingRecent);
  co_await std::move(waitingFof);
  MapValue viewer;
  try {
    viewer = (co_await std::move(readingViewer)).data();
  } catch (const std::exception& error) {
    qWarning().noquote() << "user recommend viewer: " << error.what();
  }
  const QList<platform::store::DocumentSnapshot> docs = intake->docs;
  const QHash<QString, int> mutual = intake->mutual;
  const qint64 now = clock().nowMicros();
  QHash<QString, Candidate> taken;
  QStringList seenOnes;  // in intake order: the candidates whose last-online time may be hidden
  for (const auto& doc : docs) {
    const MapValue& data = doc.data();
    if (excluded.contains(doc.id()) || taken.contains(doc.id()) || !isComplete(data)) continue;
    const Value* deleted = data.find(QStringLiteral("deleted_at"));
    if (deleted && !deleted->isNull()) continue;
    // Members who block each other see nothing of each other, as the access rules have it.
    if (blocks(data, caller) || blocks(viewer, doc.id())) continue;
    Candidate c{.uid = doc.id(), .data = data, .mutual = mutual.value(doc.id())};
    c.followsYou = followers.contains(doc.id());
    c.seen = micros(data.find(QStringLiteral("onlined_at")));
    if (c.seen) seenOnes.append(c.uid);
    taken.insert(doc.id(), c);
  }
  // A hidden last-online time neither goes back nor orders the suggestions. The hidings of all
  // candidates are asked at once, so that they cost one read's time limit, not one per candidate.
  const QSet<QString> hiding = co_await hidingOnlineTime(store, seenOnes, now);
  for (Candidate& c : taken) {
    if (hiding.contains(c.uid)) c.seen.reset();
    if (!c.seen && c.data.contains(QStringLiteral("onlined_at"))) {
      MapValue scored = c.data;
      scored.remove(QStringLiteral("onlined_at"));
      c.score = score(viewer, scored, c.mutual, now);
    } else {
      c.score = score(viewer, c.data, c.mutual, now);
    }
    if (c.followsYou) c.score += 1500;
  }

  QList<Candidate> hits = taken.values();
  const auto online = [now](const Candidate& c) {
    return c.seen && now - *c.seen <= kOnlineMicros;
  };
  std::sort(hits.begin(), hits.end(), [&](const Candidate& a, const Candidate& b) {
    if (online(a) != online(b)) return online(a);
    if (online(a)) {
      const qint64 fa = a.data.value(QStringLiteral("profile_stat_friends")).toInt();
      const qint64 fb = b.data.value(QStringLiteral("profile_stat_friends")).toInt();
      if (fa != fb) return fa > fb;
    }
    if (a.seen != b.seen) return a.seen.has_value() && (!b.seen || *a.seen > *b.seen);
    if (a.score != b.score) return a.score > b.score;
    return a.uid < b.uid;
  });
  QVariantList people;
  for (const Candidate& c : hits.mid(0, kMaxSuggestions)) {
    QString name = text(c.data, "username").trimmed();
    if (name.isEmpty()) name = text(c.data, "nickname").trimmed();
    people.append(QVariantMap{
        {QStringLiteral("uid"), c.uid},
        {QStringLiteral("username"), name},
        {QStringLiteral("photo_url"), photoOf(c.data)},
        {QStringLiteral("is_verified"), c.data.value(QStringLiteral("is_verified")).toBool()},
        {QStringLiteral("onlined_at_ms"), c.seen ? QVariant(*c.seen / 1000) : QVariant()},
        {QStringLiteral("mutual_count"), c.mutual},
        {QStringLiteral("follows_you"), c.followsYou},
        {QStringLiteral("score"), c.score}});
  }
  co_return QVariantMap{{QStringLiteral("people"), people},
                        {QStringLiteral("friend_uids"), variants(friends)},
                        {QStringLiteral("following_uids"), variants(following)}};
}

}  // namespace

void registerPeopleSteps(FunctionHost& host) {
  host.registerStep(QStringLiteral("suggestPeople"), &suggestPeople);
}

}  // namespace mrv::backend
