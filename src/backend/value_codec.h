#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include "platform/store/value.h"

namespace mrv::backend {

// The stored form of a document's data: a compact tagged binary encoding that keeps every value
// type apart (integers from doubles, timestamps, geo points, bytes, references) and the order of
// map keys. Texts are kept as UTF-16 so reading them back is a copy. Every document a write may
// store reads back: the encoder refuses ("invalid-argument") what the decoder would not read.
QByteArray encodeDocument(const platform::store::MapValue& data);
// Throws mrv::Error "data-loss" for bytes that are not a document: retrying will not help.
platform::store::MapValue decodeDocument(const QByteArray& bytes);
platform::store::MapValue decodeDocument(const char* data, qsizetype size);

// A document as the backend file stores it: the form above behind a checksum over the document's
// path, version and data, so that damage to any of them is found when it is read.
QByteArray encodeStoredDocument(const QString& path, qint64 version,
                                const platform::store::MapValue& data);
// Throws mrv::Error "data-loss" naming the document when its checksum does not match or the bytes
// are no document. A document stored before checksums were kept has none and is read as it is;
// its next write adds one.
platform::store::MapValue decodeStoredDocument(const QString& path, qint64 version,
                                               QByteArrayView stored);

}  // namespace mrv::backend
