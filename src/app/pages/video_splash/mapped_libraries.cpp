#include "app/pages/video_splash/mapped_libraries.h"

#include <QFile>
#include <QList>
#include <optional>

#if defined(Q_OS_LINUX)
#include <sys/mman.h>
#endif

namespace mrv {
namespace {

// One mapping of /proc/self/smaps: "start-end perms offset dev inode [path]", then its fields.
struct Mapping {
  quintptr start = 0;
  quintptr end = 0;
  QByteArray perms;
  QString path;
  qint64 rssKb = 0;
  qint64 anonymousKb = -1;  // unknown until its field is read
};

// The value of a field line ("Rss:   12 kB") in kB.
qint64 kilobytesOf(const QByteArray& line) {
  return line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
}

// A header line: "start-end perms offset device inode [path]", the path (which may hold spaces)
// after padding. Fields follow their header, one per line ("Rss:   12 kB").
std::optional<Mapping> headerOf(const QByteArray& line) {
  QByteArray rest = line;
  QList<QByteArray> fields;
  for (int i = 0; i < 5 && !rest.isEmpty(); ++i) {
    rest = rest.trimmed();
    const qsizetype space = rest.indexOf(' ');
    fields.append(space < 0 ? rest : rest.left(space));
    rest = space < 0 ? QByteArray() : rest.mid(space);
  }
  if (fields.size() < 5 || fields[0].endsWith(':')) return std::nullopt;
  const qsizetype dash = fields[0].indexOf('-');
  bool startOk = false;
  bool endOk = false;
  Mapping mapping;
  mapping.start = fields[0].left(dash).toULongLong(&startOk, 16);
  mapping.end = fields[0].mid(dash + 1).toULongLong(&endOk, 16);
  if (dash < 0 || !startOk || !endOk) return std::nullopt;
  mapping.perms = fields[1];
  mapping.path = QString::fromUtf8(rest.trimmed());
  return mapping;
}

// From /proc/self/maps (headers only, quick to make) or /proc/self/smaps (with the fields).
QList<Mapping> readMappings(const QString& file) {
  QList<Mapping> mappings;
  QFile proc(file);
  if (!proc.open(QIODevice::ReadOnly)) return mappings;
  // Read whole before it is parsed: the file describes the mappings as they are while it is read.
  const QList<QByteArray> lines = proc.readAll().split('\n');
  for (const QByteArray& line : lines) {
    if (auto header = headerOf(line)) {
      mappings.append(*header);
    } else if (mappings.isEmpty()) {
      continue;
    } else if (line.startsWith("Anonymous:")) {
      mappings.last().anonymousKb = kilobytesOf(line);
    } else if (line.startsWith("Rss:")) {
      mappings.last().rssKb = kilobytesOf(line);
    }
  }
  return mappings;
}

bool isFile(const Mapping& mapping) {
  return mapping.path.startsWith(QLatin1Char('/'));
}

// Clean pages of a private file mapping that cannot be written: dropping them loses nothing.
bool canDropPages(const Mapping& mapping) {
  return mapping.perms.size() == 4 && mapping.perms[1] != 'w' && mapping.perms[3] == 'p' &&
         mapping.anonymousKb == 0 && mapping.rssKb > 0;
}

}  // namespace

MappedLibraries MappedLibraries::now() {
  MappedLibraries mapped;
  for (const Mapping& mapping : readMappings(QStringLiteral("/proc/self/maps")))
    if (isFile(mapping)) mapped.m_paths.insert(mapping.path);
  return mapped;
}

qint64 MappedLibraries::releaseMappedSince(const MappedLibraries& before) {
  qint64 released = 0;
#if defined(Q_OS_LINUX)
  for (const Mapping& mapping : readMappings(QStringLiteral("/proc/self/smaps"))) {
    if (!isFile(mapping) || before.contains(mapping.path) || !canDropPages(mapping)) continue;
    if (madvise(reinterpret_cast<void*>(mapping.start), mapping.end - mapping.start,
                MADV_DONTNEED) == 0) {
      released += mapping.rssKb * 1024;
    }
  }
#else
  Q_UNUSED(before);
#endif
  return released;
}

}  // namespace mrv
