#include "app/pages/video_splash/mapped_libraries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "support/temp_workspace.h"

namespace mrv {
namespace {

constexpr size_t kPages = 8;
const size_t kPageSize = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// Whether this process has the page of `address` in memory (its page table entry is present).
bool resident(const void* address) {
  QFile pagemap(QStringLiteral("/proc/self/pagemap"));
  if (!pagemap.open(QIODevice::ReadOnly)) return false;
  const auto page = reinterpret_cast<std::uintptr_t>(address) / kPageSize;
  if (!pagemap.seek(static_cast<qint64>(page * sizeof(std::uint64_t)))) return false;
  std::uint64_t entry = 0;
  if (pagemap.read(reinterpret_cast<char*>(&entry), sizeof entry) != sizeof entry) return false;
  return (entry >> 63) & 1;
}

// A file of kPages pages, each filled with its number, mapped privately and every page read.
class MappedFile {
 public:
  MappedFile(const QString& path, int protection) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    for (size_t page = 0; page < kPages; ++page)
      file.write(QByteArray(static_cast<qsizetype>(kPageSize), static_cast<char>('a' + page)));
    file.close();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    m_data = static_cast<char*>(mmap(nullptr, size(), protection, MAP_PRIVATE, fd, 0));
    ::close(fd);
    EXPECT_NE(m_data, MAP_FAILED);
    for (size_t page = 0; page < kPages; ++page) m_sum += m_data[page * kPageSize];
  }
  ~MappedFile() { munmap(m_data, size()); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  static size_t size() { return kPages * kPageSize; }
  char* page(size_t number) const { return m_data + number * kPageSize; }

 private:
  char* m_data = nullptr;
  int m_sum = 0;
};

TEST(MappedLibrariesTest, OnlyTheCleanPagesOfFilesMappedSinceTheSnapshotGoBackAndNothingIsLost) {
  test::TempWorkspace workspace;
  const MappedFile earlier(workspace.path(QStringLiteral("earlier")), PROT_READ);
  const MappedLibraries before = MappedLibraries::now();
  EXPECT_TRUE(before.contains(workspace.path(QStringLiteral("earlier"))));

  const MappedFile code(workspace.path(QStringLiteral("code")), PROT_READ);
  const MappedFile data(workspace.path(QStringLiteral("data")), PROT_READ | PROT_WRITE);
  data.page(1)[0] = 'X';
  // As the dynamic loader leaves relocated data: written, then made read-only.
  const MappedFile relocated(workspace.path(QStringLiteral("relocated")), PROT_READ | PROT_WRITE);
  relocated.page(1)[0] = 'Y';
  ASSERT_EQ(mprotect(relocated.page(0), MappedFile::size(), PROT_READ), 0);

  EXPECT_GE(MappedLibraries::releaseMappedSince(before), static_cast<qint64>(MappedFile::size()));

  EXPECT_FALSE(resident(code.page(0)));
  EXPECT_TRUE(resident(earlier.page(0)));
  EXPECT_TRUE(resident(data.page(1)));
  EXPECT_TRUE(resident(relocated.page(1)));
  // Every page reads as it did: the released ones come back from the file, the written ones
  // were kept.
  EXPECT_EQ(code.page(3)[0], 'd');
  EXPECT_EQ(data.page(1)[0], 'X');
  EXPECT_EQ(data.page(2)[0], 'c');
  EXPECT_EQ(relocated.page(1)[0], 'Y');
  EXPECT_EQ(earlier.page(0)[0], 'a');
}

}  // namespace
}  // namespace mrv

#endif
