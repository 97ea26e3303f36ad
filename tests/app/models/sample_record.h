/*
 * Each record is described once, as a macro list of its fields, and the record macros expand that
 * list into the struct and its operations. Sample adds two more lists over the same members, one
 * for updates and one for queries, so renaming a member means changing all three. SampleChild
 * comes first because Sample holds one in an optional, which needs the complete type.
 */
#pragma once

// A small record with one field of every kind, its typed layer offering every operation: the
// fixture of the record machinery's tests.

#include "app/models/record/typed_layer.h"

namespace mrv::models {

MRV_ENUM(SampleKind, plain, fancy, joinRequest)
MRV_ENUM(SampleLevel, low, high)

#define MRV_SAMPLE_CHILD_FIELDS(X) \
  X(QString, name, Required, )     \
  X(bool, flag, Defaulted, )

struct SampleChild {
  MRV_RECORD(SampleChild, MRV_SAMPLE_CHILD_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(SampleChild)
};

// Each entry gives type, member, presence rule and default: `count` starts at 1, `ratio` at 0.5.
// The comma before an empty default has to stay, since X takes four arguments. A type with a comma
// between its angle brackets would be split into two arguments.
#define MRV_SAMPLE_FIELDS(X)                        \
  X(std::optional<QString>, id, Optional, )         \
  X(QString, title, Required, )                     \
  X(qint64, count, Defaulted, 1)                    \
  X(double, ratio, Defaulted, 0.5)                  \
  X(bool, done, Defaulted, )                        \
  X(QStringList, tags, Defaulted, )                 \
  X(QList<qint64>, scores, Defaulted, )             \
  X(std::optional<DateTime>, createdAt, Optional, ) \
  X(SampleKind, kind, Defaulted, SampleKind::plain) \
  X(SampleLevel, level, Required, )                 \
  X(std::optional<QString>, note, Optional, )       \
  X(std::optional<SampleChild>, child, Optional, )  \
  X(std::optional<MapValue>, extra, Optional, )     \
  X(std::optional<GeoPoint>, place, Optional, )

// A member may stand under both V and S, as `count` and `tags` do. Members under neither, such as
// `level` and `child`, have no entry in the update.
#define MRV_SAMPLE_UPDATE(V, S) \
  V(title)                      \
  V(count)                      \
  S(count)                      \
  V(tags)                       \
  S(tags)                       \
  S(createdAt)                  \
  V(note)

struct Sample {
  MRV_RECORD(Sample, MRV_SAMPLE_FIELDS)
  MRV_RECORD_COPY(Sample, MRV_SAMPLE_FIELDS)
  MRV_RECORD_VALUE_EQUALITY(Sample)
  MRV_RECORD_UPDATE(Sample, MRV_SAMPLE_UPDATE)

  static constexpr const char* kCollectionPath = "samples";
  static constexpr TypedOps kTypedOps{.add = true,
                                      .set = true,
                                      .update = true,
                                      .transactionUpdate = true,
                                      .remove = true,
                                      .transactionDelete = true};
};

// The operators a method accepts are joined with `|`: `whereCount` takes a lower bound only,
// `whereTitle` three operators.
#define MRV_SAMPLE_QUERY(W, O, D)                             \
  W(whereTitle, title, kIsEqualTo | kIsNotEqualTo | kWhereIn) \
  W(whereCount, count, kIsGreaterThanOrEqualTo)               \
  W(whereTags, tags, kArrayContains | kArrayContainsAny)      \
  W(whereKind, kind, kIsEqualTo)                              \
  W(whereNote, note, kIsEqualTo | kIsNull)                    \
  W(whereCreatedAt, createdAt, kIsGreaterThanOrEqualTo)       \
  O(orderByCount, count)                                      \
  O(orderByCreatedAt, createdAt)                              \
  D(whereDocumentId)

// Has to follow the complete Sample and precede `samplesRef`, whose return type is named by these
// expansions.
MRV_QUERY_METHODS(Sample, MRV_SAMPLE_QUERY)
MRV_TYPED_LAYER_NAMES(Sample)

SampleCollectionReference samplesRef();

}  // namespace mrv::models
