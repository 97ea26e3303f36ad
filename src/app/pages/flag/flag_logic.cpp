/*
 * Collects ticked reasons, a description and an optional photo, and stores them as one report
 * document. The page's calls to pickPhoto() and submit() run their coroutines through track(),
 * which counts the work in progress. submitNow() holds m_busy from the start of the write until
 * the confirmation or the error, and meanwhile new picks and submissions are refused. The shared
 * m_alive flag tells a resumed coroutine whether the controller still exists.
 */
#include "flag_logic.h"

#include <QDebug>

#include "app/components/photo/local_picture.h"
#include "app/i18n/translator.h"
#include "app/models/record/global_references.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/utils/user_facing_error.h"
#include "engine/async.h"
#include "engine/clock.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {

using platform::store::FieldValue;
using platform::store::MapValue;
using platform::store::Value;

FlagLogic::Dependencies FlagLogic::Dependencies::fromApp() {
  return {.store = models::globalDocumentStore(), .pickPhoto = &pickGalleryImageRobust};
}

// A blank id becomes empty by trimming, and write() then leaves its field out. The tick list takes
// its length from reasonKeys(), so both share the same indexes.
FlagLogic::FlagLogic(QString reportedUid, QString roomId, Dependencies dependencies,
                     QObject* parent)
    : QObject(parent),
      m_reportedUid(reportedUid.trimmed()),
      m_roomId(roomId.trimmed()),
      m_deps(std::move(dependencies)),
      m_reasons(reasonKeys().size(), false) {
  // A caller may fill in just one dependency; the other falls back to the app's own.
  if (!m_deps.store) m_deps.store = models::globalDocumentStore();
  if (!m_deps.pickPhoto) m_deps.pickPhoto = &pickGalleryImageRobust;
}

// The position of a key is the index that setReason() takes, and the key text itself is stored in
// the report. Reordering the list changes which reason a page's index ticks.
const QStringList& FlagLogic::reasonKeys() {
  static const QStringList keys{QStringLiteral("sexualContent"),
                                QStringLiteral("chatrouletteStyleExperiences"),
                                QStringLiteral("objectification"),
                                QStringLiteral("threatsOrBullying"), QStringLiteral("other")};
  return keys;
}

void FlagLogic::setReason(int index, bool checked) {
  if (index < 0 || index >= m_reasons.size() || m_reasons[index] == checked) return;
  m_reasons[index] = checked;
  emit changed();
}

void FlagLogic::track(QCoro::Task<> work, QString what) {
  ++m_pending;
  // The lambda captures nothing and takes all it needs as parameters, because a coroutine's
  // parameters are kept in its frame while captures would die with the temporary lambda.
  spawn(
      [](QCoro::Task<> task, FlagLogic* self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        // Its destructor lowers the count on a normal end and on an exception alike, and touches
        // the controller only while the flag is true.
        struct Done {
          FlagLogic* self;
          std::shared_ptr<bool> alive;
          ~Done() {
            if (*alive) --self->m_pending;
          }
        } done{self, std::move(alive)};
        co_await std::move(task);
      }(std::move(work), this, m_alive),
      std::move(what));
}

void FlagLogic::pickPhoto() {
  if (m_busy) return;
  track(pick(), QStringLiteral("report photo"));
}

QCoro::Task<> FlagLogic::pick() {
  const auto alive = m_alive;
  auto picking = m_deps.pickPhoto();
  const RobustPickResult picked = co_await std::move(picking);
  // Done before the checks below, so the diagnostics reach the clipboard even when the pick gave
  // no file or the page has gone.
  if (picked.diagnostic) co_await copyImagePipelineDiagnosticsToClipboard(*picked.diagnostic);
  if (!*alive || !picked.file) co_return;
  // A later pick replaces the earlier one; a cancelled one leaves it.
  m_photo = picked.file->readBytes();
  m_photoUrl = LocalPicture::sourceFor(picked.file->path);
  emit changed();
}

void FlagLogic::submit(const QString& description) {
  track(submitNow(description), QStringLiteral("report"));
}

QCoro::Task<> FlagLogic::submitNow(QString description) {
  if (m_busy) co_return;
  auto& overlay = OverlayService::instance();
  // Blanks are a description; only nothing at all is refused.
  if (description.isEmpty()) {
    overlay.showToast(mrv::tr(QStringLiteral("inputFlagContent")));
    co_return;
  }
  const auto alive = m_alive;
  // Set before the first suspension, so a second submit() during the write returns at the top
  // without adding another report.
  m_busy = true;
  emit changed();
  const qint64 started = clock().nowMillis();
  try {
    co_await write(description);
  } catch (...) {
    const std::exception_ptr error = std::current_exception();
    qWarning().noquote() << "report: " + describeException(error);
    if (!*alive) co_return;
    // An unsent report is never confirmed: the member may try again with what is entered.
    m_busy = false;
    emit changed();
    overlay.showToast(userFacingMessage(error), OverlayService::ToastKind::Error);
    co_return;
  }
  // Time spent writing counts towards the minimum delay. With a delay of 1000 ms, say, a write of
  // 300 ms leaves 700 to wait, and one of 1200 ms leaves -200, so the confirmation comes at once.
  const qint64 left =
      std::chrono::milliseconds(kConfirmDelay).count() - (clock().nowMillis() - started);
  if (left > 0) co_await clock().sleep(Millis(left));
  if (!*alive) co_return;
  m_busy = false;
  emit changed();
  overlay.showToast(mrv::tr(QStringLiteral("flagSuccess")));
  emit closeRequested();
}

// Catches nothing itself: a failure in shrinking the photo or adding the document reaches
// submitNow(), which turns it into the error toast.
QCoro::Task<> FlagLogic::write(QString description) {
  platform::store::ArrayValue ticked;
  // Ticks become keys in list order: with indexes 0 and 4 set, the array holds sexualContent and
  // other. With none set, an empty array is still stored.
  for (qsizetype i = 0; i < m_reasons.size(); ++i) {
    if (m_reasons.at(i)) ticked.append(Value(reasonKeys().at(i)));
  }
  // The creation time is filled in by the store's server, so a wrong device clock does not affect
  // it.
  MapValue report{{QStringLiteral("reasons"), Value(ticked)},
                  {QStringLiteral("description"), description},
                  {QStringLiteral("created_at"), FieldValue::serverTimestamp()}};
  if (!m_reportedUid.isEmpty()) report.insert(QStringLiteral("reported_uid"), m_reportedUid);
  if (!m_roomId.isEmpty()) report.insert(QStringLiteral("room_id"), m_roomId);
  if (!m_photo.isEmpty()) {
    // Kept in the report itself, which no member reads back, rather than in a storage folder
    // every member may read; made small enough for one document.
    auto shrinking = StorageService::bytesForImageUpload(m_photo, StorageService::kPersonal);
    report.insert(QStringLiteral("photo"), Value::bytes(co_await std::move(shrinking)));
  }
  auto adding = m_deps.store->collection(QString::fromLatin1(kCollection)).add(report);
  co_await std::move(adding);
}

}  // namespace mrv
