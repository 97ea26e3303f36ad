// The other process of the push tests: an app instance of one profile on the same backend file,
// reporting on standard output line by line.
//
//   cloud_test_helper listen FILE PROFILE_DIR [TOPIC]
//     prints "token TOKEN" (after subscribing to TOPIC when given), then "got ID KEY=VALUE" for
//     every foreground push, its data's "n" key shown, followed by "data ID JSON" with its whole
//     data map.
//   cloud_test_helper serve FILE N
//     runs the backend jobs of FILE as `marovine-backend serve` does, through the file's push
//     queue; once it has handed its Nth push over it prints "handed ID" and goes no further with
//     that job, as a process killed right after a hand-over.
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "backend/jobs/job_runner.h"
#include "backend/push_queue.h"
#include "engine/async.h"
#include "engine/completer.h"
#include "platform/messaging/push_messaging.h"

using namespace mrv::platform::messaging;

namespace {
void say(const QString& line) {
  std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
  std::fflush(stdout);
}
}  // namespace

int serveAndStall(const QString& file, int stallAfter) {
  auto queue = std::make_shared<mrv::backend::PushQueue>(file);
  int handed = 0;
  mrv::Completer<> never;
  const auto send = [&](QString token, RemoteMessage message) -> QCoro::Task<QString> {
    auto sending = queue->sendToToken(std::move(token), std::move(message));
    QString id = co_await std::move(sending);
    if (++handed == stallAfter) {
      say(QStringLiteral("handed ") + id);
      co_await never;
    }
    co_return id;
  };
  mrv::backend::JobRunner jobs(file, send);
  jobs.start();
  return QCoreApplication::exec();
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() == 4 && args[1] == QLatin1String("serve"))
    return serveAndStall(args[2], args[3].toInt());
  if (args.size() < 4 || args[1] != QLatin1String("listen")) return 2;
  // Signed out: the device's token is the device's alone.
  PushMessaging messaging(std::make_shared<mrv::backend::PushQueue>(args[2]),
                          std::make_shared<mrv::platform::FixedCallerIdentity>(), args[3]);
  const QString topic = args.value(4);
  mrv::Subscription foreground = messaging.onMessage([](const RemoteMessage& message) {
    say(QStringLiteral("got %1 n=%2")
            .arg(message.messageId, message.data.value(QStringLiteral("n"))));
    QJsonObject data;
    for (auto it = message.data.begin(); it != message.data.end(); ++it) data[it.key()] = *it;
    say(QStringLiteral("data %1 %2")
            .arg(message.messageId,
                 QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
  });
  mrv::spawn(
      [](PushMessaging& messaging, QString topic) -> QCoro::Task<> {
        try {
          const QString token = co_await messaging.getToken();
          if (!topic.isEmpty()) co_await messaging.subscribeToTopic(topic);
          say(QStringLiteral("token ") + token);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "%s\n", e.what());
          QCoreApplication::exit(1);
        }
      }(messaging, topic),
      QStringLiteral("helper"));
  return app.exec();
}
