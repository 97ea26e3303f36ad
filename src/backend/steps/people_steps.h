#pragma once

#include <QSet>
#include <QString>
#include <initializer_list>
#include <optional>

#include "platform/store/value.h"

namespace mrv::backend {

class FunctionHost;

// The server-side step of suggested people. A member may read only its own friend edges, so the
// friends of its friends and how many friends it shares with each are worked out here; what goes
// back is the public face of each suggestion, never an edge or a whole member document.
//
//   suggestPeople {}
//       -> {people: [{uid, username, photo_url, is_verified, onlined_at_ms, mutual_count,
//                     follows_you, score}], friend_uids, following_uids}:
//          at most 20 members, not the caller, its friends nor those it follows; members online
//          in the last two minutes first (more friends first among them), then by last presence,
//          then by score. Each read is waited for 6 s (the member's edges, the recent members)
//          or 4 s (a friend's edges, the candidates' documents), each of the two searches at most
//          8 s; a read that fails or is late adds nothing, and the rest is answered
void registerPeopleSteps(FunctionHost& host);

// The parts of a suggestion's score, on member documents.
// The keys' entries split at "," "、" "/" "|", trimmed, lower case, no blanks.
QSet<QString> normList(const platform::store::MapValue& member,
                       std::initializer_list<const char*> keys);
// 0 when either set is empty, else |a ∩ b| / |a ∪ b|.
double jaccard(const QSet<QString>& a, const QSet<QString>& b);
// By the gap of the two ages in whole years: 1 up to 3, 0.5 up to 8, 0.2 up to 15, else 0; 0.5
// without both birthdays.
double ageProximity(const platform::store::MapValue& a, const platform::store::MapValue& b,
                    qint64 nowMicros);
// The English zodiac sign of the birthday, "" without one.
QString constellationOf(const platform::store::MapValue& member);
// Interests, work, languages, MBTI, zodiac sign and age, weighted and clamped to 0..1.
double similarity(const platform::store::MapValue& viewer, const platform::store::MapValue& other,
                  qint64 nowMicros);
// By the hours since the last presence: 1 up to 1, 0.85 up to 24, 0.55 up to 72, 0.25 up to 168,
// else 0.05; 0.35 for a member never seen.
double recency(std::optional<qint64> seenMicros, qint64 nowMicros);
// Whether the candidate's home country, country or virtual location is the viewer's country (its
// virtual location's, else its country's, else its home's) or the viewer's home country; countries
// are read from codes and from names ("Estonia", "Tallinn, Estonia").
bool sameCountryOrHometown(const platform::store::MapValue& viewer,
                           const platform::store::MapValue& candidate);
// The candidate's score: similarity and recency, then 2400 for the same country, 500 for a
// photo, 600 for a verified member, and 10000 + 76 for each shared friend past the first (at most
// ten) when they share one.
double score(const platform::store::MapValue& viewer, const platform::store::MapValue& candidate,
             int mutual, qint64 nowMicros);

}  // namespace mrv::backend
