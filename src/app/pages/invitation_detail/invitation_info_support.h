#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "platform/store/document_store.h"

// What the invitation detail page's controller shares among its files.
namespace mrv::invitation_info {

// The record and store types its files name without their namespaces.
using models::Activity;
using models::Person;
using platform::store::DateTime;
using platform::store::DocumentSnapshot;
using platform::store::DocumentStore;
using platform::store::FieldValue;
using platform::store::QuerySnapshot;
using platform::store::Value;

inline constexpr auto kDash = "—";

// The message of an mrv::Error, else what the exception says.
QString textOf(const std::exception& e);
// The registered document store.
std::shared_ptr<DocumentStore> documents();
QString orDash(const std::optional<QString>& text);
// One row of a DetailRowsModel.
QVariantMap row(const QString& key, const char* kind, const QString& refId, const QString& title,
                const QString& subtitle, const QString& photoUrl, const char* trailing, bool large);

}  // namespace mrv::invitation_info
