#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "engine/service_registry.h"

namespace mrv {
namespace platform::functions {
class CallableFunctions;
}

// The support assistant's conversation: kept in memory for the run (a new run starts with the
// welcome message alone), each question sent to the backend's assistant step with the history
// so far. Registered the first time the assistant page opens, never removed.
class MarovineAIService : public QObject, public Service {
  Q_OBJECT
  // {text, isUser, isError, timeLabel} per entry, in order.
  Q_PROPERTY(QVariantList messages READ messageEntries NOTIFY messagesChanged)
  Q_PROPERTY(bool isLoading READ isLoading NOTIFY loadingChanged)
  // False once the backend has said that no assistant is set up or reachable: asked when the page
  // opens, and learnt again from every question.
  Q_PROPERTY(bool available READ available NOTIFY availableChanged)

 public:
  static constexpr auto kStep = "marovineAI";
  static const QString kWelcome;
  static const QString kFallback;

  struct ChatMessage {
    QString text;
    bool isUser = false;
    QDateTime time;
    bool isError = false;
  };

  struct Dependencies {
    std::shared_ptr<platform::functions::CallableFunctions> functions;
    std::function<std::optional<QString>()> uid;

    static Dependencies fromApp();
  };

  explicit MarovineAIService(Dependencies dependencies = Dependencies::fromApp(),
                             QObject* parent = nullptr);
  ~MarovineAIService() override;

  const QList<ChatMessage>& chatMessages() const { return m_messages; }
  QVariantList messageEntries() const;
  bool isLoading() const { return m_loading; }
  bool available() const { return m_available; }

  // Sends one question; the reply added (the answer or the fallback), or "" for a blank message.
  QCoro::Task<QString> sendMessage(QString message);
  // The page's send: the trimmed text, when there is one.
  Q_INVOKABLE void send(const QString& text);
  // Empties the conversation and adds the welcome message again.
  Q_INVOKABLE void clearHistory();
  // The clear dialog: clears only when the member confirms.
  Q_INVOKABLE void confirmClear();
  // Asks the backend whether an assistant is set up, without a question; `available` follows
  // its answer. Only a clear "unavailable" says no: a failure of the ask itself changes nothing.
  QCoro::Task<> checkAvailable();

  // A bubble's time label for an entry made at `time`, seen at `now`.
  static QString formatTime(const QDateTime& time, const QDateTime& now);

 signals:
  void messagesChanged();
  void loadingChanged();
  void availableChanged();
  // A reply or a question was added: the page scrolls to the end.
  void appended();

 protected:
  void onInit() override;

 private:
  void append(ChatMessage message);
  void setLoading(bool loading);
  void setAvailable(bool available);

  Dependencies m_deps;
  QList<ChatMessage> m_messages;
  bool m_loading = false;
  bool m_available = true;
};

}  // namespace mrv
