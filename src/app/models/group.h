#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "app/models/record/typed_layer.h"

namespace mrv::models {

#define MRV_GROUP_FIELDS(X)                      \
  X(std::optional<QString>, id, Optional, )      \
  X(QString, uid, Required, )                    \
  X(QString, name, Required, )                   \
  X(std::optional<QString>, logoUrl, Optional, ) \
  X(QStringList, users, Defaulted, )             \
  X(std::optional<DateTime>, createdAt, Optional, )

#define MRV_GROUP_UPDATE(V, S) \
  V(name)                      \
  S(users)

// Inside the transaction that removes an edge, only the members change.
#define MRV_GROUP_TRANSACTION_UPDATE(V, S) S(users)

// A named list of a member's friends in "groups", used as an invitation's audience. Members are
// added and removed one at a time with array union and removal on `users`.
struct Group {
  MRV_RECORD(Group, MRV_GROUP_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Group)
  MRV_RECORD_UPDATE(Group, MRV_GROUP_UPDATE)
  MRV_RECORD_ARGUMENTS(Group, TransactionUpdate, MRV_GROUP_TRANSACTION_UPDATE)

  static constexpr const char* kCollectionPath = "groups";
  static constexpr TypedOps kTypedOps{
      .add = true, .update = true, .transactionUpdate = true, .remove = true};
};

MRV_TYPED_LAYER_NAMES(Group)

// `orderByCreatedAt(true)`: newest first.
#define MRV_GROUP_QUERY(W, O, D)                           \
  W(whereUid, uid, kIsEqualTo)                             \
  W(whereUsers, users, kArrayContains | kArrayContainsAny) \
  O(orderByCreatedAt, createdAt)                           \
  D(whereDocumentId)

MRV_QUERY_METHODS(Group, MRV_GROUP_QUERY)

// "groups" of the registered store.
GroupCollectionReference groupsRef();

}  // namespace mrv::models
