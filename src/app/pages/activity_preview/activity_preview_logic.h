#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantMap>

#include "app/models/activity.h"
#include "app/models/person.h"
#include "engine/subscription.h"

namespace mrv {

class ExploreLogic;

// The profile preview's controller: the member's own published invitations as other members
// meet them on Explore (the Explore card of one host, built by the Explore controller), and the
// album chooser that switches which photo album that card shows. It follows the member's live
// invitations while the page is open. An Explore controller that it had to register for the card
// stays registered after the page goes.
class ActivityPreviewLogic : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QVariant member READ memberValue WRITE setMemberValue NOTIFY memberChanged)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(int pageCount READ pageCount NOTIFY changed)
  Q_PROPERTY(QVariantMap card READ card NOTIFY changed)
  // The Explore controller the card works through (an ExploreLogic).
  Q_PROPERTY(QObject* explore READ exploreObject NOTIFY changed)

 public:
  explicit ActivityPreviewLogic(QObject* parent = nullptr);
  ~ActivityPreviewLogic() override;

  // Shown in the preview: what other members can meet on Explore now.
  static bool isPublishedForPreview(const models::Activity& activity);

  QVariant memberValue() const { return QVariant::fromValue(m_member); }
  void setMemberValue(const QVariant& value);
  const models::Person& member() const { return m_member; }

  // "loading" until the first result, then "error", "empty" or "ready".
  QString status() const { return m_status; }
  QString errorText() const { return m_errorText; }
  // One page per published invitation, newest first; the page stays on the first.
  int pageCount() const { return static_cast<int>(m_published.size()); }
  const QList<models::Activity>& published() const { return m_published; }
  // The Explore card every page shows: the member as host, with all the published invitations.
  QVariantMap card() const { return m_card; }
  ExploreLogic* explore() const { return m_explore; }
  QObject* exploreObject() const;

  void classBegin() override {}
  void componentComplete() override { start(); }
  void start();

  // The album chooser, then the switch.
  Q_INVOKABLE void openAlbumChooser();
  QCoro::Task<> chooseAlbum();
  // Makes album `index` the active one through the member service; a failure is logged only and
  // the previous album stays.
  QCoro::Task<> switchAlbum(int index);

 signals:
  void memberChanged();
  void changed();

 private:
  void onSnapshot(const QList<models::Activity>& listed);
  void rebuildCard();

  models::Person m_member;
  bool m_started = false;
  QString m_status = QStringLiteral("loading");
  QString m_errorText;
  QList<models::Activity> m_published;
  QVariantMap m_card;
  QPointer<ExploreLogic> m_explore;
  Subscription m_live;
};

}  // namespace mrv
