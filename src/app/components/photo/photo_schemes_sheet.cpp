/*
 * Turns a member's photo schemes into the sheet's properties, shows the sheet and passes the
 * tapped index to the opener's callback. The member is taken by value, so the coroutine holds its
 * own copy.
 */
#include "app/components/photo/photo_schemes_sheet.h"

#include <QDebug>

#include "app/models/person.h"
#include "app/services/overlay/overlay_service.h"
#include "app/utils/module_url.h"

namespace mrv {
namespace {

// Five rows under a title: room for all of them on any window the app allows.
constexpr double kSheetMaxHeightRatio = 0.9;

}  // namespace

QVariantMap photoSchemesSheetProperties(const models::Person& member) {
  const QList<QStringList> schemes = member.resolvedPhotoSchemes();
  QVariantList rows;
  for (int i = 0; i < schemes.size(); ++i) {
    qsizetype filled = 0;
    // The count of filled places serves the log only.
    for (const QString& url : schemes[i]) filled += url.isEmpty() ? 0 : 1;
    qDebug().noquote() << QStringLiteral("📸 方案 %1: 非空照片数=%2").arg(i).arg(filled);
    // Each scheme goes in whole, empty strings included, so a photo keeps its position within the
    // scheme.
    rows << QVariant(schemes[i]);
  }
  qDebug().noquote() << QStringLiteral("📸 方案数: %1").arg(schemes.size());
  return {{QStringLiteral("schemes"), rows},
          {QStringLiteral("activeIndex"), static_cast<int>(member.activePhotoSchemeIndex)}};
}

QCoro::Task<> showPhotoSchemesBottomSheet(models::Person member,
                                          std::function<void(int)> onSelected) {
  SheetRequest request;
  request.source = appModuleUrl(QStringLiteral("components/photo/PhotoSchemesBottomSheet.qml"));
  request.properties = photoSchemesSheetProperties(member);
  request.maxHeightRatio = kSheetMaxHeightRatio;
  auto sheet = OverlayService::instance().showSheet(std::move(request));
  const QVariant chosen = co_await std::move(sheet);
  // The validity test must come first: an invalid variant converts to 0, which would select the
  // first scheme when the sheet is merely dismissed.
  if (chosen.isValid() && onSelected) onSelected(chosen.toInt());
}

}  // namespace mrv
