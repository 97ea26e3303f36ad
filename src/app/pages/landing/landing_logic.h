#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QStringList>

#include "app/pages/landing/landing_sign_in.h"
#include "app/pages/page_logic_registration.h"
#include "engine/clock.h"
#include "engine/service_registry.h"
#include "engine/subscription.h"

namespace mrv {

namespace platform::auth {
class IdentityProvider;
}
namespace platform::store {
class MapValue;
class Value;
}  // namespace platform::store

// The landing hero as the live configuration document `app_config/landing_slideshow` sets it.
struct LandingSlideshow {
  QStringList slideshowUrls;  // the enabled images, in order
  QString backgroundMode = QStringLiteral("slideshow");
  int solidColorIndex = 0;

  // A missing document reads as one without keys.
  static LandingSlideshow fromDocument(const platform::store::MapValue& data);
  bool operator==(const LandingSlideshow&) const = default;
};

// One flag per URL: the boolean entries of `value` in order (others take no place), then true for
// every URL without one.
QList<bool> parseSlideshowFlags(const platform::store::Value& value, int urlCount);

// The five fixed hero colours of the solid mode.
class LandingBackgroundPalette : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;
  // The index is clamped to 0..4 first.
  Q_INVOKABLE static QColor colorAt(int index);
};

// The landing page's controller: the hero configuration, the page the slideshow shows and its
// 4-second advance, and the sign-in buttons' busy flags.
class LandingLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("LandingPage makes the controller")
  Q_PROPERTY(bool googleBusy READ googleBusy NOTIFY busyChanged)
  Q_PROPERTY(bool appleBusy READ appleBusy NOTIFY busyChanged)
  Q_PROPERTY(bool telegramBusy READ telegramBusy NOTIFY busyChanged)
  Q_PROPERTY(bool facebookBusy READ facebookBusy NOTIFY busyChanged)
  // Whether this installation offers a provider (its settings are there); a button without one
  // looks unavailable and says so when tapped.
  Q_PROPERTY(bool googleAvailable READ googleAvailable CONSTANT)
  Q_PROPERTY(bool appleAvailable READ appleAvailable CONSTANT)
  Q_PROPERTY(bool telegramAvailable READ telegramAvailable CONSTANT)
  Q_PROPERTY(bool facebookAvailable READ facebookAvailable CONSTANT)
  Q_PROPERTY(QStringList slideshowUrls READ slideshowUrls NOTIFY slideshowChanged)
  Q_PROPERTY(QString backgroundMode READ backgroundMode NOTIFY slideshowChanged)
  Q_PROPERTY(int solidColorIndex READ solidColorIndex NOTIFY slideshowChanged)
  // Whether the hero shows the paged view (a page controller exists).
  Q_PROPERTY(bool paged READ paged NOTIFY slideshowChanged)
  Q_PROPERTY(int currentPage READ currentPage WRITE setCurrentPage NOTIFY currentPageChanged)

 public:
  static constexpr Millis kAdvanceInterval{4000};
  // The path of the public web site's policy page, for both links of the agreement line.
  static constexpr auto kPolicyUrl = "https://marovine.app/policy";

  explicit LandingLogic(QObject* parent = nullptr);
  ~LandingLogic() override;

  bool googleBusy() const { return m_googleBusy; }
  bool appleBusy() const { return m_appleBusy; }
  bool telegramBusy() const { return m_telegramBusy; }
  bool facebookBusy() const { return m_facebookBusy; }
  bool googleAvailable() const { return isAvailable(LandingProvider::Google); }
  bool appleAvailable() const { return isAvailable(LandingProvider::Apple); }
  bool telegramAvailable() const { return isAvailable(LandingProvider::Telegram); }
  bool facebookAvailable() const { return isAvailable(LandingProvider::Facebook); }
  const QStringList& slideshowUrls() const { return m_slideshow.slideshowUrls; }
  const QString& backgroundMode() const { return m_slideshow.backgroundMode; }
  int solidColorIndex() const { return m_slideshow.solidColorIndex; }
  bool paged() const { return m_paged; }
  bool advancing() const { return m_advance.isActive(); }
  int currentPage() const { return m_currentPage; }
  // The view reports a page the member turned to by hand.
  void setCurrentPage(int page);

  // Applies a configuration as a snapshot does: the page controller and timer start again.
  void applyLandingSlideshow(LandingSlideshow slideshow);

  // The provider buttons: each flow runs in the system browser and ends on the root route; a
  // second tap while its flow runs does nothing. Never fail outward.
  Q_INVOKABLE void signInWithGoogle();
  Q_INVOKABLE void signInWithApple();
  Q_INVOKABLE void signInWithFacebook();
  Q_INVOKABLE void signInWithTelegram();
  // The flows themselves, for callers that wait for their end.
  QCoro::Task<> signInWith(LandingProvider provider);
  Q_INVOKABLE void openEmailSignIn();
  Q_INVOKABLE void openPolicy();

 signals:
  void busyChanged();
  void slideshowChanged();
  void currentPageChanged();

 protected:
  void onInit() override;
  void onClose() override;

 private:
  static bool isAvailable(LandingProvider provider);
  bool& busyFlag(LandingProvider provider);
  void setBusy(LandingProvider provider, bool busy);
  QCoro::Task<> signInWithAccountProvider(LandingProvider provider);
  QCoro::Task<> signInWithTelegramFlow();
  void listenLandingSlideshow();
  void applyLandingSlideshowUrls();
  void advance();

  LandingSlideshow m_slideshow;
  bool m_googleBusy = false;
  bool m_appleBusy = false;
  bool m_telegramBusy = false;
  bool m_facebookBusy = false;
  bool m_paged = false;
  int m_currentPage = 0;
  Timer m_advance;
  Subscription m_listener;
};

class LandingRegistration : public PageLogicRegistrationOf<LandingLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
