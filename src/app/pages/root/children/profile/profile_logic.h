#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include "app/pages/page_logic_registration.h"
#include "engine/service_registry.h"

namespace mrv {

// The own profile tab's controller: the signed-in member as others see them, followed live
// through the member service, the carousel's shown photo, and the floating capsule of the edit
// and drawer buttons, which hides while the member scrolls back up and shows again on the way
// down and whenever the tab is entered.
class ProfileLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by ProfileRegistration")
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY memberChanged)
  // Whether the member's record has arrived; until then the tab shows that it is loading.
  Q_PROPERTY(bool loaded READ loaded NOTIFY memberChanged)
  Q_PROPERTY(QVariantMap member READ member NOTIFY memberChanged)
  Q_PROPERTY(QStringList photos READ photos NOTIFY memberChanged)
  // The about sections: [{key, title, rows: [{key, icon, texts}]}], only those with rows.
  Q_PROPERTY(QVariantList sections READ sections NOTIFY memberChanged)
  Q_PROPERTY(int heroIndex READ heroIndex WRITE setHeroIndex NOTIFY heroIndexChanged)
  Q_PROPERTY(int heroResetCount READ heroResetCount NOTIFY heroIndexChanged)
  Q_PROPERTY(bool actionsVisible READ actionsVisible NOTIFY actionsVisibleChanged)

 public:
  static constexpr int kTab = 3;

  explicit ProfileLogic(QObject* parent = nullptr);
  ~ProfileLogic() override;

  void onInit() override;
  void onReady() override;
  void onClose() override;

  bool signedIn() const;
  bool loaded() const { return !m_member.isEmpty(); }
  QVariantMap member() const { return m_member; }
  QStringList photos() const { return m_photos; }
  QVariantList sections() const { return m_sections; }
  int heroIndex() const { return m_heroIndex; }
  void setHeroIndex(int index);
  int heroResetCount() const { return m_heroResetCount; }
  bool actionsVisible() const { return m_actionsVisible; }

  Q_INVOKABLE void onPageEnter();
  Q_INVOKABLE void resetHeroCarouselAfterEdit();
  // The list's scrolling: towards its start hides the capsule, towards its end shows it.
  Q_INVOKABLE void onProfileScroll(qreal delta);
  // The capsule and the share button.
  Q_INVOKABLE void openEditor();
  Q_INVOKABLE void openDrawer();
  Q_INVOKABLE void share();

  QCoro::Task<> editProfile();

 signals:
  void memberChanged();
  void heroIndexChanged();
  void actionsVisibleChanged();

 private:
  void rebuild();
  void setActionsVisible(bool visible);

  QVariantMap m_member;
  QStringList m_photos;
  QVariantList m_sections;
  int m_heroIndex = 0;
  int m_heroResetCount = 0;
  bool m_actionsVisible = true;
  QMetaObject::Connection m_memberWatch;
  QMetaObject::Connection m_tabWatch;
};

// Gives ProfilePage its controller, registered for as long as the page is open.
class ProfileRegistration : public PageLogicRegistrationOf<ProfileLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
