#pragma once

// The inside of the access rules, shared by the files that read them (access_rules_parser.cpp),
// judge them (access_rules.cpp) and hold the checks written in code (access_rules_checks.cpp).

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "backend/access_rules.h"
#include "engine/error.h"
#include "platform/store/field_path.h"
#include "platform/store/value.h"

namespace mrv::backend::rule_language {

using platform::store::FieldPath;
using platform::store::MapValue;
using platform::store::Value;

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

// An error in the rules file.
Error badRules(const QString& message);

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

// One condition of the rules file, read; throws badRules when it is not of the language.
Condition parseCondition(const QString& text);

// A path as a rule matched it: the rule's variables are views of its segments.
struct Matched {
  const AccessRules::Rule* rule = nullptr;
  QList<QStringView> segments;
};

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

// The checks written in code, by name.
const QHash<QString, CheckFunction>& checks();

const Value* lookupIn(const MapValue* data, const FieldPath& field);
// Whether the field is the same in both (missing in both counts as the same).
bool sameAt(const MapValue* a, const MapValue* b, const FieldPath& field);
bool isUpdate(const Context& c);

}  // namespace mrv::backend::rule_language
