#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "app/models/venue.h"

class QQuickItem;

namespace mrv {

// The desktop's share targets for one link, shown under its QR presentation: the link to the
// clipboard, an e-mail through the desktop's mail program, and the presentation itself kept as a
// PNG (through the save chooser) or put on the clipboard as a picture.
class ShareSheetLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the share operations")
  Q_PROPERTY(QString link READ link CONSTANT)
  // The name the saved picture is offered under (without ".png").
  Q_PROPERTY(QString pictureName READ pictureName WRITE setPictureName NOTIFY pictureNameChanged)

 public:
  // What a saved picture is made at and which notices it gives.
  struct Saving {
    qreal pixelRatio = 3;
    QString savedText;
    QString failedText;
  };
  static constexpr qreal kCapturePixelRatio = 3;

  ShareSheetLogic(QString link, QString subject, Saving saving, QObject* parent = nullptr);

  QString link() const { return m_link; }
  QString pictureName() const { return m_pictureName; }
  void setPictureName(const QString& name);

  // The link on the clipboard, with its notice.
  Q_INVOKABLE void copyLink();
  // A new message in the desktop's mail program with the subject and the link as its body.
  Q_INVOKABLE void sendByEmail();
  // `area` rendered at the saving ratio and kept as a PNG; the notice tells how it went.
  Q_INVOKABLE void savePicture(QQuickItem* area);
  // `area` rendered at the capture ratio and put on the clipboard as a picture.
  Q_INVOKABLE void copyPicture(QQuickItem* area);

  QCoro::Task<bool> save(QQuickItem* area);
  QCoro::Task<bool> copy(QQuickItem* area);
  // The mail link: mailto: with the subject and the body.
  QUrl mailUrl() const;

  // `item` as it is drawn, at `pixelRatio` times its size; a null image when it has no window or
  // no size.
  static QCoro::Task<QImage> capture(QPointer<QQuickItem> item, qreal pixelRatio);
  // The picture as PNG bytes; empty when it cannot be encoded.
  static QByteArray pngOf(const QImage& image);

 signals:
  void pictureNameChanged();

 private:
  QString m_link;
  QString m_subject;
  Saving m_saving;
  QString m_pictureName = QStringLiteral("marovine_qr");
};

// The look of a branded QR card: an optional cover photo behind it, an optional centre symbol.
struct BrandedShareQrStyle {
  QString coverUrl;
  int icon = 0;  // a Material Symbols code point; 0 for none
};

// The branded QR card of `link` in a dialog with its share targets; ends when the dialog closes.
QCoro::Task<> showBrandedShareQrDialog(QString link, BrandedShareQrStyle style, QString caption,
                                       QString title);

// Sharing a member, an activity or a venue. Each makes the thing's attributed link, records it in
// the link index, hands it to the desktop (the clipboard, with a notice) and, while `context` is
// still there, shows its QR presentation with the share targets. Neither fails towards the caller:
// the index and the readable name log their own failures.
class ProfileShareSheet {
 public:
  static constexpr auto kActivityCaption = "Scan to join my event";
  static constexpr auto kAddFriendCaption = "Scan to add me";

  // The member's name card; nothing for a member without a public ID (with a notice). Gives the
  // link once the dialog is open.
  static QCoro::Task<QString> openForPerson(models::Person person, QPointer<QObject> context);
  // The member's own profile link from the add-friend screen, shown as the branded card under
  // `title` in `style`; nothing for a member without a public ID (with a notice). Gives the link
  // once the dialog is closed.
  static QCoro::Task<QString> openForOwnCard(models::Person person, QString title,
                                             BrandedShareQrStyle style, QPointer<QObject> context);
  // The activity's branded card under its readable name (made on the first share); nothing for
  // an activity without an id. Gives the link once the dialog is closed.
  static QCoro::Task<QString> openForActivity(models::Activity activity, QPointer<QObject> context);
  // The venue's card with its logo in the middle; nothing for a venue without an id. Gives the
  // link once the dialog is open.
  static QCoro::Task<QString> openForCommercialPresence(models::Venue venue,
                                                        QPointer<QObject> context);

  // The label a venue's link is indexed under: its legal name, else its shown name, else its id.
  static QString venueLabel(const models::Venue& venue);
};

}  // namespace mrv
