#include "app/pages/edit_profile/edit_profile_logic.h"

#include <QDebug>
#include <QPointer>
#include <algorithm>

#include "app/i18n/translator.h"
#include "app/models/person.h"
#include "app/pages/edit_profile/edit_profile_state.h"
#include "app/services/overlay/overlay_service.h"
#include "app/services/storage_service.h"
#include "app/services/user_service.h"
#include "app/utils/crash_reports.h"
#include "app/utils/photo_upload_diagnostics.h"
#include "engine/error.h"

namespace mrv {
namespace {

using models::Person;

void log(const QString& line) {
  qDebug().noquote() << line;
}

void toast(const QString& text) {
  OverlayService::instance().showToast(text, OverlayService::ToastKind::Error);
}

QStringList filledTo(QStringList list, qsizetype size) {
  while (list.size() < size) list.append(QString());
  return list;
}

// Index-aligned lists: the entry at `index` is set, the gap before it filled with empty texts.
void putAt(QStringList& list, int index, const QString& value) {
  list = filledTo(std::move(list), index + 1);
  list[index] = value;
}

void putInAlbum(QList<QStringList>& albums, int album, int slot, const QString& url) {
  while (albums.size() <= album) albums.append(filledTo({}, EditProfileLogic::kSlots));
  QStringList entries = filledTo(albums[album], EditProfileLogic::kSlots);
  putAt(entries, slot, url);
  albums[album] = entries;
}

QStringList shownSlots(const Person& member) {
  return Person::mergePhotosOverSchemeSlots(member.photos, member.rawActiveSchemeSlots());
}

}  // namespace

EditProfileLogic::EditProfileLogic(std::unique_ptr<EditProfileState> state,
                                   std::function<UserService*()> users, QObject* parent)
    : QObject(parent), m_state(std::move(state)), m_users(std::move(users)) {
  m_lastWrite.complete();
}

EditProfileLogic::~EditProfileLogic() = default;

EditProfileLogic& EditProfileLogic::findOrRegister() {
  ServiceRegistry& registry = ServiceRegistry::instance();
  if (auto* logic = registry.tryFind<EditProfileLogic>()) return *logic;
  return registry.put(std::make_shared<EditProfileLogic>(std::make_unique<EditProfileState>()));
}

UserService* EditProfileLogic::users() const {
  return m_users ? m_users() : ServiceRegistry::instance().tryFind<UserService>();
}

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
  const QPointer<EditProfileLogic> self(this);
  // An album index read from the store is kept inside the albums the editor offers.
  const int album =
      int(std::clamp<qint64>(service->current()->activePhotoSchemeIndex, 0, kAlbums - 1));
  const int target = resolveLifestyleUploadSlot(*service->current(), slot, album);
  if (target != slot) {
    log(QStringLiteral("📸 生活照补位：点击 slot=%1 → 实际写入 slot=%2")
            .arg(slot)
            .arg(target));
  }
  const LoadingPhotoSlot marker{album, target};
  // The editor's page may close while the upload runs; the upload still finishes.
  const QPointer<EditProfileState> state(m_state.get());
  state->addLoading(marker);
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
    toast(photoUploadFailClipboardUserHint());
    done();
    co_return;
  }

  Completer<> turn;
  Completer<> previous;
  if (self) {
    previous = std::exchange(self->m_lastWrite, turn);
  } else {
    previous.complete();
  }
  co_await previous;
  std::exception_ptr failure;
  try {
    // Built on the member as held now, not as it was before the uploads: slot edits that other
    // uploads wrote meanwhile stay.
    if (!member || !member->current()) throw notLoggedIn();
    Person next = *member->current();
    const qsizetype before = next.photos.size();
    next.photoOriginals = filledTo(next.photoOriginals, before);
    putAt(next.photos, target, displayUrl);
    putAt(next.photoOriginals, target, originalUrl);
    putInAlbum(next.photoSchemes, album, target, displayUrl);
    putInAlbum(next.photoSchemeOriginals, album, target, originalUrl);
    log(QStringLiteral("✅ 更新照片方案: schemeIndex=%1, slot=%2, photoURL=%3")
            .arg(album)
            .arg(target)
            .arg(displayUrl));
    if (target == 0) next.isVerified = next.verifiedImages.contains(displayUrl);
    const qsizetype photos = next.photos.size();
    const qsizetype albums = next.photoSchemes.size();
    auto writing = member->updateUser(std::move(next));
    co_await std::move(writing);
    log(QStringLiteral("✅ 照片上传成功: slot=%1, photos.length=%2, schemes.length=%3")
            .arg(target)
            .arg(photos)
            .arg(albums));
  } catch (...) {
    failure = std::current_exception();
  }
  turn.complete();
  if (failure) {
    try {
      auto report = StorageService::copyUploadFailureToClipboard(
          failure, QStringLiteral("updatePhotoWithIndex_updateUser"), {},
          {{QStringLiteral("slot"), slotText}});
      co_await std::move(report);
    } catch (...) {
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

}  // namespace mrv
