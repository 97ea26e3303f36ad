/*
 * Gathers each connection's bytes in its own buffer until the headers and announced body are in,
 * stores the body, then sends a canned HTTP answer and closes. It all runs on Qt signals, so the
 * test's event loop must turn for anything to be answered.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace mrv::test {

// A loopback stand-in for the face-comparison service: answers each whole request with `status`
// and `body`, or stays silent while `silent` holds; keeps the request bodies it received.
class FakeFaceService {
 public:
  FakeFaceService() {
    // No port is named, so the system picks a free one, which url() reads back.
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server.nextPendingConnection();
      auto* buffer = new QByteArray;
      QObject::connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
      QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, buffer] {
        buffer->append(socket->readAll());
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        if (end < 0) return;
        qsizetype length = 0;
        for (const QByteArray& line : buffer->left(end).split('\n')) {
          // The 15 is the length of "content-length:"; trimming also drops the '\r' left by
          // splitting on '\n'.
          if (line.toLower().startsWith("content-length:"))
            length = line.mid(15).trimmed().toLongLong();
        }
        // With the headers ending at 100 and a length of 20, this waits for 124 bytes.
        if (buffer->size() < end + 4 + length) return;
        requests.append(buffer->mid(end + 4, length));
        buffer->clear();
        // The body is already kept, so a test can inspect a request that gets no answer.
        if (silent) return;
        socket->write("HTTP/1.1 " + QByteArray::number(status) +
                      " X\r\nContent-Type: application/json\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        socket->disconnectFromHost();
      });
    });
  }
  QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort())); }

  // The text of a form field of the last request.
  QByteArray field(const char* name) const {
    if (requests.isEmpty()) return {};
    const QByteArray& form = requests.last();
    const QByteArray marker = "name=\"" + QByteArray(name) + "\"";
    const qsizetype at = form.indexOf(marker);
    if (at < 0) return {};
    // The value lies between the part's blank line and the next boundary: "\r\n\r\nabc\r\n--"
    // yields "abc".
    const qsizetype start = form.indexOf("\r\n\r\n", at) + 4;
    return form.mid(start, form.indexOf("\r\n--", start) - start);
  }

  QTcpServer server;
  int status = 200;
  QByteArray body = R"({"confidence": 88.5})";
  bool silent = false;
  QList<QByteArray> requests;
};

}  // namespace mrv::test
