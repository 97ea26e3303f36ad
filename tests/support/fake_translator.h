#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <functional>

namespace mrv::test {

// A loopback stand-in for the machine translator of language packs. Each whole request is kept
// (its target language, its text and its authorization header) and answered by `translate`, or
// with the next status of `statuses` while there is one (its body the next of `bodies`, else
// "{}"). The answer splits the text into two
// segments, as the translator does with long texts.
class FakeTranslator {
 public:
  struct Request {
    QString language;
    QString text;
    QByteArray authorization;
  };

  FakeTranslator() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server.nextPendingConnection();
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QTcpSocket::readyRead,
                       [this, socket, buffer] { receive(socket, *buffer); });
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

  QTcpServer server;
  // Marks every line, keeping its protected placeholders.
  std::function<QString(const QString& language, const QString& text)> translate =
      [](const QString& language, const QString& text) {
        QStringList lines = text.split(QLatin1Char('\n'));
        for (QString& line : lines) {
          if (!line.trimmed().isEmpty())
            line = QLatin1Char('[') + language + QStringLiteral("] ") + line;
        }
        return lines.join(QLatin1Char('\n'));
      };
  QList<int> statuses;
  QList<QByteArray> bodies;
  QList<Request> requests;
  // Told of each request as it arrives.
  std::function<void()> received;

 private:
  void receive(QTcpSocket* socket, QByteArray& buffer) {
    buffer.append(socket->readAll());
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    QByteArray authorization;
    const QList<QByteArray> head = buffer.left(end).split('\n');
    for (const QByteArray& line : head) {
      const QByteArray lower = line.toLower();
      if (lower.startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
      if (lower.startsWith("authorization:")) authorization = line.mid(14).trimmed();
    }
    if (buffer.size() < end + 4 + length) return;
    const QUrl target(QString::fromLatin1(head.first().split(' ').value(1)));
    QByteArray form = buffer.mid(end + 4, length);
    buffer.clear();
    form.replace('+', ' ');
    const QString text = QUrl::fromPercentEncoding(form.mid(form.indexOf("q=") + 2));
    const QString language = QUrlQuery(target).queryItemValue(QStringLiteral("tl"));
    requests.append({language, text, authorization});
    if (received) received();
    int status = 200;
    QByteArray body;
    if (!statuses.isEmpty()) {
      status = statuses.takeFirst();
      body = bodies.isEmpty() ? QByteArray("{}") : bodies.takeFirst();
    } else {
      const QString answer = translate(language, text);
      const qsizetype half = answer.size() / 2;
      body = QJsonDocument(QJsonArray{QJsonArray{QJsonArray{answer.left(half), QString()},
                                                 QJsonArray{answer.mid(half), QString()}},
                                      QJsonValue(), QStringLiteral("en")})
                 .toJson(QJsonDocument::Compact);
    }
    socket->write("HTTP/1.1 " + QByteArray::number(status) +
                  " X\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }
};

}  // namespace mrv::test
