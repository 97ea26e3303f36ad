#pragma once

#include <QList>
#include <QObject>

namespace mrv {

// A photo slot of one album whose upload is running.
struct LoadingPhotoSlot {
  int schemeIndex = 0;
  int slot = 0;
  friend bool operator==(const LoadingPhotoSlot&, const LoadingPhotoSlot&) = default;
};

// What the profile editor's photo area shows besides the member record: the uploads under way.
class EditProfileState : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  const QList<LoadingPhotoSlot>& loadingPhotoSlots() const { return m_loading; }
  Q_INVOKABLE bool isLoading(int schemeIndex, int slot) const;
  // Adding a slot that is already there, or removing one that is not, changes nothing.
  void addLoading(LoadingPhotoSlot slot);
  void removeLoading(LoadingPhotoSlot slot);

 signals:
  void loadingPhotoSlotsChanged();

 private:
  QList<LoadingPhotoSlot> m_loading;
};

}  // namespace mrv
