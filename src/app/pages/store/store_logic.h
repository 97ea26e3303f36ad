#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/page_logic_registration.h"
#include "engine/alive.h"
#include "engine/service_registry.h"

namespace mrv {
namespace platform::store {
class DocumentStore;
}
namespace platform::functions {
class CallableFunctions;
}

// The reward-points exchange: the member's points and the two offers, more open invitations for
// some months and hiding the last-active time for some months. The backend spends the points and
// writes the purchase in one step; the page checks the balance first only to say so at once.
class StoreLogic : public QObject, public Service {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("StorePage makes the controller")
  Q_PROPERTY(int totalPoints READ totalPoints NOTIFY changed)
  Q_PROPERTY(int exchangeCount READ exchangeCount NOTIFY changed)
  Q_PROPERTY(int exchangeMonths READ exchangeMonths NOTIFY changed)
  Q_PROPERTY(int hideMonths READ hideMonths NOTIFY changed)
  Q_PROPERTY(int invitationPrice READ invitationPrice NOTIFY changed)
  // "yyyy-MM-dd" of the latest end of a hiding period, and whether that day is still ahead.
  Q_PROPERTY(QString latestHiddenEndText READ latestHiddenEndText NOTIFY changed)
  Q_PROPERTY(bool hiddenEndAhead READ hiddenEndAhead NOTIFY changed)

 public:
  // The most of each choice: the backend's exchange step takes no more.
  static constexpr int kMaxChoice = 1000;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::function<std::optional<QString>()> signedInUid;

    // The app's store, callable functions and signed-in member.
    static Dependencies fromApp();
  };

  explicit StoreLogic(Dependencies dependencies = Dependencies::fromApp(),
                      QObject* parent = nullptr);
  ~StoreLogic() override;

  int totalPoints() const { return static_cast<int>(m_totalPoints); }
  int exchangeCount() const { return m_exchangeCount; }
  int exchangeMonths() const { return m_exchangeMonths; }
  int hideMonths() const { return m_hideMonths; }
  int invitationPrice() const { return m_exchangeCount * m_exchangeMonths; }
  QString latestHiddenEndText() const { return m_latestHiddenEndText; }
  bool hiddenEndAhead() const;

  // Enough points for the invitations chosen (at least their price), and for the months of
  // hiding chosen (more points than months).
  bool checkCanExchange() const;
  bool checkCanExchangeHideOnlineTime() const;

  // Plus raises a choice only while the current choice is affordable, else says there are too few
  // points, and never past kMaxChoice, which it names; minus lowers it down to 1.
  Q_INVOKABLE void addExchangeCount();
  Q_INVOKABLE void addExchangeMonth();
  Q_INVOKABLE void addExchangeHideOnlineTimeMonth();
  Q_INVOKABLE void reduceExchangeCount();
  Q_INVOKABLE void reduceExchangeMonth();
  Q_INVOKABLE void reduceExchangeHideOnlineTimeMonth();
  // The confirm buttons: the confirmation dialog when the points suffice, then the exchange.
  Q_INVOKABLE void confirmInvitationExchange();
  Q_INVOKABLE void confirmHideOnlineTimeExchange();

  // The points and the latest hiding period, as the page starts with them.
  QCoro::Task<> load();
  QCoro::Task<> getTotalPoints();
  QCoro::Task<> chechLatestHideOnlineTime();
  QCoro::Task<> askAndExchangeInvitation();
  QCoro::Task<> askAndExchangeHideOnlineTime();
  // The exchanges themselves; too few points (here or at the backend) is said in a toast.
  QCoro::Task<> exchangeInvitation();
  QCoro::Task<> exchangeHideOnlineTime();

 signals:
  void changed();

 protected:
  void onInit() override;

 private:
  void raise(int& value, bool affordable);
  // Too few points are said at once; otherwise the member confirms. True to go on.
  QCoro::Task<bool> confirmExchange(bool affordable, QString description);
  void lower(int& value);
  // Spends points through the backend; the new balance, or none when there were too few.
  QCoro::Task<std::optional<QString>> spend(QString offer, int count, int months);
  void setLatestHiddenEnd(const QString& isoText);

  Dependencies m_deps;
  qint64 m_totalPoints = 0;
  int m_exchangeCount = 1;
  int m_exchangeMonths = 1;
  int m_hideMonths = 1;
  QString m_latestHiddenEndText;
  AliveFlag m_alive;
};

class StoreRegistration : public PageLogicRegistrationOf<StoreLogic> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;
};

}  // namespace mrv
