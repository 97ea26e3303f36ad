/*
 * Decides from a JSON rule list whether a client may read, write or query documents, and what a
 * reader gets to see. Loading parses the conditions and binds named checks; later the first rule
 * whose pattern matches a path judges it. refusal() evaluates one request, then the field rules of
 * a write. queryRefusal() has no documents, so it runs the same evaluators over what the filters
 * fix; whatever they leave open travels as NotKnown or Unknown and grants nothing. An empty text
 * means no refusal. shapeRead() withholds a document or removes its masked fields.
 */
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

#include "backend/access_rules_language.h"

namespace mrv::backend {

using namespace rule_language;
using platform::store::ArrayValue;

namespace {

// ---- evaluating ----

Value variableOf(const Matched& matched, const QString& name);
// Whether a variable of the matched pattern stands for (part of) the document's id.
bool namesId(const Matched& matched, const QString& name);
const QStringList& ruleSegments(const AccessRules::Rule& rule);

// Whether the filters fix `field` (or a map holding it) for every document a query could return.
bool fixes(const Known& known, const FieldPath& field) {
  return std::any_of(known.fixed.cbegin(), known.fixed.cend(),
                     [&](const auto& fact) { return fact.first.isPrefixOf(field); });
}

// A field of every document a query could return, as its filters fix it.
Value knownField(const Known& known, const FieldPath& field) {
  // The first fact that covers the field decides. A filter that fixes `a` to {b: "x"} answers
  // `a.b` with "x" and `a.c` with an empty Value, because equality fixes the whole map. Without a
  // covering fact the field may differ between results, hence the throw, which holds() turns into
  // Unknown.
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
    // An empty text or one with a slash would alter the path instead of filling one segment: `x/y`
    // in the place of a user's id would name something below the user. The whole template then
    // resolves to nothing.
    if (!v.isString() || v.toString().isEmpty() || v.toString().contains(QLatin1Char('/'))) {
      return std::nullopt;
    }
    segments.append(v.toString());
  }
  return segments;
}

Value fieldOf(const MapValue* data, const Operand& o, const Context& c) {
  // The pointer comparison singles out the queried document, whose fields are known only through
  // the filters. A document fetched for a Get operand has another address and is looked up in its
  // real data below, even while a query is judged.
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
  // Paths alternate collection and document names, so a document has an even number of segments:
  // `users/a` has two, while `users/a/posts` has three and names a collection, which yields
  // nothing without a lookup.
  if (!segments || segments->size() % 2 != 0) return std::nullopt;
  return c.lookup.document(segments->join(QLatin1Char('/')));
}

Value evaluate(const Operand& o, const Context& c) {
  switch (o.kind) {
    case Operand::Kind::Caller:
      return c.request.callerUid.isEmpty() ? Value() : Value(c.request.callerUid);
    case Operand::Kind::Variable:
      // Without an id filter the judged path ends in an empty segment. A variable that takes in
      // that segment has no value to give, while variables of earlier segments come from the
      // collection's path and are known.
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
  // For a map the question is whether it has the text as a key; its values are not searched.
  // Containers of other types hold nothing.
  if (container.isMap() && item.isString()) return container.toMap().find(item.toString());
  return false;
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
  // A missing side counts as an empty map, so a map that appears or vanishes is judged key by key.
  // With `stats.likes` allowed, adding stats {likes} passes, because the recursion reaches the
  // allowed path; adding {likes, views} fails at `stats.views`, where the sides differ and no
  // allowed field lies deeper.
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

// Whether an atom holds; judging a query, whether it holds for every document the query could
// return (`Unknown` when its filters do not tell).
enum class Truth { No, Yes, Unknown };

// Whether `path` is the pattern's own document, written with the pattern's own variables.
bool namesOwnDocument(const Template& path, const Context& c) {
  if (!c.matched.rule) return false;
  // Compares how the path is written, not what it evaluates to, because a query's id may be
  // unknown. For the pattern `posts/{id}` the path must be the plain name `posts` and then the
  // variable `id`; another operand that would give the same text does not match.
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

// Nothing when a query's filters do not tell (as the NotKnown its evaluation may throw).
std::optional<bool> holdsAtom(const Atom& a, const Context& c) {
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
        // A query's array-contains filter names an element of every document's array whose
        // other elements its filters do not fix. Judged here, not through the NotKnown that
        // evaluating the array throws: a query has an alternative per `in` value, and a throw for
        // each cost more than the rest of its check.
        if (c.known && a.right.kind == Operand::Kind::Doc && a.right.fixedField &&
            !fixes(*c.known, *a.right.fixedField)) {
          // With array-contains "a" as the sole filter on the field, "a" in it is true of every
          // result. "b" in it gives nothing rather than false, since some results may hold "b" too
          // and a negated atom would pass on a guess.
          const FieldPath& field = *a.right.fixedField;
          if (std::none_of(
                  c.known->contained.cbegin(), c.known->contained.cend(),
                  [&](const auto& fact) { return fact.first == field && fact.second == left; }))
            return std::nullopt;
          result = true;
          break;
        }
        result = contains(evaluate(a.right, c), left);
        break;
      }
      const Value right = evaluate(a.right, c);
      if (a.op == QLatin1String("startsWith")) {
        result =
            left.isString() && right.isString() && left.toString().startsWith(right.toString());
      } else {
        // One expression serves both operators: an operator other than `==` acts as `!=` here.
        // Equal sides with `!=` give true == false, so the atom fails.
        result = (left == right) == (a.op == QLatin1String("=="));
      }
      break;
    }
    case Atom::Kind::Exists:
      // Whatever a query returns exists.
      result = c.known && namesOwnDocument(a.path, c) ? true : other(a.path, c).has_value();
      break;
    case Atom::Kind::Unchanged:
      // Holds as it stands for whatever is not an update, since there are no two versions to
      // compare. In an update, a field name that cannot be resolved counts as changed.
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
          // A name that does not resolve adds nothing to the allowed fields, so a change there
          // still fails the atom.
          if (const auto segments = resolve(t, c)) allowed.append(FieldPath(*segments));
        }
        const Value before(*c.request.stored);
        const Value after(*c.request.incoming);
        result = differencesWithin(&before, &after, FieldPath(), allowed);
      }
      break;
    }
    case Atom::Kind::Check:
      // A check reads the context by itself, so for a query it runs only if it is marked as able
      // to judge one; otherwise the answer stays open.
      if (c.known && !a.checkFunction.judgesQueries) throw NotKnown{};
      result = a.checkFunction.function(c);
      break;
  }
  return result;
}

Truth holds(const Atom& a, const Context& c) {
  try {
    const std::optional<bool> result = holdsAtom(a, c);
    if (!result) return Truth::Unknown;
    // Negation is applied to a definite answer alone. Unknown stays Unknown under `negated`, so a
    // fact the filters leave open does not become a Yes by being negated; the exception path below
    // ends the same way.
    return *result != a.negated ? Truth::Yes : Truth::No;
  } catch (const NotKnown&) {
    return Truth::Unknown;
  }
}

// Only what holds for sure lets a request through.
bool holds(const Condition& condition, const Context& c) {
  // A condition is an "or" of "and" lists: one inner list whose atoms are all Yes is enough. With
  // lists [A, B] and [C], an Unknown A does not matter when C is Yes. A condition without lists
  // does not hold.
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
  // Starts with one alternative without facts, so a query with no usable filter is still judged
  // once. Each usable filter multiplies the alternatives by its values: `role` in two texts and
  // `team` in three give 1 × 2 × 3 = 6, each with its own pair of facts.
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
    // A skipped filter leaves its field open. An empty list has to be skipped, because multiplying
    // by zero values would leave no alternative and queryRefusal() would have nothing to judge. A
    // document id is usable only as text.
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
    // Facts were prepended, so the backward walk writes the oldest first and the last filter on a
    // field wins, as it does in knownField(). Running after the loop above, an equality also
    // replaces a list gathered there.
    for (auto it = known.fixed.crbegin(); it != known.fixed.crend(); ++it) {
      it->first.setIn(known.document, it->second);
    }
  }
  return alternatives;
}

}  // namespace

namespace rule_language {

const Value* lookupIn(const MapValue* data, const FieldPath& field) {
  return data ? field.lookup(*data) : nullptr;
}

bool sameAt(const MapValue* a, const MapValue* b, const FieldPath& field) {
  const Value* x = lookupIn(a, field);
  const Value* y = lookupIn(b, field);
  // Absent on both sides counts as the same. A field present on one side differs, even when its
  // value there is null.
  if (!x || !y) return !x && !y;
  return *x == *y;
}

bool isUpdate(const Context& c) {
  // Both pointers are required, so code behind this test may dereference them, as OnlyChanged
  // does.
  return c.request.access == Access::Update && c.request.stored && c.request.incoming;
}

}  // namespace rule_language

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
  std::optional<QSet<QString>> onlyFields;    // the top-level keys a written document may hold
  QString callerStamp;                        // the top-level key the backend sets to the writer
  std::vector<Condition> withheld;            // of each, one withholds the document from a reader
  QList<QPair<FieldPath, Condition>> masked;  // a field, and when a reader does not get it

  QStringList variables;  // per segment: the name of its variable, or empty
  qsizetype restAt = -1;  // the segment "{var=**}" that takes the rest of a path

  // Call it once per rule, as it appends to `variables`. The pattern `files/{id}/{rest=**}` gives
  // the names "", "id" and "rest" with restAt 2; the five characters cut from the last segment are
  // its braces and `=**`.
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
      // The path must be long enough before the rest segment may accept it: `a/{r=**}` matches
      // `a/b` and `a/b/c` but not `a`. A plain variable accepts whatever text its segment has,
      // even the empty one that queryRefusal() uses for an unknown id.
      if (i >= path.size()) return false;
      if (i == restAt) return true;
      if (variables[i].isEmpty() && segments[i] != path[i]) return false;
    }
    return segments.size() == path.size();
  }

  // A variable's text in a path it matches; null when it has none of that name.
  Value variable(const QString& name, const QList<QStringView>& path) const {
    const qsizetype i = variables.indexOf(name);
    // Literal segments are stored with an empty name, so indexOf() would find one for an empty
    // `name`; the guard keeps that from being read as a variable.
    if (name.isEmpty() || i < 0) return {};
    if (i != restAt) return Value(path[i].toString());
    // The segments are views into one path string, so the stretch from the start of the first to
    // the end of the last includes the slashes between them: for `a/b/c` with the rest at 1 it is
    // `b/c`.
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
  // The id is the path's last segment, and the rest segment reaches to the end, so it takes in the
  // id too.
  return i >= 0 && (i == matched.rule->restAt || i == matched.segments.size() - 1);
}

const QStringList& ruleSegments(const AccessRules::Rule& rule) {
  return rule.segments;
}

std::vector<Condition> conditions(const QJsonValue& json) {
  std::vector<Condition> result;
  // A missing key gives no conditions, and an action without conditions is refused. A single text
  // is treated as a list of one.
  if (json.isUndefined()) return result;
  const QJsonArray list = json.isArray() ? json.toArray() : QJsonArray{json};
  for (const QJsonValue& item : list) {
    if (!item.isString()) throw badRules(QStringLiteral("a condition must be a text"));
    result.push_back(parseCondition(item.toString()));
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
  // JSON has one number type, read as a double. It becomes an integer here because the comparison
  // of values tells 1 from 1.0.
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

// A masked field that a query's filters or ordering name (or name a part of, or a map holding it).
std::optional<FieldPath> maskedFieldNamed(const AccessRules::Rule& rule,
                                          const platform::store::QueryShape& query) {
  // Overlap in either direction counts. With `contact.phone` masked, filters on `contact` and on
  // `contact.phone.code` both touch it, and which documents come back, or in what order, would
  // tell the value taken out of them. The mask's condition is not evaluated, so the query is
  // refused for every caller.
  const auto touches = [](const FieldPath& a, const FieldPath& b) {
    return a.isPrefixOf(b) || b.isPrefixOf(a);
  };
  for (const auto& [masked, condition] : rule.masked) {
    for (const platform::store::Filter& f : query.filters) {
      if (!f.field.isDocumentId() && touches(f.field, masked)) return masked;
    }
    for (const platform::store::OrderBy& o : query.orderBy) {
      if (!o.field.isDocumentId() && touches(o.field, masked)) return masked;
    }
  }
  return std::nullopt;
}

}  // namespace

// A rule that fails to parse throws out of the constructor, so no object is left with half its
// rules.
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
        // `write` stands in for an action that has no key of its own. A present key replaces it
        // completely: `write` beside an empty list under `delete` lets its conditions decide on
        // creating and updating but refuses deletion.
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
      rule->withheld = conditions(o.value(QStringLiteral("withheldWhen")));
      const QJsonObject masked = o.value(QStringLiteral("masked")).toObject();
      for (auto it = masked.begin(); it != masked.end(); ++it) {
        const FieldPath field = FieldPath::fromDotted(it.key());
        if (!field.isValid() || !it.value().isString())
          throw badRules(QStringLiteral("bad masked field \"%1\"").arg(it.key()));
        rule->masked.append({field, parseCondition(it.value().toString())});
      }
      // Presence is tested apart from content: without the key the field names are not limited,
      // while an empty list permits none.
      if (o.contains(QStringLiteral("onlyFields"))) {
        QSet<QString> keys;
        for (const QJsonValue& key : o.value(QStringLiteral("onlyFields")).toArray())
          keys.insert(key.toString());
        rule->onlyFields = keys;
      }
    } catch (const Error& e) {
      throw badRules(QStringLiteral("rule \"%1\": %2").arg(rule->pattern, e.message()));
    }
    // The pointers are taken after the lists have been filled, since a growing list may move its
    // conditions. Binding the checks here reports an unknown name while loading and not at the
    // first request that needs it.
    std::vector<Condition*> all;
    for (const auto& list :
         {&rule->read, &rule->create, &rule->update, &rule->remove, &rule->withheld}) {
      for (Condition& condition : *list) all.push_back(&condition);
    }
    for (auto& [field, condition] : rule->masked) all.push_back(&condition);
    for (Condition* condition : all) {
      for (auto& atoms : condition->anyOf) {
        for (Atom& a : atoms) {
          if (a.kind != Atom::Kind::Check) continue;
          a.checkFunction = checks().value(a.check);
          if (!a.checkFunction.function) {
            throw badRules(
                QStringLiteral("rule \"%1\": no check named \"%2\"").arg(rule->pattern, a.check));
          }
        }
      }
    }
    m_rules.push_back(std::move(rule));
  }
}

// Defined here, where Rule is complete, because destroying the owned rules needs its full type.
AccessRules::~AccessRules() = default;

std::shared_ptr<const AccessRules> AccessRules::builtIn() {
  // Built on the first call and shared afterwards. If reading or parsing throws, the static stays
  // uninitialised and the next call tries again.
  static const std::shared_ptr<const AccessRules> rules = [] {
    QFile file(QStringLiteral(":/backend/access_rules.json"));
    if (!file.open(QIODevice::ReadOnly))
      throw badRules(QStringLiteral("the rules file is missing"));
    return std::make_shared<const AccessRules>(file.readAll());
  }();
  return rules;
}

const AccessRules::Rule* AccessRules::ruleFor(const QList<QStringView>& segments) const {
  // The first match wins and later rules are not consulted, even if the first refuses. A narrow
  // pattern must therefore stand before a broad one that also matches its paths. The pointer is
  // valid as long as this object.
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
  // Conditions on the document see the new content for a write and the stored content for a read
  // or a deletion.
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

  // An update whose stored document is missing is held to the rules of a creation.
  const bool update = request.access == Access::Update && request.stored;
  // A new document, or a field it never had: absent, or the one value a client may give.
  const auto startsAllowed = [&](const FieldPath& field, const std::optional<Value>& allowed) {
    const Value* after = lookupIn(request.incoming, field);
    return !after || (allowed ? *after == *allowed : after->isNull());
  };
  // A field the stored document already has must stay equal, and removing it counts as a change.
  // One it lacks may start with the permitted value: with 0 permitted for `count`, creating it
  // with 0 passes and with 5 does not; once 3 is stored, an update must send 3.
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
  // A creation may leave the field out, set it to null or name the caller. An update is not
  // compared with the caller: the field has to stay as stored, so another permitted writer can
  // update the document without taking it over.
  for (const FieldPath& field : rule->callerFields) {
    const Value* after = lookupIn(request.incoming, field);
    const bool ok = update ? sameAt(request.stored, request.incoming, field)
                           : (!after || after->isNull() || *after == caller);
    if (!ok) return refuse(QStringLiteral("%1 must name the caller").arg(field.toString()));
  }
  // Looks at the whole new document, not at what changed, and at top-level keys alone; nested
  // names are not checked.
  if (rule->onlyFields && request.incoming) {
    for (const auto& [key, value] : *request.incoming) {
      if (!rule->onlyFields->contains(key))
        return refuse(QStringLiteral("%1 is not among its fields").arg(key));
    }
  }
  if (update) {
    // sameAt() also tells absent from present, so an immutable field can be neither added later
    // nor removed.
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
  // One alternative that fails refuses the whole query, since its documents may be among the
  // results. For `owner` in ["a", "b"] and the caller "a", a condition that the owner is the
  // caller holds for the first alternative and fails for the second.
  for (const Known& known : knownOf(query)) {
    // The documents of the collection, with the id the filters name or one no document has.
    const QString path = query.collectionPath + QLatin1Char('/') + known.id.value_or(QString());
    Matched matched{nullptr, QStringView(path).split(QLatin1Char('/'))};
    const Rule* rule = matched.rule = ruleFor(matched.segments);
    if (!rule || rule->read.empty())
      return refuse(QStringLiteral("is refused: clients may not read it"));
    if (const auto field = maskedFieldNamed(*rule, query)) {
      return refuse(QStringLiteral("is refused by rule \"%1\": it filters or orders on %2, which "
                                   "other readers do not get")
                        .arg(rule->pattern, field->toString()));
    }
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

bool AccessRules::shapeRead(const QString& path, const QString& callerUid, MapValue& data,
                            qint64 nowMicros, RuleLookup& lookup) const {
  Matched matched{nullptr, QStringView(path).split(QLatin1Char('/'))};
  const Rule* rule = matched.rule = ruleFor(matched.segments);
  // Returns before building a context when the rule changes nothing for readers. True means the
  // document may be delivered, false that it is withheld.
  if (!rule || (rule->withheld.empty() && rule->masked.isEmpty())) return true;
  AccessRequest request;
  request.path = path;
  request.callerUid = callerUid;
  request.stored = &data;
  request.nowMicros = nowMicros;
  const Context context{request, matched, lookup, &data};
  if (std::any_of(rule->withheld.begin(), rule->withheld.end(),
                  [&](const Condition& c) { return holds(c, context); })) {
    return false;
  }
  // Judged on the document as stored, then taken out together.
  QList<FieldPath> kept;
  for (const auto& [field, condition] : rule->masked) {
    if (field.lookup(data) && holds(condition, context)) kept.append(field);
  }
  for (const FieldPath& field : std::as_const(kept)) field.removeFrom(data);
  return true;
}

bool AccessRules::shapesReads(const QString& documentPath) const {
  const Rule* rule = ruleFor(QStringView(documentPath).split(QLatin1Char('/')));
  // The same test as the early return in shapeRead(): when it is false, shapeRead() would return
  // true and leave the data untouched.
  return rule && (!rule->withheld.empty() || !rule->masked.isEmpty());
}

QString AccessRules::callerStamp(const QString& documentPath) const {
  // Empty both when no rule matches and when the rule names no stamp.
  const Rule* rule = ruleFor(QStringView(documentPath).split(QLatin1Char('/')));
  return rule ? rule->callerStamp : QString();
}

}  // namespace mrv::backend
