/*
 * Opens the sheet that edits one part of an activity and looks after the objects the sheet works
 * with. openEditorSheet picks the controller by name; showEditor then hands it to a QML sheet,
 * waits until that closes and disposes of it. Date and cover have coroutines of their own, because
 * there the writing follows from what a general picker gives back. All of them are started with
 * spawn, so openEditorSheet returns without waiting for the host.
 */
#include "card_editors.h"

#include <QDebug>
#include <QPointer>

#include "address_editor.h"
#include "app/components/group_list/group_list_bottom_sheet.h"
#include "app/components/photo/photo_picker_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/activity.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/utils/module_url.h"
#include "card_changes.h"
#include "card_start_editor.h"
#include "card_text_editor.h"
#include "duration_picker.h"
#include "engine/async.h"
#include "icons_editor.h"
#include "max_participants_editor.h"
#include "platform/store/document_store.h"

namespace mrv::card {

using models::Activity;
using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

namespace {

// The date picker knows nothing about activities, so one CardStartEditor serves it twice: it
// supplies the range, the first shown day and the day filter while the sheet is open, and writes
// the chosen day afterwards.
QCoro::Task<> pickDate(Activity record, QPointer<QObject> context) {
  auto* editor = new CardStartEditor(record, context);
  SheetRequest request{
      .source = appModuleUrl(QStringLiteral("components/DatePickerSheet.qml")),
      .properties = {{QStringLiteral("firstDate"), editor->firstDate()},
                     {QStringLiteral("lastDate"), editor->lastDate()},
                     {QStringLiteral("initialDate"), editor->initialDate()},
                     {QStringLiteral("dayFilter"), QVariant::fromValue<QObject*>(editor)}},
      .maxHeightRatio = 0.8};
  auto showing = OverlayService::instance().showSheet(std::move(request));
  const QVariant picked = co_await std::move(showing);
  const QPointer<CardStartEditor> alive(editor);
  if (picked.isValid() && alive) {
    // The picker answers with a map such as year 2030, month 5, day 6. A missing key reads as 0,
    // which makes an invalid QDate, and applyDate refuses that without writing.
    const QVariantMap d = picked.toMap();
    auto applying = editor->applyDate(QDate(d.value(QStringLiteral("year")).toInt(),
                                            d.value(QStringLiteral("month")).toInt(),
                                            d.value(QStringLiteral("day")).toInt()));
    co_await std::move(applying);
  }
  if (alive) editor->deleteLater();
}

QCoro::Task<> pickCover(Activity record, QPointer<QObject> context) {
  if (!record.id) co_return;
  // The callbacks below run later, while the picker is in use, so they capture this copy of the id
  // and need neither the record nor the card.
  const QString id = *record.id;
  PhotoPickerArgs args;
  args.slot = 1;
  args.backgroundCropViewportAspectRatio = 0.75;
  args.context = context;
  // Deleting is offered only when there is a cover; an empty URL counts as none.
  if (record.advancedCoverUrl && !record.advancedCoverUrl->isEmpty()) {
    args.currentPhotoUrl = record.advancedCoverUrl;
    // The field is removed rather than set to an empty string, and update leaves the activity's
    // other fields as they are.
    args.onDelete = [id]() -> QCoro::Task<> {
      auto removing = models::globalDocumentStore()
                          ->doc(QStringLiteral("activities/") + id)
                          .update(MapValue{{QStringLiteral("advanced_cover_url"),
                                            Value(FieldValue::deleteField())}});
      co_await std::move(removing);
    };
  }
  // The picture is stored before its URL is written, so the activity never points at a cover that
  // was not uploaded. If storing fails, the update is not reached and the previous cover stays.
  args.onCropped = [id](QByteArray filtered, QByteArray, int) -> QCoro::Task<> {
    LoadingScope loading;
    try {
      auto storing = StorageService::storeActivityCover(id, filtered);
      const QString url = co_await std::move(storing);
      auto writing = models::activitiesRef().doc(id).update({.advancedCoverUrl = url});
      co_await std::move(writing);
      // Dismissed by hand ahead of the toast, in the success and the failure branch alike, instead
      // of waiting for the scope to end.
      loading.dismiss();
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("activityCoverUploadSuccess")));
    } catch (const std::exception& e) {
      qWarning().noquote() << "upload cover:" << e.what();
      loading.dismiss();
      OverlayService::instance().showToast(mrv::tr(QStringLiteral("unknownError")),
                                           OverlayService::ToastKind::Error);
    }
  };
  auto opening = openPhotoPickerSheet(std::move(args));
  co_await std::move(opening);
}

}  // namespace

QCoro::Task<QVariant> showEditor(QString file, QObject* editor, double heightRatio, bool keep) {
  // Guarded before the wait: the editor can be destroyed together with the card while the sheet is
  // still open.
  const QPointer<QObject> owned(editor);
  SheetRequest request{.source = appModuleUrl(QStringLiteral("components/invitation_card/") + file),
                       .properties = {{QStringLiteral("editor"), QVariant::fromValue(editor)}},
                       .maxHeightRatio = heightRatio};
  auto showing = OverlayService::instance().showSheet(std::move(request));
  const QVariant result = co_await std::move(showing);
  // deleteLater leaves the deletion to the event loop, so a call still running inside the editor
  // when its sheet closes can finish first.
  if (owned && !keep) owned->deleteLater();
  co_return result;
}

// From a Wednesday with the list {1, 5}, the loop tries day 3, then 4, then 5 and returns the
// Friday two days later. A list holding any number from 1 to 7 matches within the first seven
// steps; the limit of 366 just ends the search for a list that holds none.
QDate firstMatchingWeekdayOnOrAfter(const QDate& from, const QList<qint64>& weekdays) {
  if (weekdays.isEmpty()) return from;
  for (int i = 0; i < 366; ++i) {
    const QDate day = from.addDays(i);
    if (weekdays.contains(day.dayOfWeek())) return day;
  }
  return from;
}

// An unknown name falls through all branches and opens nothing. The label names the background
// task, for example "InvitationCard date".
void openEditorSheet(const QString& which, const Activity& record, QObject* context) {
  const QPointer<QObject> card(context);
  const QString label = QStringLiteral("InvitationCard ") + which;
  if (which == QLatin1String("name") || which == QLatin1String("description")) {
    const auto field = which == QLatin1String("name") ? CardTextEditor::Field::name
                                                      : CardTextEditor::Field::description;
    spawn(showEditor(QStringLiteral("CardTextSheet.qml"),
                     new CardTextEditor(field, record, context), 0.6),
          label);
  } else if (which == QLatin1String("date")) {
    spawn(pickDate(record, card), label);
  } else if (which == QLatin1String("time")) {
    spawn(
        showEditor(QStringLiteral("CardTimeSheet.qml"), new CardStartEditor(record, context), 0.6),
        label);
  } else if (which == QLatin1String("duration")) {
    // An activity without a duration opens the picker at 0.
    spawn(showEditor(QStringLiteral("DurationPickerSheet.qml"),
                     new DurationPicker(record.duration.value_or(0), record, context), 0.6),
          label);
  } else if (which == QLatin1String("participants")) {
    // The last argument is keep, so showEditor does not delete this controller when the sheet
    // closes.
    spawn(showEditor(QStringLiteral("MaxParticipantsSheet.qml"),
                     new MaxParticipantsEditor(record, context), 0.5, true),
          label);
  } else if (which == QLatin1String("audience")) {
    const auto me = signedInUid();
    // The group list logic needs the member's uid, so a signed-out member gets no sheet.
    if (!me) return;
    spawn(showGroupListBottomSheet(new GroupListBottomSheetLogic(record, *me, context)), label);
  } else if (which == QLatin1String("address")) {
    spawn(showEditor(QStringLiteral("AddressSheet.qml"), new AddressEditor(record, context), 0.9),
          label);
  } else if (which == QLatin1String("icons")) {
    spawn(showEditor(QStringLiteral("IconsEditorSheet.qml"), new IconsEditor(record, context), 0.9),
          label);
  } else if (which == QLatin1String("cover")) {
    spawn(pickCover(record, card), label);
  }
}

}  // namespace mrv::card
