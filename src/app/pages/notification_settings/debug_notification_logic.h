#pragma once

#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "app/pages/page_logic_registration.h"

namespace mrv::platform::store {
class DocumentStore;
}

namespace mrv {

class AvatarNotificationService;

// A developer's page that explains why join-request pushes do or do not come: the member's newest
// inbox items, the presence of the member's push tokens, their repair, and the notification icon
// pipeline on the member's own photo. Everything it finds goes as lines into one output. It reads
// and writes the signed-in member's own documents only, and shows of a token only that it is there
// and its length.
class DebugNotificationLogic : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by DebugNotificationRegistration")
  Q_PROPERTY(QString outputText READ outputText NOTIFY outputChanged)
  Q_PROPERTY(bool running READ running NOTIFY runningChanged)

 public:
  static constexpr auto kPrompt = "点击下方按钮开始检查...";
  static constexpr int kNewest = 5;

  struct Dependencies {
    std::shared_ptr<platform::store::DocumentStore> store;  // the member's connection
    std::function<std::optional<QString>()> uid;
    // This device's push token; none when it cannot be had.
    std::function<QCoro::Task<std::optional<QString>>()> pushToken;
    std::shared_ptr<AvatarNotificationService> icons;
    // The member's own profile photo, the avatar test's subject.
    std::function<QString()> ownPhotoUrl;
    std::function<void(QString)> copy;

    static Dependencies fromApp();
  };

  explicit DebugNotificationLogic(Dependencies dependencies, QObject* parent = nullptr);
  ~DebugNotificationLogic() override;

  QString outputText() const { return m_outputText; }
  bool running() const { return m_running; }

  Q_INVOKABLE void checkNotifications();
  Q_INVOKABLE void checkMyToken();
  Q_INVOKABLE void refreshMyToken();
  Q_INVOKABLE void testAvatarDownload();
  Q_INVOKABLE void clear();
  Q_INVOKABLE void copyAll();

  // The actions, awaited (tests).
  enum class Action { Notifications, MyToken, RefreshToken, Avatar };
  QCoro::Task<> run(Action action);

 signals:
  void outputChanged();
  void runningChanged();

 private:
  void log(const QString& line);
  void header(const QString& title);
  void setRunning(bool running);
  QCoro::Task<> doCheckNotifications();
  QCoro::Task<> checkSecret(QString uid);
  QCoro::Task<> doCheckMyToken();
  QCoro::Task<> doRefreshMyToken();
  QCoro::Task<> doTestAvatarDownload();

  Dependencies m_deps;
  QString m_outputBuffer;
  QString m_outputText = QString::fromUtf8(kPrompt);
  bool m_running = false;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class DebugNotificationRegistration
    : public PageLogicRegistrationOf<DebugNotificationLogic, PageLogicKeeping::OwnedByPage> {
  Q_OBJECT
  QML_ELEMENT

 public:
  using PageLogicRegistrationOf::PageLogicRegistrationOf;

 protected:
  std::shared_ptr<DebugNotificationLogic> makeLogic() override;
};

}  // namespace mrv
