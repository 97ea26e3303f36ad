#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>
#include <memory>
#include <optional>

namespace mrv::platform::store {
class DocumentStore;
}

// What the invitation detail page's controller shares among its files.
namespace mrv::invitation_info {

inline constexpr auto kDash = "—";

// The message of an mrv::Error, else what the exception says.
QString textOf(const std::exception& e);
// The registered document store.
std::shared_ptr<platform::store::DocumentStore> documents();
QString orDash(const std::optional<QString>& text);
// One row of a DetailRowsModel.
QVariantMap row(const QString& key, const char* kind, const QString& refId, const QString& title,
                const QString& subtitle, const QString& photoUrl, const char* trailing, bool large);

}  // namespace mrv::invitation_info
