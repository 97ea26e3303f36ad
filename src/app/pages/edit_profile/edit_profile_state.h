#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>

namespace mrv {

// A photo slot of one album whose upload is running.
struct LoadingPhotoSlot {
  int schemeIndex = 0;
  int slot = 0;
  friend bool operator==(const LoadingPhotoSlot&, const LoadingPhotoSlot&) = default;
};

// What the profile editor's photo area shows besides the member record: the uploads under way,
// the album the carousel shows and whether the tiles are being rearranged.
class EditProfileState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("The editor's controller owns its state")
  // Changes with every upload that starts or ends, so that tiles re-read isLoading().
  Q_PROPERTY(int loadingCount READ loadingCount NOTIFY loadingPhotoSlotsChanged)
  Q_PROPERTY(int currentSchemeIndex READ currentSchemeIndex WRITE setCurrentSchemeIndex NOTIFY
                 currentSchemeIndexChanged)
  Q_PROPERTY(bool photoJiggleMode READ photoJiggleMode NOTIFY photoJiggleModeChanged)

 public:
  using QObject::QObject;

  const QList<LoadingPhotoSlot>& loadingPhotoSlots() const { return m_loading; }
  int loadingCount() const { return static_cast<int>(m_loading.size()); }
  Q_INVOKABLE bool isLoading(int schemeIndex, int slot) const;
  // Adding a slot that is already there, or removing one that is not, changes nothing.
  void addLoading(LoadingPhotoSlot slot);
  void removeLoading(LoadingPhotoSlot slot);

  int currentSchemeIndex() const { return m_currentSchemeIndex; }
  void setCurrentSchemeIndex(int index);
  bool photoJiggleMode() const { return m_photoJiggleMode; }
  void setPhotoJiggleMode(bool on);

 signals:
  void loadingPhotoSlotsChanged();
  void currentSchemeIndexChanged();
  void photoJiggleModeChanged();

 private:
  QList<LoadingPhotoSlot> m_loading;
  int m_currentSchemeIndex = 0;
  bool m_photoJiggleMode = false;
};

}  // namespace mrv
