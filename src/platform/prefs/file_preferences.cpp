#include "platform/prefs/file_preferences.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <condition_variable>
#include <mutex>

#include "engine/off_thread.h"
#include "platform/owner_only_files.h"

namespace mrv::platform {
namespace {

constexpr int kFormat = 1;

// Each value is stored with its type, so whole numbers stay whole numbers (and keep all 64
// bits, as text) and an empty list is not mistaken for anything else.
QJsonObject encode(const PrefValue& value) {
  return std::visit(
      [](const auto& v) -> QJsonObject {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, QString>) return {{"string", v}};
        if constexpr (std::is_same_v<T, qint64>) return {{"int", QString::number(v)}};
        if constexpr (std::is_same_v<T, double>) return {{"double", v}};
        if constexpr (std::is_same_v<T, bool>) return {{"bool", v}};
        if constexpr (std::is_same_v<T, QStringList>)
          return {{"list", QJsonArray::fromStringList(v)}};
      },
      value);
}

std::optional<PrefValue> decode(const QJsonValue& json) {
  const QJsonObject o = json.toObject();
  if (o.size() != 1) return std::nullopt;
  const QString type = o.begin().key();
  const QJsonValue v = o.begin().value();
  if (type == QLatin1String("string") && v.isString()) return v.toString();
  if (type == QLatin1String("int") && v.isString()) {
    bool ok = false;
    const qint64 n = v.toString().toLongLong(&ok);
    if (ok) return n;
  }
  if (type == QLatin1String("double") && v.isDouble()) return v.toDouble();
  if (type == QLatin1String("bool") && v.isBool()) return v.toBool();
  if (type == QLatin1String("list") && v.isArray()) {
    QStringList list;
    for (const auto& item : v.toArray()) {
      if (!item.isString()) return std::nullopt;
      list.append(item.toString());
    }
    return list;
  }
  return std::nullopt;
}

bool writeFile(const QString& path, const QMap<QString, PrefValue>& values) {
  QJsonObject encoded;
  for (auto it = values.cbegin(); it != values.cend(); ++it)
    encoded.insert(it.key(), encode(it.value()));
  const QJsonObject root{{"format", kFormat}, {"values", encoded}};

  makeOwnerOnlyFolder(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !makeOwnerOnly(file)) {
    qWarning().noquote() << "Preferences: cannot write" << path << ":" << file.errorString()
                         << "; trying again with the next change";
    return false;
  }
  const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);
  if (file.write(bytes) != bytes.size() || !file.commit()) {
    qWarning().noquote() << "Preferences: writing" << path << "failed:" << file.errorString()
                         << "; trying again with the next change";
    return false;
  }
  return true;
}

// Another store on the same file (a test reopening it, a service with its own) must read what
// this process has already changed, so opening one waits for the others' pending writes.
std::mutex& openStoresMutex() {
  static std::mutex m;
  return m;
}
QMultiHash<QString, FilePreferences*>& openStores() {
  static QMultiHash<QString, FilePreferences*> stores;
  return stores;
}

}  // namespace

struct FilePreferences::Writer {
  explicit Writer(QString file) : path(std::move(file)) {}

  const QString path;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<QMap<QString, PrefValue>> pending;
  quint64 scheduled = 0;
  quint64 finished = 0;
  bool lastWriteFailed = false;
  // One write at a time, so that an older state never lands over a newer one.
  bool writing = false;
  // A pool task is queued or running.
  bool queued = false;
  int writes = 0;

  // Writes the latest pending state; entered and left with `lock` held.
  void writeNext(std::unique_lock<std::mutex>& lock) {
    const QMap<QString, PrefValue> values = *std::exchange(pending, std::nullopt);
    const quint64 taken = scheduled;
    writing = true;
    lock.unlock();
    const bool ok = writeFile(path, values);
    lock.lock();
    writing = false;
    lastWriteFailed = !ok;
    ++writes;
    finished = taken;
    done.notify_all();
  }

  // With `mutex` held: a pool task for what is pending, unless one is on its way.
  static void startTask(const std::shared_ptr<Writer>& self) {
    if (self->queued || !self->pending) return;
    self->queued = true;
    offThreadPool().start([self] {
      std::unique_lock lock(self->mutex);
      while (self->pending && !self->writing) self->writeNext(lock);
      self->queued = false;
    });
  }
};

FilePreferences::FilePreferences(QString filePath)
    : m_path(std::move(filePath)), m_writer(std::make_shared<Writer>(m_path)) {
  {
    std::lock_guard lock(openStoresMutex());
    for (FilePreferences* other : openStores().values(m_path)) other->flush();
    openStores().insert(m_path, this);
  }
  load();
}

FilePreferences::~FilePreferences() {
  {
    std::lock_guard lock(openStoresMutex());
    openStores().remove(m_path, this);
  }
  flush();
  if (const int writes = writesMade(); writes > 0)
    qDebug().noquote() << "Preferences:" << m_path << "written" << writes << "times";
}

void FilePreferences::load() {
  QFile file(m_path);
  if (!file.exists()) return;
  if (!file.open(QIODevice::ReadOnly)) {
    qWarning().noquote() << "Preferences: cannot read" << m_path << ":" << file.errorString();
    return;
  }
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
  file.close();
  if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
    moveAside(parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                           : QStringLiteral("not a JSON object"));
    return;
  }
  const QJsonObject root = doc.object();
  if (root.value(QLatin1String("format")).toInt() != kFormat ||
      !root.value(QLatin1String("values")).isObject()) {
    moveAside(QStringLiteral("unknown format"));
    return;
  }
  const QJsonObject values = root.value(QLatin1String("values")).toObject();
  QStringList dropped;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (auto decoded = decode(it.value())) {
      m_values.insert(it.key(), *decoded);
    } else {
      dropped.append(it.key());
    }
  }
  // The next write leaves the dropped entries out of the file: the original is kept beside it.
  if (!dropped.isEmpty()) {
    const QString aside = asideName();
    const bool copied = QFile::copy(m_path, aside);
    qWarning().noquote() << "Preferences: dropping unreadable entries" << dropped.join(u',') << "of"
                         << m_path << ";"
                         << (copied ? "kept the original as " + aside
                                    : QStringLiteral("could not keep a copy of the original"));
  }
}

QString FilePreferences::asideName() const {
  return m_path + QStringLiteral(".corrupt-") +
         QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

void FilePreferences::moveAside(const QString& reason) {
  const QString aside = asideName();
  const bool moved = QFile::rename(m_path, aside);
  qWarning().noquote() << "Preferences: the file" << m_path << "is unreadable (" + reason + ");"
                       << (moved ? "moved it to " + aside
                                 : QStringLiteral("could not move it aside"))
                       << "and starting with empty preferences";
}

bool FilePreferences::schedule() {
  std::lock_guard lock(m_writer->mutex);
  m_writer->pending = m_values;
  ++m_writer->scheduled;
  Writer::startTask(m_writer);
  return !m_writer->lastWriteFailed;
}

void FilePreferences::flush() {
  std::unique_lock lock(m_writer->mutex);
  const quint64 target = m_writer->scheduled;
  while (m_writer->finished < target) {
    // Written here rather than waited for while the pool is busy with other work.
    if (m_writer->pending && !m_writer->writing) {
      m_writer->writeNext(lock);
    } else {
      m_writer->done.wait(lock);
    }
  }
  // What another thread changed meanwhile still goes through the pool.
  Writer::startTask(m_writer);
}

int FilePreferences::writesMade() const {
  std::lock_guard lock(m_writer->mutex);
  return m_writer->writes;
}

std::optional<PrefValue> FilePreferences::value(const QString& key) const {
  const auto it = m_values.constFind(key);
  if (it == m_values.constEnd()) return std::nullopt;
  return *it;
}

QStringList FilePreferences::keys() const {
  return m_values.keys();
}

bool FilePreferences::setValue(const QString& key, const PrefValue& value) {
  // Callers store the same hints again and again (on every member snapshot, every tab switch):
  // the store already holds the value, so it is not written again.
  if (const auto it = m_values.constFind(key); it != m_values.constEnd() && *it == value)
    return true;
  m_values.insert(key, value);
  return schedule();
}

bool FilePreferences::remove(const QString& key) {
  if (!m_values.contains(key)) return true;
  m_values.remove(key);
  return schedule();
}

bool FilePreferences::clear() {
  m_values.clear();
  return schedule();
}

}  // namespace mrv::platform
