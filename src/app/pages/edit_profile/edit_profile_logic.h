#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

#include "engine/completer.h"
#include "engine/service_registry.h"

namespace mrv {

namespace models {
struct Person;
}
class EditProfileState;
class UserService;

// The profile editor's controller. Every slot edit changes the slot in `photos` and in the active
// album together, with their originals, in one write of the member record through the member
// service. So far it holds the upload of one slot, which the drawer's cover shortcut also uses.
class EditProfileLogic : public QObject, public Service {
  Q_OBJECT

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

  // Uploads the display bytes (and the original, when it differs) and writes them into the slot,
  // or into the first free lifestyle slot for a tap on an empty one. Failures end in a toast and
  // write nothing.
  QCoro::Task<> updatePhotoWithIndex(QByteArray display, QByteArray original, int slot);

  // The slot an upload for `slot` of `album` goes to: the cover stays the cover and a filled
  // lifestyle slot is replaced in place; an empty one gives way to the first empty lifestyle slot
  // that has no upload running.
  int resolveLifestyleUploadSlot(const models::Person& member, int slot, int album) const;

 private:
  UserService* users() const;

  std::unique_ptr<EditProfileState> m_state;
  std::function<UserService*()> m_users;
  // The end of the latest upload's write: writes go one after the other, each built on the
  // member record that the write before it left.
  Completer<> m_lastWrite;
};

}  // namespace mrv
