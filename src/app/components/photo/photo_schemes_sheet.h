#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <functional>

namespace mrv {

namespace models {
class Person;
}

// What the photo schemes sheet is shown with: the member's five schemes (copied when the sheet is
// built) and the active one.
QVariantMap photoSchemesSheetProperties(const models::Person& member);

// Shows the member's five photo schemes; a tap calls `onSelected` with the scheme's index (0-4)
// and closes the sheet. Switching the active scheme is the opener's business.
QCoro::Task<> showPhotoSchemesBottomSheet(models::Person member,
                                          std::function<void(int)> onSelected);

}  // namespace mrv
