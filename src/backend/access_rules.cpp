#include "backend/access_rules.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>

#include "backend/stored_documents.h"
#include "engine/error.h"
#include "platform/store/date_time.h"
#include "platform/store/field_path.h"
#include "platform/store/query_shape.h"

// The condition language. A condition is one text or a list of texts, of which one must hold; a
// text joins atoms with "&&" and "||" ("&&" binds tighter); "!" negates an atom.
//
// Atoms:
//   true  false  signedIn
//   A == B   A != B   A in B        (B a list: holds A; B a map: has the key A)
//   A startsWith B                  both texts
//   exists(PATH)                    a document exists (as before the commit)
//   unchanged(F, ...)               update: each field is what it was (always true otherwise)
//   onlyChanged(F, ...)             update: every difference lies at or under one of the fields
//   check(NAME)                     one of the checks written in code below
// Operands:
//   caller                          the caller's uid, null when signed out
//   {name}                          a variable of the rule's path pattern
//   doc.F                           the document as read or deleted, or as the write leaves it
//   old.F                           the document before the write
//   get(PATH).F                     another document's field (null when missing)
//   [A, ...]  'text'  123  null  true  false
// PATH is segments joined by "/": a name, or {operand}; F is names joined by ".", where a name
// may be {operand} too (reactions.{caller}).

namespace mrv::backend {

using platform::store::ArrayValue;
using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

namespace {

constexpr int kPublishedActivityLimit = 10;

Error badRules(const QString& message) {
  return Error(errc::kInvalidArgument, QStringLiteral("access rules: ") + message);
}

struct Operand;

// A segment of a document path or field path: a name, or an operand's text.
struct Segment {
  QString name;
  std::shared_ptr<Operand> operand;
};
using Template = std::vector<Segment>;

struct Operand {
  enum class Kind { Caller, Variable, Doc, Old, Get, Literal, List };
  Kind kind = Kind::Literal;
  QString variable;
  Template path;                        // Get
  Template field;                       // Doc, Old, Get
  std::optional<FieldPath> fixedField;  // `field` when it names no operand
  Value literal;
  std::vector<Operand> items;  // List
};

struct Context;
using Check = bool (*)(const Context&);

// A check written in code, and whether it may judge a query: it reads the document's fields only
// to let more through (a flag that is set, a group among its groups), so the fields a query's
// filters fix stand for every document the query could return.
struct CheckFunction {
  Check function = nullptr;
  bool judgesQueries = false;
};

struct Atom {
  enum class Kind { Constant, SignedIn, Compare, Exists, Unchanged, OnlyChanged, Check };
  Kind kind = Kind::Constant;
  bool negated = false;
  bool constant = true;
  QString op;
  Operand left;
  Operand right;
  Template path;
  std::vector<Template> fields;
  QString check;
  CheckFunction checkFunction;  // found when the rules are read
};

struct Condition {
  QString text;
  std::vector<std::vector<Atom>> anyOf;  // of each, every atom must hold
};

// ---- parsing ----

class Parser {
 public:
  explicit Parser(const QString& text) : m_text(text) { tokenize(); }

  Condition parse() {
    Condition condition;
    condition.text = m_text;
    do {
      std::vector<Atom> all;
      do {
        all.push_back(atom());
      } while (accept(QStringLiteral("&&")));
      condition.anyOf.push_back(std::move(all));
    } while (accept(QStringLiteral("||")));
    if (m_at != m_tokens.size()) fail(QStringLiteral("unexpected \"%1\"").arg(m_tokens[m_at]));
    return condition;
  }

  // A field path on its own (the field lists of a rule).
  Template fieldOnly() {
    Template field = fieldPath();
    if (m_at != m_tokens.size()) fail(QStringLiteral("unexpected \"%1\"").arg(m_tokens[m_at]));
    return field;
  }

 private:
  void tokenize() {
    int i = 0;
    while (i < m_text.size()) {
      const QChar c = m_text[i];
      if (c.isSpace()) {
        ++i;
      } else if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-')) {
        int end = i;
        while (end < m_text.size() &&
               (m_text[end].isLetterOrNumber() || m_text[end] == QLatin1Char('_') ||
                m_text[end] == QLatin1Char('-'))) {
          ++end;
        }
        m_tokens.append(m_text.mid(i, end - i));
        i = end;
      } else if (c == QLatin1Char('\'')) {
        const int end = m_text.indexOf(QLatin1Char('\''), i + 1);
        if (end < 0) fail(QStringLiteral("unterminated text"));
        m_tokens.append(m_text.mid(i, end - i + 1));
        i = end + 1;
      } else {
        const QString two = m_text.mid(i, 2);
        if (two == QLatin1String("==") || two == QLatin1String("!=") ||
            two == QLatin1String("&&") || two == QLatin1String("||")) {
          m_tokens.append(two);
          i += 2;
        } else {
          m_tokens.append(QString(c));
          ++i;
        }
      }
    }
  }

  [[noreturn]] void fail(const QString& why) const {
    throw badRules(QStringLiteral("%1 in \"%2\"").arg(why, m_text));
  }
  QString peek(qsizetype ahead = 0) const {
    return m_at + ahead < m_tokens.size() ? m_tokens[m_at + ahead] : QString();
  }
  bool accept(const QString& token) {
    if (peek() != token) return false;
    ++m_at;
    return true;
  }
  void expect(const QString& token) {
    if (!accept(token)) fail(QStringLiteral("expected \"%1\"").arg(token));
  }
  QString name() {
    const QString token = peek();
    if (token.isEmpty() || !(token[0].isLetter() || token[0] == QLatin1Char('_'))) {
      fail(QStringLiteral("expected a name"));
    }
    ++m_at;
    return token;
  }

  Atom atom() {
    Atom a;
    a.negated = accept(QStringLiteral("!"));
    const QString head = peek();
    if ((head == QLatin1String("true") || head == QLatin1String("false")) &&
        peek(1) != QLatin1String("==") && peek(1) != QLatin1String("!=")) {
      ++m_at;
      a.constant = head == QLatin1String("true");
      return a;
    }
    if (head == QLatin1String("signedIn")) {
      ++m_at;
      a.kind = Atom::Kind::SignedIn;
      return a;
    }
    if (peek(1) == QLatin1String("(")) {
      if (head == QLatin1String("exists")) {
        m_at += 2;
        a.kind = Atom::Kind::Exists;
        a.path = documentPath();
        expect(QStringLiteral(")"));
        return a;
      }
      if (head == QLatin1String("unchanged") || head == QLatin1String("onlyChanged")) {
        m_at += 2;
        a.kind =
            head == QLatin1String("unchanged") ? Atom::Kind::Unchanged : Atom::Kind::OnlyChanged;
        do {
          a.fields.push_back(fieldPath());
        } while (accept(QStringLiteral(",")));
        expect(QStringLiteral(")"));
        return a;
      }
      if (head == QLatin1String("check")) {
        m_at += 2;
        a.kind = Atom::Kind::Check;
        a.check = name();
        expect(QStringLiteral(")"));
        return a;
      }
    }
    a.kind = Atom::Kind::Compare;
    a.left = operand();
    a.op = peek();
    if (a.op != QLatin1String("==") && a.op != QLatin1String("!=") && a.op != QLatin1String("in") &&
        a.op != QLatin1String("startsWith")) {
      fail(QStringLiteral("expected a comparison"));
    }
    ++m_at;
    a.right = operand();
    return a;
  }

  Operand operand() {
    Operand o;
    const QString head = peek();
    if (head.isEmpty()) fail(QStringLiteral("expected a value"));
    if (accept(QStringLiteral("{"))) {
      o.kind = Operand::Kind::Variable;
      o.variable = name();
      expect(QStringLiteral("}"));
      return o;
    }
    if (accept(QStringLiteral("["))) {
      o.kind = Operand::Kind::List;
      if (!accept(QStringLiteral("]"))) {
        do {
          o.items.push_back(operand());
        } while (accept(QStringLiteral(",")));
        expect(QStringLiteral("]"));
      }
      return o;
    }
    if (head.startsWith(QLatin1Char('\''))) {
      ++m_at;
      o.literal = Value(head.mid(1, head.size() - 2));
      return o;
    }
    if (head[0].isDigit() || head[0] == QLatin1Char('-')) {
      ++m_at;
      bool ok = false;
      const qint64 number = head.toLongLong(&ok);
      if (!ok) fail(QStringLiteral("bad number \"%1\"").arg(head));
      o.literal = Value(number);
      return o;
    }
    ++m_at;
    if (head == QLatin1String("caller")) {
      o.kind = Operand::Kind::Caller;
    } else if (head == QLatin1String("null")) {
      o.literal = Value();
    } else if (head == QLatin1String("true") || head == QLatin1String("false")) {
      o.literal = Value(head == QLatin1String("true"));
    } else if (head == QLatin1String("doc") || head == QLatin1String("old")) {
      o.kind = head == QLatin1String("doc") ? Operand::Kind::Doc : Operand::Kind::Old;
      expect(QStringLiteral("."));
      o.field = fieldPath();
      o.fixedField = fixedPath(o.field);
    } else if (head == QLatin1String("get")) {
      o.kind = Operand::Kind::Get;
      expect(QStringLiteral("("));
      o.path = documentPath();
      expect(QStringLiteral(")"));
      expect(QStringLiteral("."));
      o.field = fieldPath();
      o.fixedField = fixedPath(o.field);
    } else {
      fail(QStringLiteral("unknown value \"%1\"").arg(head));
    }
    return o;
  }

  Segment segment() {
    Segment s;
    if (accept(QStringLiteral("{"))) {
      // Inside braces a bare name is a variable, anything else an operand.
      if (peek(1) == QLatin1String("}") && peek() != QLatin1String("caller")) {
        s.operand = std::make_shared<Operand>();
        s.operand->kind = Operand::Kind::Variable;
        s.operand->variable = name();
      } else {
        s.operand = std::make_shared<Operand>(operand());
      }
      expect(QStringLiteral("}"));
    } else {
      s.name = name();
    }
    return s;
  }
  Template documentPath() {
    Template path{segment()};
    while (accept(QStringLiteral("/"))) path.push_back(segment());
    return path;
  }
  Template fieldPath() {
    Template field{segment()};
    while (accept(QStringLiteral("."))) field.push_back(segment());
    return field;
  }
  static std::optional<FieldPath> fixedPath(const Template& field) {
    QStringList names;
    for (const Segment& s : field) {
      if (s.operand) return std::nullopt;
      names.append(s.name);
    }
    return FieldPath(names);
  }

  QString m_text;
  QStringList m_tokens;
  qsizetype m_at = 0;
};

// ---- evaluating ----

// A path as a rule matched it: the rule's variables are views of its segments.
struct Matched {
  const AccessRules::Rule* rule = nullptr;
  QList<QStringView> segments;
};

Value variableOf(const Matched& matched, const QString& name);

// What a query's filters say of every document it could return: the fields an equality fixes,
// the elements an array-contains names, and the id when a filter names it. One of these per
// alternative of its `in` and `array-contains-any` filters.
struct Known {
  QList<QPair<FieldPath, Value>> fixed;
  QList<QPair<FieldPath, Value>> contained;
  std::optional<QString> id;
  MapValue document;  // all of it as one document, for the checks that judge queries
};

// A query's rule reads what its filters do not fix: the rule does not hold for every document.
struct NotKnown {};

struct Context {
  const AccessRequest& request;
  const Matched& matched;
  RuleLookup& lookup;
  const MapValue* doc;           // incoming for create and update, else stored
  const Known* known = nullptr;  // judging a query: what its filters fix
};

// Whether a variable of the matched pattern stands for (part of) the document's id.
bool namesId(const Matched& matched, const QString& name);
const QStringList& ruleSegments(const AccessRules::Rule& rule);

// A field of every document a query could return, as its filters fix it.
Value knownField(const Known& known, const FieldPath& field) {
  for (const auto& [at, value] : known.fixed) {
    if (at == field) return value;
    if (!at.isPrefixOf(field)) continue;
    if (!value.isMap()) return {};
    const FieldPath rest(field.segments().mid(at.segments().size()));
    const Value* found = rest.lookup(value.toMap());
    return found ? *found : Value();
  }
  throw NotKnown{};
}

Value evaluate(const Operand& o, const Context& c);

// Nothing when a segment's operand has no text (a rule then does not match).
std::optional<QStringList> resolve(const Template& t, const Context& c) {
  QStringList segments;
  segments.reserve(static_cast<qsizetype>(t.size()));
  for (const Segment& s : t) {
    if (!s.operand) {
      segments.append(s.name);
      continue;
    }
    const Value v = evaluate(*s.operand, c);
    if (!v.isString() || v.toString().isEmpty() || v.toString().contains(QLatin1Char('/'))) {
      return std::nullopt;
    }
    segments.append(v.toString());
  }
  return segments;
}

Value fieldOf(const MapValue* data, const Operand& o, const Context& c) {
  if (c.known && data == c.doc) {
    if (o.fixedField) return knownField(*c.known, *o.fixedField);
    const auto segments = resolve(o.field, c);
    if (!segments) return {};
    return knownField(*c.known, FieldPath(*segments));
  }
  if (!data) return {};
  if (o.fixedField) {
    const Value* found = o.fixedField->lookup(*data);
    return found ? *found : Value();
  }
  const auto segments = resolve(o.field, c);
  if (!segments) return {};
  const Value* found = FieldPath(*segments).lookup(*data);
  return found ? *found : Value();
}

// Whether `path` names the request's own document, segment by segment (`!exists(...)` of the
// document read is asked of every result of a query).
bool namesRequestPath(const Template& path, const Context& c) {
  const QList<QStringView>& own = c.matched.segments;
  if (static_cast<qsizetype>(path.size()) != own.size()) return false;
  for (qsizetype i = 0; i < own.size(); ++i) {
    const Segment& s = path[static_cast<std::size_t>(i)];
    if (!s.operand) {
      if (s.name != own[i]) return false;
      continue;
    }
    const Value v = evaluate(*s.operand, c);
    if (!v.isString() || v.toString() != own[i]) return false;
  }
  return true;
}

std::optional<MapValue> other(const Template& path, const Context& c) {
  // A read's own document is at hand, as it stands (a query's is not).
  if (c.request.access == Access::Read && namesRequestPath(path, c)) {
    if (c.known) throw NotKnown{};
    return c.request.stored ? std::optional(*c.request.stored) : std::nullopt;
  }
  const auto segments = resolve(path, c);
  if (!segments || segments->size() % 2 != 0) return std::nullopt;
  return c.lookup.document(segments->join(QLatin1Char('/')));
}

Value evaluate(const Operand& o, const Context& c) {
  switch (o.kind) {
    case Operand::Kind::Caller:
      return c.request.callerUid.isEmpty() ? Value() : Value(c.request.callerUid);
    case Operand::Kind::Variable:
      if (c.known && !c.known->id && namesId(c.matched, o.variable)) throw NotKnown{};
      return variableOf(c.matched, o.variable);
    case Operand::Kind::Doc:
      return fieldOf(c.doc, o, c);
    case Operand::Kind::Old:
      if (c.known) throw NotKnown{};
      return fieldOf(c.request.stored, o, c);
    case Operand::Kind::Get: {
      const auto document = other(o.path, c);
      return document ? fieldOf(&*document, o, c) : Value();
    }
    case Operand::Kind::Literal:
      return o.literal;
    case Operand::Kind::List: {
      ArrayValue items;
      for (const Operand& item : o.items) items.append(evaluate(item, c));
      return Value(std::move(items));
    }
  }
  return {};
}

bool contains(const Value& container, const Value& item) {
  if (container.isArray()) return container.toArray().contains(item);
  if (container.isMap() && item.isString()) return container.toMap().find(item.toString());
  return false;
}

const Value* lookupIn(const MapValue* data, const FieldPath& field) {
  return data ? field.lookup(*data) : nullptr;
}

bool sameAt(const MapValue* a, const MapValue* b, const FieldPath& field) {
  const Value* x = lookupIn(a, field);
  const Value* y = lookupIn(b, field);
  if (!x || !y) return !x && !y;
  return *x == *y;
}

// Whether every difference between `a` and `b` under `at` lies at or under one of `allowed`.
bool differencesWithin(const Value* a, const Value* b, const FieldPath& at,
                       const QList<FieldPath>& allowed) {
  for (const FieldPath& f : allowed) {
    if (f.isPrefixOf(at)) return true;
  }
  if (a && b && *a == *b) return true;
  if (!a && !b) return true;
  // Only maps are looked into: some allowed field may lie deeper.
  const bool deeper = std::any_of(allowed.begin(), allowed.end(),
                                  [&](const FieldPath& f) { return at.isPrefixOf(f); });
  const bool aMap = !a || a->isMap();
  const bool bMap = !b || b->isMap();
  if (!deeper || !aMap || !bMap || (!a && !b)) return false;
  static const MapValue kEmpty;
  const MapValue& left = a ? a->toMap() : kEmpty;
  const MapValue& right = b ? b->toMap() : kEmpty;
  QSet<QString> keys;
  for (const QString& k : left.keys()) keys.insert(k);
  for (const QString& k : right.keys()) keys.insert(k);
  for (const QString& k : std::as_const(keys)) {
    if (!differencesWithin(left.find(k), right.find(k), at.child(k), allowed)) return false;
  }
  return true;
}

bool isUpdate(const Context& c) {
  return c.request.access == Access::Update && c.request.stored && c.request.incoming;
}

// ---- the checks written in code ----

QString text(const MapValue* data, const char* key) {
  if (!data) return {};
  const Value* v = data->find(QLatin1String(key));
  return v && v->isString() ? v->toString() : QString();
}

ArrayValue array(const MapValue* data, const char* key) {
  if (!data) return {};
  const Value* v = data->find(QLatin1String(key));
  return v && v->isArray() ? v->toArray() : ArrayValue();
}

// An activity's participants change only through the participation steps; its host may only
// reset them to the host alone (cancelling, republishing).
bool hostOnlyParticipants(const Context& c) {
  const Value host(text(c.request.incoming, "uid"));
  const ArrayValue after = array(c.request.incoming, "participants");
  const bool hostAlone = after.isEmpty() || (after.size() == 1 && after.first() == host);
  if (c.request.access == Access::Create) return hostAlone;
  if (!isUpdate(c)) return true;
  return sameAt(c.request.stored, c.request.incoming, FieldPath(QStringLiteral("participants"))) ||
         hostAlone;
}

// The extra open invitations that the caller's unexpired purchases give (its "store_list" entries
// of type "invitation"); the app computes its create limit the same way. An entry counts
// `invitation_count` (1 when missing) while its `end_at` lies ahead; one without an end counts
// nothing.
qint64 boughtInvitationSlots(const Context& c) {
  platform::store::QueryShape purchases;
  purchases.collectionPath = QStringLiteral("users/%1/store_list").arg(c.request.callerUid);
  purchases.filters = {{FieldPath(QStringLiteral("type")), platform::store::FilterOp::Equal,
                        Value(QStringLiteral("invitation"))}};
  qint64 extra = 0;
  for (const MapValue& entry : c.lookup.documents(purchases)) {
    const Value* end = entry.find(QStringLiteral("end_at"));
    if (!end || !end->isString()) continue;
    const auto endAt = platform::store::DateTime::parseIso(end->toString());
    if (!endAt.isValid() || endAt.microsSinceEpoch() <= c.request.nowMicros) continue;
    const Value* count = entry.find(QStringLiteral("invitation_count"));
    extra += count && count->isNumber() ? static_cast<qint64>(count->toDouble()) : 1;
  }
  return extra;
}

// Publishing again checks what the app checks: the limit of published activities and the fields
// a published invitation needs.
bool activityPublishable(const Context& c) {
  const MapValue* after = c.request.incoming;
  if (!after || text(after, "state") != QLatin1String("scheduled")) return true;
  if (text(c.request.stored, "state") == QLatin1String("scheduled")) return true;
  const Value* start = after->find(QStringLiteral("started_at"));
  const Value* duration = after->find(QStringLiteral("duration"));
  const Value* address = after->find(QStringLiteral("address"));
  const Value* weekly = after->find(QStringLiteral("weekly_repeat"));
  const bool repeats = weekly && weekly->toBool() && !array(after, "repeat_on_weekdays").isEmpty();
  if (!start || !start->isTimestamp()) return false;
  if (!repeats && start->toTimestamp().toMicros() <= c.request.nowMicros) return false;
  if (!duration || !duration->isNumber() || duration->toDouble() < 1) return false;
  if (!address || address->isNull()) return false;
  if (array(after, "groups").isEmpty()) return false;
  platform::store::QueryShape published;
  published.collectionPath = QStringLiteral("activities");
  published.filters = {{FieldPath(QStringLiteral("uid")), platform::store::FilterOp::Equal,
                        Value(c.request.callerUid)},
                       {FieldPath(QStringLiteral("state")), platform::store::FilterOp::Equal,
                        Value(QStringLiteral("scheduled"))}};
  return c.lookup.count(published) < kPublishedActivityLimit + boughtInvitationSlots(c);
}

// The states that follow an activity's clock are the backend's to write.
bool clientStates(const Context& c) {
  const QString after = text(c.request.incoming, "state");
  if (after != QLatin1String("ongoing") && after != QLatin1String("finished") &&
      after != QLatin1String("rescheduled")) {
    return true;
  }
  return isUpdate(c) && text(c.request.stored, "state") == after;
}

// The room of a room's document or of one of its sub-collections' documents is a venue's chat: its
// `presence_id` is not blank, or its id is "pr_" and the venue's id.
bool venueRoom(const Context& c) {
  const QStringList segments = c.request.path.split(QLatin1Char('/'));
  if (segments.size() < 2 || segments[0] != QLatin1String("rooms")) return false;
  std::optional<MapValue> looked;
  const MapValue* room = c.request.stored;
  if (segments.size() > 2 && !segments[1].startsWith(QLatin1String("pr_"))) {
    looked = c.lookup.document(segments.mid(0, 2).join(QLatin1Char('/')));
    room = looked ? &*looked : nullptr;
  }
  return isVenueRoom(segments[1], room);
}

// A room's members change only through the participation steps, except that a member joins or
// leaves a venue's chat by itself.
bool selfOnlyParticipants(const Context& c) {
  if (!isUpdate(c)) return true;
  const FieldPath participants(QStringLiteral("participants"));
  if (sameAt(c.request.stored, c.request.incoming, participants)) return true;
  if (!venueRoom(c)) return false;
  QSet<QString> a;
  QSet<QString> b;
  for (const Value& v : array(c.request.stored, "participants")) a.insert(v.toString());
  for (const Value& v : array(c.request.incoming, "participants")) b.insert(v.toString());
  const QSet<QString> changed = (a - b) + (b - a);
  return changed == QSet<QString>{c.request.callerUid};
}

// A member follows another by itself, in the one form the graph keeps: the follow edge under its
// derived id, from the caller. Never towards a member who hides from the caller (a removed
// follower stays removed), nor towards a friend. Friendships are made by the steps only.
bool followByCaller(const Context& c) {
  const MapValue* edge = c.request.incoming;
  if (!edge || text(edge, "friendship_kind") != QLatin1String("follow")) return false;
  const ArrayValue users = array(edge, "users");
  const QString& caller = c.request.callerUid;
  if (users.size() != 2 || users.first() != Value(caller) || !users.last().isString()) return false;
  const QString followee = users.last().toString();
  if (followee.isEmpty() || followee == caller) return false;
  if (c.request.path.section(QLatin1Char('/'), -1) != followDocId(caller, followee)) return false;
  const auto target = c.lookup.document(QStringLiteral("users/") + followee);
  if (target && array(&*target, "hidden_from_search_uids").contains(Value(caller))) return false;
  const auto friendship =
      c.lookup.document(QStringLiteral("friends/") + friendshipDocId(caller, followee));
  return !friendship || text(&*friendship, "friendship_kind") == QLatin1String("follow");
}

// The verified mark stands for the cover photo being one of the member's face-verified images,
// which only the backend records: a write that sets the mark or changes the photos may leave it
// on only when that holds. Turning it off is always allowed.
bool verificationFollowsPhotos(const Context& c) {
  const MapValue* after = c.request.incoming;
  if (!after) return true;
  const bool create = c.request.access == Access::Create || !c.request.stored;
  const FieldPath photos(QStringLiteral("photos"));
  const FieldPath verified(QStringLiteral("is_verified"));
  if (!create && sameAt(c.request.stored, after, photos) &&
      sameAt(c.request.stored, after, verified)) {
    return true;
  }
  const Value* mark = lookupIn(after, verified);
  if (!mark || !mark->toBool()) return true;
  const ArrayValue album = array(after, "photos");
  return !album.isEmpty() && array(after, "verified_images").contains(album.first());
}

bool flag(const MapValue* data, const char* key) {
  if (!data) return false;
  const Value* v = data->find(QLatin1String(key));
  return v && v->isBool() && v->toBool();
}

// The members befriended with `uid`: the list the social steps keep, or, for a member stored
// before they kept one, its edges (follow edges are no friendship).
QStringList friendListOf(const Context& c, const QString& uid) {
  QStringList out;
  if (const auto list = c.lookup.document(friendListPath(uid))) {
    for (const Value& member : array(&*list, "uids")) out.append(member.toString());
    return out;
  }
  platform::store::QueryShape edges;
  edges.collectionPath = QStringLiteral("friends");
  edges.filters = {
      {FieldPath(QStringLiteral("users")), platform::store::FilterOp::ArrayContains, Value(uid)}};
  for (const MapValue& edge : c.lookup.documents(edges)) {
    const QString other = friendIn(edge, uid);
    if (!other.isEmpty()) out.append(other);
  }
  return out;
}

// The same as a set, made once per request: a query's documents are checked against it one by
// one.
QSet<QString> friendsOf(const Context& c, const QString& uid) {
  auto& known = c.lookup.friendsOfMembers();
  if (const auto found = known.constFind(uid); found != known.cend()) return *found;
  const QStringList list = friendListOf(c, uid);
  return known.insert(uid, QSet<QString>(list.cbegin(), list.cend())).value();
}

// Whether one of the activity's groups holds one of the members.
bool aGroupHolds(const Context& c, const ArrayValue& groups, const QSet<QString>& members) {
  for (const Value& group : groups) {
    if (!group.isString() || group.toString().isEmpty() || group.toString().contains('/')) {
      continue;
    }
    const auto found = c.lookup.document(QStringLiteral("groups/") + group.toString());
    if (!found) continue;
    for (const Value& member : array(&*found, "users")) {
      if (members.contains(member.toString())) return true;
    }
  }
  return false;
}

// Who reads an activity besides its host and participants: the host's friends, when it names
// "all" or a group that holds them; strangers, when the host let them and is verified; friends of
// the host's friends, when the host let them and it names "all" or a group that holds one of the
// caller's friends. Asked in the order that reads least: the caller's friends are at hand for the
// whole query, a host's member document is one read per host, and a host's friends may be a
// query of its edges.
bool activityAudience(const Context& c) {
  const MapValue* activity = c.request.stored;
  const QString& caller = c.request.callerUid;
  const QString host = text(activity, "uid");
  if (caller.isEmpty() || host.isEmpty()) return false;
  const ArrayValue groups = array(activity, "groups");
  const bool everyFriend = groups.contains(Value(QStringLiteral("all")));
  const QSet<QString> callerFriends = friendsOf(c, caller);
  const bool friends = callerFriends.contains(host);
  if (friends && (everyFriend || aGroupHolds(c, groups, {caller}))) return true;
  if (flag(activity, "allow_strangers_to_see")) {
    const auto member = c.lookup.document(QStringLiteral("users/") + host);
    if (member && flag(&*member, "is_verified")) return true;
  }
  if (friends || !flag(activity, "allow_groups_friend_to_see")) return false;
  // A host's invitations come together in a query: whether it shares a friend with the caller is
  // found once.
  auto& shares = c.lookup.sharesFriendWithCaller();
  auto known = shares.constFind(host);
  if (known == shares.cend()) {
    const QStringList hostFriends = friendListOf(c, host);
    known = shares.insert(
        host, std::any_of(hostFriends.cbegin(), hostFriends.cend(),
                          [&](const QString& uid) { return callerFriends.contains(uid); }));
  }
  if (!*known) return false;
  return everyFriend || aGroupHolds(c, groups, callerFriends);
}

// A venue's chat (its messages, and the web guests waiting to join it) is for the room's members
// and the venue's owner only. The path is a room's message, or a guest join naming its venue.
bool venueChatReader(const Context& c) {
  const QString& caller = c.request.callerUid;
  if (caller.isEmpty()) return false;
  const QStringList segments = c.request.path.split(QLatin1Char('/'));
  QString roomId;
  QString venueId;
  if (segments.size() > 2 && segments[0] == QLatin1String("rooms")) {
    roomId = segments[1];
  } else {
    venueId = text(c.request.stored, "presence_id").trimmed();
    if (venueId.isEmpty()) return false;
    roomId = QStringLiteral("pr_") + venueId;
  }
  const auto room = c.lookup.document(QStringLiteral("rooms/") + roomId);
  if (room && array(&*room, "participants").contains(Value(caller))) return true;
  if (venueId.isEmpty()) {
    venueId = text(room ? &*room : nullptr, "presence_id").trimmed();
    if (venueId.isEmpty() && roomId.startsWith(QLatin1String("pr_"))) venueId = roomId.mid(3);
  }
  if (venueId.isEmpty()) return false;
  const auto venue = c.lookup.document(QStringLiteral("commercial_presences/") + venueId);
  return venue && text(&*venue, "created_by_uid") == caller;
}

// Whether a friendship's or a follow edge's id names the caller: a member looks for its own edges
// only, so an edge that is missing tells nothing of two others.
bool idNamesCaller(const Context& c) {
  const QString& caller = c.request.callerUid;
  const QString id = c.request.path.section(QLatin1Char('/'), -1);
  if (caller.isEmpty() || id.isEmpty()) return false;
  return id.startsWith(caller + QLatin1Char('-')) || id.endsWith(QLatin1Char('-') + caller) ||
         id.startsWith(QStringLiteral("follow_%1_").arg(caller)) ||
         (id.startsWith(QLatin1String("follow_")) && id.endsWith(QLatin1Char('_') + caller));
}

const QHash<QString, CheckFunction>& checks() {
  static const QHash<QString, CheckFunction> table = {
      {QStringLiteral("hostOnlyParticipants"), {&hostOnlyParticipants}},
      {QStringLiteral("activityPublishable"), {&activityPublishable}},
      {QStringLiteral("clientStates"), {&clientStates}},
      {QStringLiteral("selfOnlyParticipants"), {&selfOnlyParticipants}},
      {QStringLiteral("venueRoom"), {&venueRoom, true}},
      {QStringLiteral("followByCaller"), {&followByCaller}},
      {QStringLiteral("verificationFollowsPhotos"), {&verificationFollowsPhotos}},
      {QStringLiteral("activityAudience"), {&activityAudience, true}},
      {QStringLiteral("venueChatReader"), {&venueChatReader, true}},
      {QStringLiteral("idNamesCaller"), {&idNamesCaller, true}},
  };
  return table;
}

// Whether an atom holds; judging a query, whether it holds for every document the query could
// return (`Unknown` when its filters do not tell).
enum class Truth { No, Yes, Unknown };

// Whether `path` is the pattern's own document, written with the pattern's own variables.
bool namesOwnDocument(const Template& path, const Context& c) {
  if (!c.matched.rule) return false;
  const QStringList& own = ruleSegments(*c.matched.rule);
  if (static_cast<qsizetype>(path.size()) != own.size()) return false;
  for (qsizetype i = 0; i < own.size(); ++i) {
    const Segment& s = path[static_cast<std::size_t>(i)];
    if (!own[i].startsWith(QLatin1Char('{'))) {
      if (s.operand || s.name != own[i]) return false;
    } else if (!s.operand || s.operand->kind != Operand::Kind::Variable ||
               QStringLiteral("{%1}").arg(s.operand->variable) != own[i]) {
      return false;
    }
  }
  return true;
}

bool holdsAtom(const Atom& a, const Context& c) {
  bool result = false;
  switch (a.kind) {
    case Atom::Kind::Constant:
      result = a.constant;
      break;
    case Atom::Kind::SignedIn:
      result = !c.request.callerUid.isEmpty();
      break;
    case Atom::Kind::Compare: {
      const Value left = evaluate(a.left, c);
      if (a.op == QLatin1String("in")) {
        try {
          result = contains(evaluate(a.right, c), left);
        } catch (const NotKnown&) {
          // A query's array-contains filter names an element of every document's array.
          if (!c.known || a.right.kind != Operand::Kind::Doc || !a.right.fixedField) throw;
          const FieldPath& field = *a.right.fixedField;
          result = std::any_of(
              c.known->contained.cbegin(), c.known->contained.cend(),
              [&](const auto& fact) { return fact.first == field && fact.second == left; });
          if (!result) throw;
        }
        break;
      }
      const Value right = evaluate(a.right, c);
      if (a.op == QLatin1String("startsWith")) {
        result =
            left.isString() && right.isString() && left.toString().startsWith(right.toString());
      } else {
        result = (left == right) == (a.op == QLatin1String("=="));
      }
      break;
    }
    case Atom::Kind::Exists:
      // Whatever a query returns exists.
      result = c.known && namesOwnDocument(a.path, c) ? true : other(a.path, c).has_value();
      break;
    case Atom::Kind::Unchanged:
      result = true;
      if (isUpdate(c)) {
        for (const Template& t : a.fields) {
          const auto segments = resolve(t, c);
          if (!segments || !sameAt(c.request.stored, c.request.incoming, FieldPath(*segments))) {
            result = false;
          }
        }
      }
      break;
    case Atom::Kind::OnlyChanged: {
      result = true;
      if (isUpdate(c)) {
        QList<FieldPath> allowed;
        for (const Template& t : a.fields) {
          if (const auto segments = resolve(t, c)) allowed.append(FieldPath(*segments));
        }
        const Value before(*c.request.stored);
        const Value after(*c.request.incoming);
        result = differencesWithin(&before, &after, FieldPath(), allowed);
      }
      break;
    }
    case Atom::Kind::Check:
      if (c.known && !a.checkFunction.judgesQueries) throw NotKnown{};
      result = a.checkFunction.function(c);
      break;
  }
  return result;
}

Truth holds(const Atom& a, const Context& c) {
  try {
    return holdsAtom(a, c) != a.negated ? Truth::Yes : Truth::No;
  } catch (const NotKnown&) {
    return Truth::Unknown;
  }
}

// Only what holds for sure lets a request through.
bool holds(const Condition& condition, const Context& c) {
  return std::any_of(condition.anyOf.begin(), condition.anyOf.end(), [&](const auto& all) {
    return std::all_of(all.begin(), all.end(),
                       [&](const Atom& a) { return holds(a, c) == Truth::Yes; });
  });
}

// Whether a value holds a number: an equality filter matches 1 and 1.0 alike, which the rules'
// comparisons tell apart, so such a filter fixes nothing for them.
bool holdsNumber(const Value& v) {
  if (v.isNumber()) return true;
  if (v.isArray()) {
    const ArrayValue& items = v.toArray();
    return std::any_of(items.begin(), items.end(), holdsNumber);
  }
  if (v.isMap()) {
    const MapValue& map = v.toMap();
    return std::any_of(map.begin(), map.end(), [](const auto& e) { return holdsNumber(e.second); });
  }
  return false;
}

// What a query's filters fix, one alternative per combination of its `in` and
// `array-contains-any` values. Inequalities only narrow a result further: a rule is never judged
// by them, so no range of values tells apart what a member may not read.
std::vector<Known> knownOf(const platform::store::QueryShape& query) {
  using platform::store::FilterOp;
  std::vector<Known> alternatives(1);
  for (const platform::store::Filter& f : query.filters) {
    QList<Value> values;
    bool contained = false;
    switch (f.op) {
      case FilterOp::Equal:
        values = {f.value};
        break;
      case FilterOp::In:
        values = f.value.toArray();
        break;
      case FilterOp::ArrayContains:
        values = {f.value};
        contained = true;
        break;
      case FilterOp::ArrayContainsAny:
        values = f.value.toArray();
        contained = true;
        break;
      default:
        continue;
    }
    const bool id = f.field.isDocumentId();
    if (values.isEmpty() || (contained && id) ||
        std::any_of(values.cbegin(), values.cend(),
                    [&](const Value& v) { return id ? !v.isString() : holdsNumber(v); })) {
      continue;
    }
    std::vector<Known> next;
    next.reserve(alternatives.size() * static_cast<std::size_t>(values.size()));
    for (const Known& known : alternatives) {
      for (const Value& v : std::as_const(values)) {
        Known one = known;
        if (id) {
          one.id = v.toString();
        } else if (contained) {
          one.contained.append({f.field, v});
        } else {
          one.fixed.prepend({f.field, v});  // the last filter on a field is the one looked at
        }
        next.push_back(std::move(one));
      }
    }
    alternatives = std::move(next);
  }
  for (Known& known : alternatives) {
    for (const auto& [field, value] : std::as_const(known.contained)) {
      if (const Value* found = field.lookup(known.document); found && found->isArray()) {
        ArrayValue grown = found->toArray();
        grown.append(value);
        field.setIn(known.document, Value(std::move(grown)));
        continue;
      }
      field.setIn(known.document, Value::array({value}));
    }
    for (auto it = known.fixed.crbegin(); it != known.fixed.crend(); ++it) {
      it->first.setIn(known.document, it->second);
    }
  }
  return alternatives;
}

}  // namespace

// ---- the rules ----

struct AccessRules::Rule {
  QString pattern;
  QStringList segments;         // a name, "{var}", or "{var=**}" (the rest, one or more segments)
  std::vector<Condition> read;  // of each, one must hold; none: refused
  std::vector<Condition> create;
  std::vector<Condition> update;
  std::vector<Condition> remove;
  QList<QPair<FieldPath, std::optional<Value>>> serverOwned;  // nothing: absent or null
  QList<QPair<FieldPath, std::optional<Value>>> createdWith;
  QList<FieldPath> callerFields;
  QList<FieldPath> immutable;
  std::optional<QSet<QString>> onlyFields;  // the top-level keys a written document may hold
  QString callerStamp;                      // the top-level key the backend sets to the writer

  QStringList variables;  // per segment: the name of its variable, or empty
  qsizetype restAt = -1;  // the segment "{var=**}" that takes the rest of a path

  void setPattern(const QString& text) {
    pattern = text;
    segments = text.split(QLatin1Char('/'));
    for (qsizetype i = 0; i < segments.size(); ++i) {
      const QString& s = segments[i];
      if (restAt < 0 && s.endsWith(QLatin1String("=**}"))) {
        restAt = i;
        variables.append(s.mid(1, s.size() - 5));
      } else {
        variables.append(s.startsWith(QLatin1Char('{')) ? s.mid(1, s.size() - 2) : QString());
      }
    }
  }

  bool matches(const QList<QStringView>& path) const {
    for (qsizetype i = 0; i < segments.size(); ++i) {
      if (i >= path.size()) return false;
      if (i == restAt) return true;
      if (variables[i].isEmpty() && segments[i] != path[i]) return false;
    }
    return segments.size() == path.size();
  }

  // A variable's text in a path it matches; null when it has none of that name.
  Value variable(const QString& name, const QList<QStringView>& path) const {
    const qsizetype i = variables.indexOf(name);
    if (name.isEmpty() || i < 0) return {};
    if (i != restAt) return Value(path[i].toString());
    const QStringView& last = path.last();
    return Value(QStringView(path[i].data(), last.data() + last.size()).toString());
  }
};

namespace {

Value variableOf(const Matched& matched, const QString& name) {
  return matched.rule ? matched.rule->variable(name, matched.segments) : Value();
}

bool namesId(const Matched& matched, const QString& name) {
  if (!matched.rule) return false;
  const qsizetype i = matched.rule->variables.indexOf(name);
  return i >= 0 && (i == matched.rule->restAt || i == matched.segments.size() - 1);
}

const QStringList& ruleSegments(const AccessRules::Rule& rule) {
  return rule.segments;
}

std::vector<Condition> conditions(const QJsonValue& json) {
  std::vector<Condition> result;
  if (json.isUndefined()) return result;
  const QJsonArray list = json.isArray() ? json.toArray() : QJsonArray{json};
  for (const QJsonValue& item : list) {
    if (!item.isString()) throw badRules(QStringLiteral("a condition must be a text"));
    result.push_back(Parser(item.toString()).parse());
  }
  return result;
}

QList<FieldPath> fieldList(const QJsonValue& json) {
  QList<FieldPath> fields;
  for (const QJsonValue& item : json.toArray()) {
    const FieldPath field = FieldPath::fromDotted(item.toString());
    if (!field.isValid()) throw badRules(QStringLiteral("bad field \"%1\"").arg(item.toString()));
    fields.append(field);
  }
  return fields;
}

// The values a rules file names: texts, whole numbers, flags and (empty) lists.
Value valueFromJson(const QJsonValue& json) {
  if (json.isBool()) return Value(json.toBool());
  if (json.isString()) return Value(json.toString());
  if (json.isDouble()) return Value(static_cast<qint64>(json.toDouble()));
  if (json.isArray()) {
    ArrayValue items;
    for (const QJsonValue& item : json.toArray()) items.append(valueFromJson(item));
    return Value(std::move(items));
  }
  return {};
}

const char* accessName(Access access) {
  switch (access) {
    case Access::Read:
      return "read";
    case Access::Create:
      return "create";
    case Access::Update:
      return "update";
    case Access::Delete:
      return "delete";
  }
  return "";
}

}  // namespace

AccessRules::AccessRules(const QByteArray& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json, &error);
  if (!document.isObject()) throw badRules(error.errorString());
  for (const QJsonValue& item : document.object().value(QStringLiteral("rules")).toArray()) {
    const QJsonObject o = item.toObject();
    auto rule = std::make_unique<Rule>();
    rule->setPattern(o.value(QStringLiteral("match")).toString());
    if (rule->pattern.isEmpty()) throw badRules(QStringLiteral("a rule without \"match\""));
    try {
      rule->read = conditions(o.value(QStringLiteral("read")));
      const QJsonValue write = o.value(QStringLiteral("write"));
      for (auto [key, target] :
           {std::pair{"create", &rule->create}, std::pair{"update", &rule->update},
            std::pair{"delete", &rule->remove}}) {
        const QJsonValue own = o.value(QLatin1String(key));
        *target = conditions(own.isUndefined() ? write : own);
      }
      for (auto [key, target] : {std::pair{"serverOwned", &rule->serverOwned},
                                 std::pair{"createdWith", &rule->createdWith}}) {
        const QJsonObject fields = o.value(QLatin1String(key)).toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
          std::optional<Value> allowed;
          if (!it.value().isNull()) allowed = valueFromJson(it.value());
          target->append({FieldPath::fromDotted(it.key()), allowed});
        }
      }
      rule->callerFields = fieldList(o.value(QStringLiteral("callerFields")));
      rule->immutable = fieldList(o.value(QStringLiteral("immutable")));
      rule->callerStamp = o.value(QStringLiteral("callerStamp")).toString();
      if (o.contains(QStringLiteral("onlyFields"))) {
        QSet<QString> keys;
        for (const QJsonValue& key : o.value(QStringLiteral("onlyFields")).toArray())
          keys.insert(key.toString());
        rule->onlyFields = keys;
      }
    } catch (const Error& e) {
      throw badRules(QStringLiteral("rule \"%1\": %2").arg(rule->pattern, e.message()));
    }
    for (const auto& list : {&rule->read, &rule->create, &rule->update, &rule->remove}) {
      for (Condition& condition : *list) {
        for (auto& all : condition.anyOf) {
          for (Atom& a : all) {
            if (a.kind != Atom::Kind::Check) continue;
            a.checkFunction = checks().value(a.check);
            if (!a.checkFunction.function) {
              throw badRules(
                  QStringLiteral("rule \"%1\": no check named \"%2\"").arg(rule->pattern, a.check));
            }
          }
        }
      }
    }
    m_rules.push_back(std::move(rule));
  }
}

AccessRules::~AccessRules() = default;

std::shared_ptr<const AccessRules> AccessRules::builtIn() {
  static const std::shared_ptr<const AccessRules> rules = [] {
    QFile file(QStringLiteral(":/backend/access_rules.json"));
    if (!file.open(QIODevice::ReadOnly))
      throw badRules(QStringLiteral("the rules file is missing"));
    return std::make_shared<const AccessRules>(file.readAll());
  }();
  return rules;
}

const AccessRules::Rule* AccessRules::ruleFor(const QList<QStringView>& segments) const {
  for (const auto& rule : m_rules) {
    if (rule->matches(segments)) return rule.get();
  }
  return nullptr;
}

QString AccessRules::refusal(const AccessRequest& request, RuleLookup& lookup) const {
  const QLatin1String what(accessName(request.access));
  // Views of the path: matching and the rule's variables copy none of its segments.
  Matched matched{nullptr, QStringView(request.path).split(QLatin1Char('/'))};
  const Rule* rule = matched.rule = ruleFor(matched.segments);
  if (!rule) {
    return QStringLiteral("Missing or insufficient permissions: no rule lets clients %1 %2")
        .arg(what, request.path);
  }
  const auto refuse = [&](const QString& why) {
    return QStringLiteral(
               "Missing or insufficient permissions: %1 of %2 refused by rule \"%3\": %4")
        .arg(what, request.path, rule->pattern, why);
  };
  const bool writes = request.access == Access::Create || request.access == Access::Update;
  const Context context{request, matched, lookup, writes ? request.incoming : request.stored};
  const std::vector<Condition>* list = &rule->read;
  if (request.access == Access::Create) list = &rule->create;
  if (request.access == Access::Update) list = &rule->update;
  if (request.access == Access::Delete) list = &rule->remove;
  const bool allowed = std::any_of(list->begin(), list->end(),
                                   [&](const Condition& c) { return holds(c, context); });
  if (!allowed) {
    QStringList texts;
    for (const Condition& c : *list) texts.append(c.text);
    return refuse(texts.isEmpty() ? QStringLiteral("clients may not %1 it").arg(what)
                                  : QStringLiteral("none of [%1] holds").arg(texts.join(" | ")));
  }
  if (!writes) return {};

  const bool update = request.access == Access::Update && request.stored;
  // A new document, or a field it never had: absent, or the one value a client may give.
  const auto startsAllowed = [&](const FieldPath& field, const std::optional<Value>& allowed) {
    const Value* after = lookupIn(request.incoming, field);
    return !after || (allowed ? *after == *allowed : after->isNull());
  };
  for (const auto& [field, allowedValue] : rule->serverOwned) {
    const bool ok = update && lookupIn(request.stored, field)
                        ? sameAt(request.stored, request.incoming, field)
                        : startsAllowed(field, allowedValue);
    if (!ok) return refuse(QStringLiteral("%1 is kept by the backend").arg(field.toString()));
  }
  if (!update) {
    for (const auto& [field, allowedValue] : rule->createdWith) {
      if (!startsAllowed(field, allowedValue)) {
        return refuse(QStringLiteral("%1 cannot be given when created").arg(field.toString()));
      }
    }
  }
  const Value caller = request.callerUid.isEmpty() ? Value() : Value(request.callerUid);
  for (const FieldPath& field : rule->callerFields) {
    const Value* after = lookupIn(request.incoming, field);
    const bool ok = update ? sameAt(request.stored, request.incoming, field)
                           : (!after || after->isNull() || *after == caller);
    if (!ok) return refuse(QStringLiteral("%1 must name the caller").arg(field.toString()));
  }
  if (rule->onlyFields && request.incoming) {
    for (const auto& [key, value] : *request.incoming) {
      if (!rule->onlyFields->contains(key))
        return refuse(QStringLiteral("%1 is not among its fields").arg(key));
    }
  }
  if (update) {
    for (const FieldPath& field : rule->immutable) {
      if (!sameAt(request.stored, request.incoming, field)) {
        return refuse(QStringLiteral("%1 cannot be changed").arg(field.toString()));
      }
    }
  }
  return {};
}

QString AccessRules::queryRefusal(const platform::store::QueryShape& query,
                                  const QString& callerUid, qint64 nowMicros,
                                  RuleLookup& lookup) const {
  const auto refuse = [&](const QString& why) {
    return QStringLiteral("Missing or insufficient permissions: a query of %1 %2")
        .arg(query.collectionPath, why);
  };
  for (const Known& known : knownOf(query)) {
    // The documents of the collection, with the id the filters name or one no document has.
    const QString path = query.collectionPath + QLatin1Char('/') + known.id.value_or(QString());
    Matched matched{nullptr, QStringView(path).split(QLatin1Char('/'))};
    const Rule* rule = matched.rule = ruleFor(matched.segments);
    if (!rule || rule->read.empty())
      return refuse(QStringLiteral("is refused: clients may not read it"));
    AccessRequest request;
    request.path = path;
    request.callerUid = callerUid;
    request.stored = &known.document;
    request.nowMicros = nowMicros;
    const Context context{request, matched, lookup, &known.document, &known};
    if (std::none_of(rule->read.begin(), rule->read.end(),
                     [&](const Condition& c) { return holds(c, context); })) {
      QStringList texts;
      for (const Condition& c : rule->read) texts.append(c.text);
      return refuse(QStringLiteral("is refused by rule \"%1\": its filters do not make sure of "
                                   "one of [%2]")
                        .arg(rule->pattern, texts.join(QStringLiteral(" | "))));
    }
  }
  return {};
}

QString AccessRules::callerStamp(const QString& documentPath) const {
  const Rule* rule = ruleFor(QStringView(documentPath).split(QLatin1Char('/')));
  return rule ? rule->callerStamp : QString();
}

}  // namespace mrv::backend
