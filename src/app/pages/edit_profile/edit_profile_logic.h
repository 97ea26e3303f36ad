#pragma once

#include <QtQml/qqmlregistration.h>
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/edit_profile/edit_profile_member.h"
#include "app/pages/edit_profile/edit_profile_state.h"
#include "app/pages/page_logic_registration.h"
#include "engine/completer.h"
#include "engine/service_registry.h"

namespace mrv {

class UserService;

// The profile editor's controller. Every slot edit changes the slot in `photos` and in the active
// album together, with their originals, in one write of the member record; switching albums copies
// the chosen album into `photos`; closing the editor aligns the active album with what it showed
// and works out the verified mark again. The drawer's cover shortcut uses its upload too, through a
// controller it registers for the rest of the run.
class EditProfileLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("EditProfilePage makes the controller")
  Q_PROPERTY(EditProfileState* editorState READ statePointer CONSTANT)

 public:
  static constexpr int kSlots = 6;
  static constexpr int kAlbums = 5;

  // Without `users`, the member service of the app's registry, looked up at each operation.
  explicit EditProfileLogic(std::unique_ptr<EditProfileState> state,
                            std::function<UserService*()> users = {}, QObject* parent = nullptr);
  ~EditProfileLogic() override;

  // The registered controller, or a new one registered for the rest of the run.
  static EditProfileLogic& findOrRegister();

  EditProfileState& state() const { return *m_state; }
  EditProfileState* statePointer() const { return m_state.get(); }

  // Uploads the display bytes (and the original, when it differs) and writes them into the slot,
  // or into the first free lifestyle slot for a tap on an empty one. Failures end in a toast and
  // write nothing.
  QCoro::Task<> updatePhotoWithIndex(QByteArray display, QByteArray original, int slot);

  // The slot an upload for `slot` of `album` goes to: the cover stays the cover and a filled
  // lifestyle slot is replaced in place; an empty one gives way to the first empty lifestyle slot
  // that has no upload running.
  int resolveLifestyleUploadSlot(const models::Person& member, int slot, int album) const;

  // Makes album `index` (kept within the five) the active one and copies it into `photos`. A
  // failed write reaches the caller.
  QCoro::Task<> switchPhotoScheme(int index);
  // Exchanges two slots of the active album, in `photos` and in both originals lists; indexes
  // outside the six slots write nothing.
  QCoro::Task<> swapPhotos(int from, int to);
  // Empties one slot of the active album and of `photos`; the stored file stays.
  QCoro::Task<> removePhoto(int slot);
  // The two steps that run when the editor closes; each works on the member as stored then.
  QCoro::Task<> syncActiveAlbumForProfileCarousel();
  QCoro::Task<> getVerifyStatus();

  Q_INVOKABLE bool enablePhotoJiggleMode();
  Q_INVOKABLE bool disablePhotoJiggleMode();

  // What the photo area asks of it.
  // The photo picker for one tile of an album page: its photo and original, when it has one, can
  // be edited or deleted.
  Q_INVOKABLE void openPhotoPicker(EditProfileMember* shown, int slot,
                                   const QStringList& schemePhotos);
  Q_INVOKABLE void dropPhoto(int from, int to);
  Q_INVOKABLE void confirmPhotoDeletion(int slot);
  // The member swiped the carousel to album `index`.
  Q_INVOKABLE void pageSwiped(int index);
  Q_INVOKABLE void openAlbumsSheet(EditProfileMember* shown);
  Q_INVOKABLE void openPreview(EditProfileMember* shown);
  // What the rest of the editor asks of it.
  Q_INVOKABLE void openBasicInformation(EditProfileMember* shown);
  Q_INVOKABLE void openInterest(EditProfileMember* shown, const QString& key);

  QCoro::Task<> chooseAlbum(models::Person shown);
  // The preview, or the list of what it still needs; nothing once `page` (what the editor's page
  // owns) has gone.
  QCoro::Task<> preview(models::Person shown, QPointer<QObject> page);

 protected:
  // Leaving the editor: the album alignment and the verified mark, finished in the background.
  void onClose() override;

 private:
  UserService* users() const;

  std::unique_ptr<EditProfileState> m_state;
  std::function<UserService*()> m_users;
  // The end of the latest write: writes go one after the other, each built on the member record
  // as stored when its turn comes. Shared with the leave steps, which outlive the controller.
  std::shared_ptr<Completer<>> m_lastWrite;
};

class EditProfileRegistration : public PageLogicRegistrationOf<EditProfileLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<EditProfileLogic> makeLogic() override;
};

}  // namespace mrv
