#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/models/person.h"
#include "app/services/user_service.h"
#include "engine/service_registry.h"

namespace mrv {
namespace platform::qr {
class QrCodes;
struct ScannedCode;
}  // namespace platform::qr
namespace platform::images {
class ImagePicker;
}

// The add-friend screen's controller: the member's own ID and QR card, scanning another member's
// card, and sharing the own profile link. A scan that names a member who is not yet a friend makes
// the two friends at once when the card carries that member's connect token (the backend checks
// it); a scan of oneself or of a friend, or one whose token the backend refuses, ends on that
// member's profile page. This desktop scans from a picture: a chosen file or a camera still.
class AddFriendLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by AddFriendRegistration")
  Q_PROPERTY(QString publicIdLine READ publicIdLine NOTIFY cardChanged)
  // What the own QR card holds; empty until the connect token is known.
  Q_PROPERTY(QString cardData READ cardData NOTIFY cardChanged)
  Q_PROPERTY(QString cardTitle READ cardTitle NOTIFY cardChanged)
  Q_PROPERTY(QString coverPhoto READ coverPhoto NOTIFY cardChanged)
  Q_PROPERTY(int cardIcon READ cardIcon CONSTANT)
  // The scanner takes pictures; false while a scan is handled or once the screen closes.
  Q_PROPERTY(bool scannerActive READ scannerActive NOTIFY scannerChanged)
  Q_PROPERTY(bool hasCamera READ hasCamera CONSTANT)

 public:
  using ConnectOutcome = UserService::ConnectOutcome;
  // The query parameter of the own card that carries the connect token.
  static constexpr auto kTokenParameter = "ct";
  static constexpr int kCardSide = 260;
  // The centre symbol of the own card and of the shared one (person_add).
  static constexpr int kCardIcon = 0xE7FE;

  struct Dependencies {
    std::function<std::optional<models::Person>()> member;
    std::function<std::optional<QString>()> signedInUid;
    std::function<QCoro::Task<ConnectOutcome>(models::Person, QString token)> connect;
    std::function<QCoro::Task<QString>()> connectToken;
    std::shared_ptr<platform::qr::QrCodes> codes;
    std::shared_ptr<platform::images::ImagePicker> picker;
    bool hasCamera = false;

    static Dependencies fromApp();
  };

  explicit AddFriendLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~AddFriendLogic() override;

  QString publicIdLine() const;
  QString cardData() const { return m_cardData; }
  QString cardTitle() const;
  QString coverPhoto() const;
  int cardIcon() const { return kCardIcon; }
  bool scannerActive() const { return m_scannerActive; }
  bool hasCamera() const { return m_deps.hasCamera; }
  bool isHandlingScan() const { return m_isHandlingScan; }
  bool hasConnected() const { return m_hasConnected; }

  // The picture chooser or a camera still, then the scan of what it gave.
  Q_INVOKABLE void scanPicture();
  Q_INVOKABLE void scanWithCamera();
  QCoro::Task<> scanFrom(bool camera);
  // One capture: the codes found in one picture, in the reader's order.
  QCoro::Task<> handleScannedBarcode(QList<platform::qr::ScannedCode> codes);
  // The profile link shared as every profile is (indexed, on the clipboard), then shown as the
  // branded card with the share targets.
  Q_INVOKABLE void shareProfileLink();
  QCoro::Task<> copyDocumentToActivitiesWeb();

  static QString normalizeScanValue(const QString& scanned);
  static QString extractPublicId(const QString& normalized);
  // The connect token an own card carries; empty when there is none.
  static QString extractConnectToken(const QString& normalized);
  static QString avatarSlotPhoto(const models::Person& member);

  // Tasks started from the view; tests wait on them.
  bool idle() const { return m_pending == 0; }

 signals:
  void cardChanged();
  void scannerChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  QCoro::Task<> openUserById(QString id, QString token);
  QCoro::Task<> connectScannedUser(models::Person scanned, QString token);
  QCoro::Task<> openProfile(QString uid);
  QCoro::Task<> loadCard();
  void stopScanner();
  void restartScanner();
  void track(QCoro::Task<> work);

  Dependencies m_deps;
  QString m_cardData;
  bool m_scannerActive = true;
  bool m_isHandlingScan = false;
  bool m_hasConnected = false;
  bool m_closed = false;
  int m_pending = 0;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace mrv
