/*
 * Edits the member's photo albums and opens the editor's sheets and preview. Each photo edit is a
 * function from the stored member record to a changed one, and writeInTurn runs these functions
 * one at a time, each in its own transaction, then makes the result the current member. The queue
 * is the shared completer `m_lastWrite`, which uploads and the leave steps copy, so they can
 * finish after the controller has gone. The invokable methods check their input and start the
 * coroutines in the background; the editor state holds only what the page shows, such as loading
 * marks and the album index.
 */
#include "app/pages/edit_profile/edit_profile_logic.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "app/components/photo/photo_picker_sheet.h"
#include "app/components/photo/photo_schemes_sheet.h"
#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/models/record/global_references.h"
#include "app/navigation/routes.h"
#include "app/pages/edit_profile/edit_profile_member.h"
#include "app/pages/edit_profile/edit_profile_sheets.h"
#include "app/pages/edit_profile/edit_profile_state.h"
#include "app/pages/edit_profile/preview_guard.h"
#include "app/pages/root/children/profile/profile_logic.h"
#include "app/pages/router/marovine_router.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/frame_callbacks.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "engine/async.h"
#include "engine/error.h"
#include "platform/store/document_store.h"

namespace mrv {
namespace {

using models::Person;
using Change = std::function<std::optional<Person>(const Person&)>;

void log(const QString& line) {
  qDebug().noquote() << line;
}

void toast(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

// Only lengthens: a list that already has `size` entries or more comes back unchanged.
QStringList filledTo(QStringList list, qsizetype size) {
  while (list.size() < size) list.append(QString());
  return list;
}

// Index-aligned lists: the entry at `index` is set, the gap before it filled with empty texts.
void putAt(QStringList& list, int index, const QString& value) {
  // A list of one entry set at index 3 grows to four, with entries 1 and 2 empty, so that later
  // slots keep their index.
  list = filledTo(std::move(list), index + 1);
  list[index] = value;
}

// The albums, with empty ones added up to `album`, and that album in its six-slot form.
QStringList& albumAt(QList<QStringList>& albums, int album) {
  while (albums.size() <= album) albums.append(filledTo({}, EditProfileLogic::kSlots));
  albums[album] = filledTo(albums[album], EditProfileLogic::kSlots);
  // The reference points into `albums`; a later call that adds albums to the same list can
  // invalidate it, so use or copy it first.
  return albums[album];
}

void putInAlbum(QList<QStringList>& albums, int album, int slot, const QString& url) {
  putAt(albumAt(albums, album), slot, url);
}

// The six slots as the editor shows them: the active album's slots with `photos` laid over them.
// Upload placement and the leave alignment both start from this view, so they agree on which slots
// are empty.
QStringList shownSlots(const Person& member) {
  return Person::mergePhotosOverSchemeSlots(member.photos, member.rawActiveSchemeSlots());
}

// An album index read from the store, kept inside the albums the editor offers.
int activeAlbum(const Person& member) {
  // A stored index of 7 becomes 4, and a negative one becomes 0.
  return int(std::clamp<qint64>(member.activePhotoSchemeIndex, 0, EditProfileLogic::kAlbums - 1));
}

// Waits for the writes before it, then applies `change` to the member record as stored now (not
// as held when the edit started, nor as this copy of the app last heard of it: another device
// may have written meanwhile) and writes what it changed, in one transaction. `change` answers
// nothing when there is nothing to write. The written record becomes the current member.
QCoro::Task<> writeInTurn(std::shared_ptr<Completer<>> tail, QPointer<UserService> users,
                          Change change) {
  // The place in the queue is taken before the first wait, so writes run in the order they were
  // asked for. `*tail` now holds this call's completer, which the next call waits on, while this
  // call waits on the one it replaced.
  Completer<> turn;
  const Completer<> previous = std::exchange(*tail, turn);
  co_await previous;
  std::exception_ptr failure;
  try {
    // Checked after the wait, since the member may have signed out while earlier writes ran. The
    // throw lands in the catch below, so the turn is still passed on.
    if (!users || !users->current()) throw notLoggedIn();
    const QString uid = users->current()->uid;
    const auto document = models::personsRef().doc(uid).reference();
    std::optional<Person> written;
    auto writing = models::globalDocumentStore()->runTransaction(
        [&](platform::store::Transaction& tx) -> QCoro::Task<> {
          auto reading = tx.get(document);
          const platform::store::DocumentSnapshot snapshot = co_await std::move(reading);
          // A member without a stored document starts from an empty record; the id is set so that
          // `change` sees whose record it is.
          Person stored = snapshot.exists() ? models::fromFirestore<Person>(snapshot) : Person{};
          stored.uid = uid;
          written = change(stored);
          if (!written) co_return;
          // The verified mark belongs to the cover: an edit that puts another photo there (an
          // album switch, a swap into the cover, its removal) takes the mark along at once, as
          // the store refuses a mark on a cover that was never verified.
          if (written->photos.value(0) != stored.photos.value(0)) {
            // When the cover goes from photo A to photo B, the mark stays or becomes true only if
            // B is among the verified images. An emptied cover is looked up as an empty text.
            written->isVerified = written->verifiedImages.contains(written->photos.value(0));
          }
          // Only the fields that differ are merged into the document, so a field another device
          // changed is not overwritten with an older value. An edit that changes nothing sends no
          // write.
          const auto keys = stored.changedKeys(*written);
          if (!keys.isEmpty()) {
            tx.set(document, written->toJson(), platform::store::SetOptions::mergeOnly(keys));
          }
        });
    co_await std::move(writing);
    // Another member may have signed in during the transaction; their record must not be replaced
    // by this one. The record is also taken over when no key differed, as it is the freshest one
    // read.
    if (written && users && users->current() && users->current()->uid == uid) {
      users->setCurrent(std::move(*written));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The turn is completed on failure too, and before the rethrow; otherwise each later write would
  // wait for good.
  turn.complete();
  if (failure) std::rethrow_exception(failure);
}

// Album alignment: the active album and `photos` both become the slots the editor showed.
std::optional<Person> alignedAlbums(const Person& member) {
  const int a = activeAlbum(member);
  QList<QStringList> schemes = member.photoSchemes;
  QList<QStringList> originals = member.photoSchemeOriginals;
  // Asking for the last album adds the ones before it, so both lists have at least five albums and
  // `a` is a valid index in each.
  albumAt(schemes, EditProfileLogic::kAlbums - 1);
  albumAt(originals, EditProfileLogic::kAlbums - 1);
  for (QStringList& album : schemes) album = Person::photosAsSixSlots(album);
  for (QStringList& album : originals) album = Person::photosAsSixSlots(album);
  const QStringList shown = shownSlots(member);
  schemes[a] = shown;
  const QStringList ownOriginals = Person::photosAsSixSlots(member.photoOriginals);
  for (int i = 0; i < EditProfileLogic::kSlots; ++i) {
    const QString original = ownOriginals[i].trimmed();
    // The album's own original is replaced only where the member's list has a usable one; in the
    // other slots the album keeps what it had.
    if (Person::isUsablePhotoUrl(original)) originals[a][i] = original;
  }
  // The size is tested before the album is read, as the stored list may be shorter than `a`. A
  // stored index outside the range never equals the clamped `a`, so such a record is written back
  // with the index corrected.
  const bool alignedAlready = member.photos == shown && member.activePhotoSchemeIndex == a &&
                              a < member.photoSchemes.size() &&
                              Person::photosAsSixSlots(member.photoSchemes[a]) == shown;
  if (alignedAlready) {
    log(QStringLiteral("✅ leave edit: 激活相册已对齐，无需写回"));
    return std::nullopt;
  }
  log(QStringLiteral("🔄 leave edit: 对齐激活相册 index=%1 → photos/schemes").arg(a));
  return member.copyWith({.photos = shown,
                          .photoOriginals = originals[a],
                          .photoSchemes = schemes,
                          .photoSchemeOriginals = originals,
                          .activePhotoSchemeIndex = a});
}

// Answers a record even when the mark is already right; writeInTurn then finds no changed key and
// sends nothing.
std::optional<Person> verifiedMark(const Person& member) {
  return member.copyWith({.isVerified = member.verifiedImages.contains(member.photoUrl())});
}

void notifyProfileCarouselReset() {
  if (ProfileLogic* profile = ServiceRegistry::instance().tryFind<ProfileLogic>())
    profile->resetHeroCarouselAfterEdit();
}

// A free function rather than a method, because it runs on while the controller is being closed:
// it holds the queue and a guarded service pointer and no `this`. The two steps have separate
// catches, so a failed alignment still lets the verified mark be worked out, and neither failure
// stops the carousel reset.
QCoro::Task<> finalizeOnLeaveEdit(std::shared_ptr<Completer<>> tail, QPointer<UserService> users) {
  if (users && users->current()) {
    try {
      auto aligning = writeInTurn(tail, users, alignedAlbums);
      co_await std::move(aligning);
    } catch (...) {
      log(QStringLiteral("⚠️ leave edit sync album: ") +
          describeException(std::current_exception()) + QLatin1Char('\n') + currentStackTrace());
    }
  }
  if (!users || !users->current()) {
    log(QStringLiteral("❌ getVerifyStatus: current is null"));
  } else {
    try {
      auto verifying = writeInTurn(tail, users, verifiedMark);
      co_await std::move(verifying);
    } catch (...) {
      log(QStringLiteral("⚠️ leave edit getVerifyStatus: ") +
          describeException(std::current_exception()));
    }
  }
  // The own profile tab shows the cover first again, once now and once more after the frame that
  // draws the new record, which may have moved its carousel.
  notifyProfileCarouselReset();
  runAtNextFrameStart(notifyProfileCarouselReset);
}

}  // namespace

EditProfileLogic::EditProfileLogic(std::unique_ptr<EditProfileState> state,
                                   std::function<UserService*()> users, QObject* parent)
    : QObject(parent),
      m_state(std::move(state)),
      m_users(std::move(users)),
      m_lastWrite(std::make_shared<Completer<>>()) {
  // The queue starts with a finished turn; without this the first write would wait for one that
  // never ends.
  m_lastWrite->complete();
}

EditProfileLogic::~EditProfileLogic() = default;

EditProfileLogic& EditProfileLogic::findOrRegister() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (auto* logic = registry.tryFind<EditProfileLogic>()) return *logic;
  return registry.put(std::make_shared<EditProfileLogic>(std::make_unique<EditProfileState>()));
}

std::shared_ptr<EditProfileLogic> EditProfileRegistration::makeLogic() {
  return std::make_shared<EditProfileLogic>(std::make_unique<EditProfileState>());
}

UserService* EditProfileLogic::users() const {
  // A lookup passed to the constructor decides alone, even when it answers null; the registry is
  // asked only when none was passed.
  return m_users ? m_users() : ServiceRegistry::instance().tryFind<UserService>();
}

// With the cover and slot 1 filled, a tap on empty slot 4 answers 2, or 3 while slot 2 has an
// upload running. A tap on slot 1 answers 1, as it replaces that photo. When each empty slot is
// loading, the tapped slot itself is answered.
int EditProfileLogic::resolveLifestyleUploadSlot(const Person& member, int slot, int album) const {
  if (slot < 1 || slot >= kSlots) return slot;
  const QStringList shown = shownSlots(member);
  if (Person::isUsablePhotoUrl(shown.value(slot))) return slot;
  for (int i = 1; i < kSlots; ++i) {
    if (!Person::isUsablePhotoUrl(shown.value(i)) && !m_state->isLoading(album, i)) return i;
  }
  return slot;
}

QCoro::Task<> EditProfileLogic::updatePhotoWithIndex(QByteArray display, QByteArray original,
                                                     int slot) {
  UserService* service = users();
  if (!service || !service->current()) {
    log(QStringLiteral("❌ updatePhotoWithIndex: current is null"));
    toast(QStringLiteral("User data not loaded"));
    co_return;
  }
  const QPointer<UserService> member(service);
  // The album is fixed at the start, so the loading mark is set and removed for the same tile even
  // if the member turns to another album during the upload.
  const int album = activeAlbum(*service->current());
  const int target = resolveLifestyleUploadSlot(*service->current(), slot, album);
  if (target != slot) {
    log(QStringLiteral("📸 生活照补位：点击 slot=%1 → 实际写入 slot=%2")
            .arg(slot)
            .arg(target));
  }
  const LoadingPhotoSlot marker{album, target};
  // The editor's page may close while the upload runs; the upload still finishes.
  const QPointer<EditProfileState> state(m_state.get());
  // Past the first co_await nothing here touches `this`; the queue, the state and the service are
  // held through these copies.
  const std::shared_ptr<Completer<>> tail = m_lastWrite;
  state->addLoading(marker);
  // Runs on each way out after the mark is set, or the tile would go on showing as loading.
  const auto done = [state, marker] {
    if (state) state->removeLoading(marker);
  };
  const QString slotText = QString::number(target);

  QString displayUrl;
  QString originalUrl;
  try {
    auto storing = StorageService::storePersonalPhoto(
        display, false,
        {{QStringLiteral("slot"), slotText}, {QStringLiteral("which"), QStringLiteral("display")}});
    displayUrl = co_await std::move(storing);
    // Equal bytes are uploaded once, and both lists then hold the same link.
    originalUrl = displayUrl;
    if (original != display) {
      auto storingOriginal = StorageService::storePersonalPhoto(
          original, true,
          {{QStringLiteral("slot"), slotText},
           {QStringLiteral("which"), QStringLiteral("original")}});
      originalUrl = co_await std::move(storingOriginal);
    }
  } catch (...) {
    const QString error = describeException(std::current_exception());
    recordNonFatalError(error, {});
    log(QStringLiteral("❌ 照片上传失败: ") + error);
    // Upload failures end here, before the member record is touched, so the slot keeps its earlier
    // photo.
    toast(photoUploadFailClipboardUserHint());
    done();
    co_return;
  }

  std::exception_ptr failure;
  try {
    qsizetype photos = 0;
    qsizetype albums = 0;
    // Built on the member as stored when the write's turn comes: slot edits that other uploads,
    // swaps or removals wrote meanwhile stay.
    auto writing = writeInTurn(tail, member, [&](const Person& stored) -> std::optional<Person> {
      Person next = stored;
      // The originals are first lengthened to match `photos`, so the same index means the same
      // slot in both lists.
      next.photoOriginals = filledTo(next.photoOriginals, next.photos.size());
      putAt(next.photos, target, displayUrl);
      putAt(next.photoOriginals, target, originalUrl);
      putInAlbum(next.photoSchemes, album, target, displayUrl);
      putInAlbum(next.photoSchemeOriginals, album, target, originalUrl);
      log(QStringLiteral("✅ 更新照片方案: schemeIndex=%1, slot=%2, photoURL=%3")
              .arg(album)
              .arg(target)
              .arg(displayUrl));
      if (target == 0) next.isVerified = next.verifiedImages.contains(displayUrl);
      photos = next.photos.size();
      albums = next.photoSchemes.size();
      return next;
    });
    co_await std::move(writing);
    log(QStringLiteral("✅ 照片上传成功: slot=%1, photos.length=%2, schemes.length=%3")
            .arg(target)
            .arg(photos)
            .arg(albums));
  } catch (...) {
    // C++ allows no co_await inside a catch handler, so the exception is carried out to the report
    // below.
    failure = std::current_exception();
  }
  if (failure) {
    try {
      auto report = StorageService::copyUploadFailureToClipboard(
          failure, QStringLiteral("updatePhotoWithIndex_updateUser"), {},
          {{QStringLiteral("slot"), slotText}});
      co_await std::move(report);
    } catch (...) {
      // The report can fail as well; the loading mark is taken away before that error goes on to
      // the caller.
      done();
      throw;
    }
    const QString error = describeException(failure);
    recordNonFatalError(error, {});
    log(QStringLiteral("❌ 照片保存失败: ") + error);
    toast(mrv::tr(QStringLiteral("unknownError")));
  }
  done();
}

QCoro::Task<> EditProfileLogic::switchPhotoScheme(int index) {
  UserService* service = users();
  if (!service || !service->current()) {
    log(QStringLiteral("❌ switchPhotoScheme: current is null"));
    co_return;
  }
  // The index is kept in range before it is stored: 7 becomes 4 and -1 becomes 0.
  const int chosen = std::clamp(index, 0, kAlbums - 1);
  auto writing = writeInTurn(m_lastWrite, service, [chosen](const Person& stored) {
    QList<QStringList> schemes = stored.photoSchemes;
    QList<QStringList> originals = stored.photoSchemeOriginals;
    albumAt(schemes, kAlbums - 1);
    albumAt(originals, kAlbums - 1);
    // A copy, not a reference: `photos` and the album are separate fields of the record, both
    // written below. If the new album has another cover, writeInTurn works out the verified mark.
    const QStringList photos = albumAt(schemes, chosen);
    const QStringList photoOriginals = albumAt(originals, chosen);
    log(QStringLiteral("🔄 切换照片方案: %1, photos.length=%2").arg(chosen).arg(photos.size()));
    return std::optional(stored.copyWith({.photos = photos,
                                          .photoOriginals = photoOriginals,
                                          .photoSchemes = schemes,
                                          .photoSchemeOriginals = originals,
                                          .activePhotoSchemeIndex = chosen}));
  });
  co_await std::move(writing);
  // Reached only when the write succeeded, since a failure leaves through the co_await above.
  log(QStringLiteral("✅ 照片方案切换成功: index=%1").arg(chosen));
}

QCoro::Task<> EditProfileLogic::swapPhotos(int from, int to) {
  if (from < 0 || from >= kSlots || to < 0 || to >= kSlots) {
    log(QStringLiteral("⚠️ 照片交换失败：索引无效 from=%1, slot=%2")
            .arg(from)
            .arg(to));
    co_return;
  }
  auto writing = writeInTurn(m_lastWrite, users(), [from, to](const Person& stored) {
    const int a = activeAlbum(stored);
    // Both slots must exist before the swap: exchanging 1 and 4 needs at least five entries, so
    // shorter lists are filled up with empty texts.
    const int last = std::max(from, to) + 1;
    Person next = stored;
    // The same swap is made in all four lists, so a photo and its original stay together in the
    // album and in the member's own lists. The pointers stay valid because each albumAt call can
    // grow only its own list of albums.
    for (QStringList* list :
         {&albumAt(next.photoSchemes, a), &albumAt(next.photoSchemeOriginals, a), &next.photos,
          &next.photoOriginals}) {
      *list = filledTo(*list, last);
      list->swapItemsAt(from, to);
    }
    log(QStringLiteral("🔄 交换照片（方案%1）：from=%2 -> slot=%3").arg(a).arg(from).arg(to));
    return std::optional(next);
  });
  co_await std::move(writing);
}

QCoro::Task<> EditProfileLogic::removePhoto(int slot) {
  if (slot < 0 || slot >= kSlots) co_return;
  auto writing = writeInTurn(m_lastWrite, users(), [slot](const Person& stored) {
    const int a = activeAlbum(stored);
    Person next = stored;
    // The slot is emptied and not taken out, so the photos after it keep their places. Removing
    // slot 2 leaves slot 3 at index 3.
    albumAt(next.photoSchemes, a)[slot] = QString();
    albumAt(next.photoSchemeOriginals, a)[slot] = QString();
    // A slot beyond the end of `photos` is empty already, so that list is not lengthened for it.
    if (slot < next.photos.size()) next.photos[slot] = QString();
    putAt(next.photoOriginals, slot, QString());
    return std::optional(next);
  });
  co_await std::move(writing);
}

QCoro::Task<> EditProfileLogic::syncActiveAlbumForProfileCarousel() {
  UserService* service = users();
  // Without a member this ends quietly, whereas writeInTurn would throw.
  if (!service || !service->current()) co_return;
  auto writing = writeInTurn(m_lastWrite, service, alignedAlbums);
  co_await std::move(writing);
}

QCoro::Task<> EditProfileLogic::getVerifyStatus() {
  UserService* service = users();
  if (!service || !service->current()) {
    log(QStringLiteral("❌ getVerifyStatus: current is null"));
    co_return;
  }
  auto writing = writeInTurn(m_lastWrite, service, verifiedMark);
  co_await std::move(writing);
}

bool EditProfileLogic::enablePhotoJiggleMode() {
  m_state->setPhotoJiggleMode(true);
  return true;
}

bool EditProfileLogic::disablePhotoJiggleMode() {
  m_state->setPhotoJiggleMode(false);
  return false;
}

void EditProfileLogic::onClose() {
  // The queue and the service are looked up now and handed over, as the controller may be gone
  // before the steps finish.
  spawn(finalizeOnLeaveEdit(m_lastWrite, users()), QStringLiteral("EditProfileLogic.onClose"));
}

void EditProfileLogic::openPhotoPicker(EditProfileMember* shown, int slot,
                                       const QStringList& schemePhotos) {
  if (!shown || !shown->person()) return;
  const Person& member = *shown->person();
  PhotoPickerArgs args;
  args.slot = slot;
  // The sheet's callbacks can run after the controller has gone, so they hold a guarded pointer
  // and then do nothing.
  const QPointer<EditProfileLogic> self(this);
  args.onCropped = [self](QByteArray display, QByteArray original, int at) -> QCoro::Task<> {
    if (!self) co_return;
    auto update = self->updatePhotoWithIndex(std::move(display), std::move(original), at);
    co_await std::move(update);
  };
  const QString url = schemePhotos.value(slot);
  // Deletion is offered only for a tile with a usable photo; for an empty tile, or a slot outside
  // the list, `onDelete` stays unset.
  if (Person::isUsablePhotoUrl(url)) {
    args.currentPhotoUrl = url;
    args.onDelete = [self, slot]() -> QCoro::Task<> {
      if (!self) co_return;
      auto removing = self->removePhoto(slot);
      co_await std::move(removing);
    };
  }
  // The originals of the active album, whichever album page the tile is on.
  const QString original = member.photoSchemeOriginals.value(activeAlbum(member)).value(slot);
  if (!original.isEmpty()) args.currentPhotoOriginalUrl = original;
  args.context = QPointer<QObject>(shown);
  spawn(openPhotoPickerSheet(std::move(args)), QStringLiteral("EditProfileLogic.openPhotoPicker"));
}

void EditProfileLogic::dropPhoto(int from, int to) {
  // Drops count only in jiggle mode, and a photo dropped on its own tile starts no write.
  if (!m_state->photoJiggleMode() || from == to) return;
  spawn(swapPhotos(from, to), QStringLiteral("EditProfileLogic.swapPhotos"));
}

void EditProfileLogic::confirmPhotoDeletion(int slot) {
  const QPointer<EditProfileLogic> self(this);
  // The lambda takes its values as parameters, which are copied into the coroutine's frame.
  // Captures would live in the temporary lambda, which is destroyed before the dialog is answered.
  spawn(
      [](QPointer<EditProfileLogic> logic, int at) -> QCoro::Task<> {
        auto asking = OverlayService::instance().confirm(
            mrv::tr(QStringLiteral("photoDeletionDialogTitle")), QString(),
            mrv::tr(QStringLiteral("cancel")), mrv::tr(QStringLiteral("confirm")));
        const bool confirmed = co_await std::move(asking);
        if (confirmed && logic) {
          spawn(logic->removePhoto(at), QStringLiteral("EditProfileLogic.removePhoto"));
        }
      }(self, slot),
      QStringLiteral("EditProfileLogic.confirmPhotoDeletion"));
}

void EditProfileLogic::pageSwiped(int index) {
  // The shown index follows the swipe at once, and the write comes after it; a failed write does
  // not turn the index back here.
  m_state->setCurrentSchemeIndex(index);
  spawn(switchPhotoScheme(index), QStringLiteral("EditProfileLogic.switchPhotoScheme"));
}

void EditProfileLogic::openAlbumsSheet(EditProfileMember* shown) {
  if (!shown || !shown->person()) return;
  spawn(chooseAlbum(*shown->person()), QStringLiteral("EditProfileLogic.chooseAlbum"));
}

// Takes the member by value, as the coroutine outlives the call that started it. `chosen` stays
// empty when the sheet closes without a choice, and then nothing is written.
QCoro::Task<> EditProfileLogic::chooseAlbum(Person shown) {
  const QPointer<EditProfileLogic> self(this);
  std::optional<int> chosen;
  // The sheet closes itself on a choice, before the switch starts.
  auto choosing = showPhotoSchemesBottomSheet(std::move(shown), [&chosen](int i) { chosen = i; });
  co_await std::move(choosing);
  if (!chosen || !self) co_return;
  auto switching = switchPhotoScheme(*chosen);
  co_await std::move(switching);
  // Unlike a swipe, a choice from the sheet moves the shown index only after the write succeeded.
  // The controller is checked again because it may have gone during that write.
  if (self) self->m_state->setCurrentSchemeIndex(*chosen);
}

void EditProfileLogic::openPreview(EditProfileMember* shown) {
  if (!shown || !shown->person()) return;
  // The guarded pointer tracks the page's member object, so a closed editor shows as null once the
  // check is done.
  spawn(preview(*shown->person(), QPointer<QObject>(shown)),
        QStringLiteral("EditProfileLogic.preview"));
}

QCoro::Task<> EditProfileLogic::preview(Person shown, QPointer<QObject> page) {
  auto checking = canPreviewProfile(shown);
  const bool allowed = co_await std::move(checking);
  // The page, not this controller: the drawer's controller outlives every editor it served.
  if (!page) co_return;
  if (allowed) {
    // Without a registered router an allowed preview opens nothing.
    if (auto* router = ServiceRegistry::instance().tryFind<MarovineRouter>()) {
      router->push(ActivityPreviewRoute(std::move(shown)));
    }
    co_return;
  }
  auto warning = showPreviewWarningDialog(std::move(shown), std::move(page));
  co_await std::move(warning);
}

void EditProfileLogic::openBasicInformation(EditProfileMember* shown) {
  if (!shown || !shown->person()) return;
  showProfileInfoSheet(*shown->person());
}

void EditProfileLogic::openInterest(EditProfileMember* shown, const QString& key) {
  if (!shown || !shown->person()) return;
  showInterestSheet(*shown->person(), key);
}

}  // namespace mrv
