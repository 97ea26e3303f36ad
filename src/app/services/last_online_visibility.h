#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

#include "platform/store/date_time.h"

namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

// The latest end of the "hideOnlineTime" items a member bought (their `store_list`), or none when
// the member has none with an end; while it lies ahead, the member's last-online time is not
// shown. A failed read is passed on: each screen decides what it shows then.
QCoro::Task<std::optional<platform::store::DateTime>> latestHideOnlineEnd(
    platform::store::DocumentStore& store, QString uid);

}  // namespace mrv
