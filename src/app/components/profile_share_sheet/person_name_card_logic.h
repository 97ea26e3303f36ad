#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/services/profile_card_settings_service.h"
#include "engine/clock.h"
#include "engine/completer.h"

class QQuickItem;

namespace mrv {

class ShareSheetLogic;

// A member's name card in the share dialog: the member's photos as pages, the page the signed-in
// member last chose (their name-card settings), and the name, verified mark and chips under the
// photos. Turning to another page is remembered kSaveDelay later, once for a quick run of turns.
//
// The signed-in member's own card is also kept in file storage as a picture (photo, name and
// chips, no code) 1080 pixels wide, for places that show the member's card without the app: made
// as the card opens and kShotDelay after each turn, and sent only when what it shows changed.
class PersonNameCardLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the profile share")
  Q_PROPERTY(QStringList photos READ photos CONSTANT)
  Q_PROPERTY(int currentPage READ currentPage NOTIFY currentPageChanged)
  Q_PROPERTY(QString username READ username CONSTANT)
  Q_PROPERTY(bool verified READ verified CONSTANT)
  // Each chip: {symbol (code point), family (its font, "" for Material Symbols), label}.
  Q_PROPERTY(QVariantList chips READ chips CONSTANT)
  Q_PROPERTY(bool ownCard READ isOwnCard CONSTANT)
  // The photo of the stored picture: the page shown; empty without photos.
  Q_PROPERTY(QString shotPhotoUrl READ shotPhotoUrl NOTIFY currentPageChanged)
  // What the stored picture is made of; the view sets it.
  Q_PROPERTY(QQuickItem* shotArea READ shotArea WRITE setShotArea NOTIFY shotAreaChanged)

 public:
  static constexpr Millis kSaveDelay{400};
  static constexpr Millis kShotDelay{600};
  static constexpr int kShotWidth = 1080;

  // The sheet, when given, gets the picture name of the page shown.
  PersonNameCardLogic(models::Person person, ShareSheetLogic* sheet, QObject* parent = nullptr);
  ~PersonNameCardLogic() override;

  QStringList photos() const { return m_photos; }
  int currentPage() const { return m_currentPage; }
  QString username() const;
  bool verified() const { return m_person.isVerified; }
  QVariantList chips() const;
  bool isOwnCard() const;
  QString shotPhotoUrl() const;
  QQuickItem* shotArea() const;
  void setShotArea(QQuickItem* area);
  // The view's picture of `url` has loaded (or failed to).
  Q_INVOKABLE void shotPhotoSettled(const QString& url, bool loaded);
  // What the stored picture shows, as "|"-joined texts; a stored picture with another one is made
  // again.
  QString shotSignature() const;
  // "users/" + uid + "/share_card/profile.png".
  static QString shotPath(const QString& uid);

  // Loads the signed-in member's settings and opens on their page.
  void hydrate();
  // A swipe to page `page`; the page already shown is no turn.
  Q_INVOKABLE void setCurrentPage(int page);
  // The dialog is gone: a pending save is dropped.
  void close();

  // "marovine_card_" + public ID (the uid when blank) + "_p" + the page from 1.
  QString pictureName() const;
  // The gender and age text: "Male · 30", "30" for secret with a birthday, nothing otherwise.
  static std::optional<QString> genderAgeLabel(const models::Person& person);

 signals:
  void currentPageChanged();
  void shotAreaChanged();

 private:
  QCoro::Task<> load();
  void scheduleSave();
  void scheduleShot(Millis delay);
  QCoro::Task<> uploadShot();
  QCoro::Task<bool> shotPhotoLoaded(QString url);

  models::Person m_person;
  QStringList m_photos;
  QPointer<ShareSheetLogic> m_sheet;
  ProfileCardSettings m_settings;
  bool m_loaded = false;
  bool m_saveWaiting = false;  // a turn came before the settings: saved once they are in
  bool m_closed = false;
  int m_currentPage = 0;
  Timer m_saveTimer;
  Timer m_shotTimer;
  QPointer<QQuickItem> m_shotArea;
  // The view's last settled picture, and the wait for another one.
  QString m_settledPhoto;
  bool m_settledLoaded = false;
  QString m_awaitedPhoto;
  std::optional<Completer<bool>> m_photoWait;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
