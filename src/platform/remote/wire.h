#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include "platform/auth/auth_backend.h"
#include "platform/files/storage_backend.h"
#include "platform/messaging/push_messaging.h"
#include "platform/store/query_shape.h"
#include "platform/store/write.h"

namespace mrv {
class Error;
}

// The JSON forms that travel between the network server and the app's remote adapter
// (docs/server-protocol.md). Every decoder throws mrv::Error "invalid-argument" for a form it does
// not know, so a malformed message is refused where it enters, never half-read.
namespace mrv::platform::remote {

// Values keep their types apart (integers from doubles, timestamps, bytes, references) and maps
// keep the order of their keys.
QJsonValue encodeValue(const store::Value& value);
store::Value decodeValue(const QJsonValue& json);
QJsonValue encodeMap(const store::MapValue& map);
store::MapValue decodeMap(const QJsonValue& json);

QJsonObject encodeDocument(const store::DocumentData& document);
store::DocumentData decodeDocument(const QJsonValue& json);
QJsonArray encodeDocuments(const QList<store::DocumentData>& documents);
QList<store::DocumentData> decodeDocuments(const QJsonValue& json);

QJsonObject encodeQuery(const store::QueryShape& query);
store::QueryShape decodeQuery(const QJsonValue& json);

QJsonArray encodeWrites(const QList<store::Write>& writes);
QList<store::Write> decodeWrites(const QJsonValue& json);

QJsonObject encodeError(const Error& error);
Error decodeError(const QJsonValue& json);

// The records that travel as JSON objects, each by its one field table in wire.cpp: credentials,
// users, sessions, file metadata (settable and stored) and push devices.
template <class R>
QJsonObject encodeRecord(const R& record);
template <class R>
R decodeRecord(const QJsonValue& json);

// Field readers that refuse a missing or mistyped field.
QString textField(const QJsonObject& object, const char* key);
qint64 integerField(const QJsonObject& object, const char* key);
QJsonObject objectField(const QJsonObject& object, const char* key);

// One message: a JSON object in a text frame.
QByteArray toFrame(const QJsonObject& message);
// Throws "invalid-argument" for a frame that is no JSON object.
QJsonObject fromFrame(const QByteArray& frame);

}  // namespace mrv::platform::remote
