#pragma once

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "platform/store/value.h"

namespace mrv::platform::store {
struct QueryShape;
}

namespace mrv::backend {

enum class Access { Read, Create, Update, Delete };

// What a rule may look at besides the document itself: other documents as they stood before the
// commit, and what a query finds (the publish limit).
class RuleLookup {
 public:
  virtual ~RuleLookup() = default;
  // Nothing for a missing document.
  virtual std::optional<platform::store::MapValue> document(const QString& path) = 0;
  virtual qint64 count(const platform::store::QueryShape& query) = 0;
  // The data of the documents a query finds (the bought invitation slots).
  virtual QList<platform::store::MapValue> documents(const platform::store::QueryShape& query) = 0;

  // The friends of members as the checks derived them, kept for the rest of the request: a
  // query's alternatives (one per host it names) are judged one by one, mostly against the same
  // members.
  QHash<QString, QSet<QString>>& friendsOfMembers() { return m_friendsOfMembers; }
  // Whether the caller shares a friend with a member, as the checks found it for the request.
  QHash<QString, bool>& sharesFriendWithCaller() { return m_sharesFriendWithCaller; }

 private:
  QHash<QString, QSet<QString>> m_friendsOfMembers;
  QHash<QString, bool> m_sharesFriendWithCaller;
};

// One read or one document's write of a commit, as the backend checks it.
struct AccessRequest {
  Access access = Access::Read;
  QString path;                                         // the document's
  QString callerUid;                                    // empty: signed out
  const platform::store::MapValue* stored = nullptr;    // the document now; null when missing
  const platform::store::MapValue* incoming = nullptr;  // create and update: what it becomes
  qint64 nowMicros = 0;
};

// Who may read, create, update and delete which documents: the backend's one rules file
// (src/backend/access_rules.json), read once and evaluated on every client read and commit; a
// read of one document by the document, a query by its filters (queryRefusal). The
// first rule whose path pattern matches a document decides; a document that no rule matches is
// neither read nor written by clients. Server-side steps, jobs and tools work with the backend's
// own rights and are never checked.
//
// A rule holds conditions per operation ("read", "create", "update", "delete"; "write" for the
// three writes) — a text, or a list of texts of which one must hold — and field lists:
// "serverOwned" (field → the only value a client may create it with; updates leave it as it is),
// "createdWith" (field → the only value a client may create it with; updates as the rule says),
// "callerFields" (when present they name the caller; updates leave them as they are),
// "immutable" (updates leave them as they are) and "onlyFields" (the only top-level keys a
// written document may hold: for documents anyone may read, what is public is listed); and
// "callerStamp", a top-level key that the backend itself sets to the caller's uid on every client
// write of the document, so that whoever reads it later (a backend job) knows its writer without
// trusting a field the writer chose. What a reader gets of a document it may read: "withheldWhen"
// (conditions, one of which withholds the whole document: it reads as missing) and "masked"
// (field → condition under which the reader gets the document without that field); a query that
// filters or orders on a masked field is refused, as it would tell the field. The condition
// language is in access_rules.cpp.
class AccessRules {
 public:
  // Throws mrv::Error "invalid-argument" naming the faulty rule: a broken rules file must not
  // start a backend that lets everything through.
  explicit AccessRules(const QByteArray& json);
  ~AccessRules();
  AccessRules(const AccessRules&) = delete;
  AccessRules& operator=(const AccessRules&) = delete;

  // The rules compiled in from src/backend/access_rules.json.
  static std::shared_ptr<const AccessRules> builtIn();

  // Empty when the request is allowed; else why not, naming the path and the rule.
  QString refusal(const AccessRequest& request, RuleLookup& lookup) const;

  // Empty when the rules let the caller read every document the query could return, judged by
  // its collection and filters alone, as a hosted database judges one: what the collection holds
  // never changes the answer, so a refusal tells nothing of it. The rules may still read other
  // documents they name (a room's members, a host's friends). A query whose filters leave a rule
  // undecided is refused. Else why not, naming the collection and the rule.
  QString queryRefusal(const platform::store::QueryShape& query, const QString& callerUid,
                       qint64 nowMicros, RuleLookup& lookup) const;

  // A member's read of a stored document as the rules let this caller have it: false when the
  // document is withheld from the caller ("withheldWhen": it reads as missing), else true with
  // the fields the rule keeps from this caller ("masked") taken out of `data`. Every document a
  // member's get, query or live listener returns goes through this one step.
  bool shapeRead(const QString& path, const QString& callerUid, platform::store::MapValue& data,
                 qint64 nowMicros, RuleLookup& lookup) const;
  // Whether the rule of the document's path shapes what members read of it (shapeRead).
  bool shapesReads(const QString& documentPath) const;

  // The key a client write of the document gets the caller's uid under ("callerStamp"); empty
  // when its rule names none.
  QString callerStamp(const QString& documentPath) const;

  struct Rule;

 private:
  // The first rule whose pattern matches the path of these segments.
  const Rule* ruleFor(const QList<QStringView>& segments) const;

  std::vector<std::unique_ptr<Rule>> m_rules;
};

// Whether a member's "store_list" entries of type "hideOnlineTime" hide its last-online time at
// `nowMicros`: one ends ahead, or has no readable end (the app keeps the time hidden then too).
// The rules' check "onlineTimeHidden" and the steps that hand out members' presence use it.
bool hidesOnlineTime(const QList<platform::store::MapValue>& hidings, qint64 nowMicros);

}  // namespace mrv::backend
