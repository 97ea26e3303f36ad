#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace mrv {
namespace platform::functions {
class CallableFunctions;
}

// The bot-service page's controller: a one-time token with which the member binds the Tendro bot
// to the account. The backend makes and stores the token with its expiry; the page shows it to
// copy. The state lives as long as the page.
class ButlerServiceLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("ButlerServicePage makes the controller")
  Q_PROPERTY(QString token READ token NOTIFY changed)
  Q_PROPERTY(bool generating READ generating NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)

 public:
  static constexpr auto kStep = "createBotBindingToken";
  static constexpr auto kSignInFirst = "请先登录";

  struct Dependencies {
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::function<std::optional<QString>()> authUid;
    // Says that the token is on the clipboard.
    std::function<void(QString)> toast;

    static Dependencies fromApp();
  };

  explicit ButlerServiceLogic(Dependencies dependencies = Dependencies::fromApp(),
                              QObject* parent = nullptr);
  ~ButlerServiceLogic() override;

  QString token() const { return m_token; }
  bool generating() const { return m_generating; }
  QString error() const { return m_error; }
  // When the shown token stops working.
  QDateTime expiresAt() const { return m_expiresAt; }

  Q_INVOKABLE void generateToken();
  QCoro::Task<> generateTokenTask();
  // Puts the shown token on the clipboard; nothing without one.
  Q_INVOKABLE void copyToken();

 signals:
  void changed();

 private:
  Dependencies m_deps;
  QString m_token;
  QDateTime m_expiresAt;
  bool m_generating = false;
  QString m_error;
};

}  // namespace mrv
