/*
 * Checks that releasing the code loaded since a snapshot drops a library's read-only pages from
 * memory without changing what the library does. The order counts: take the snapshot, load the
 * fixture library, touch its pages, release, ask the kernel which pages are present, and only then
 * read again, because a read brings a page back.
 */
#include "app/pages/video_splash/loaded_libraries.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibrary>
#include <QtGlobal>

#if defined(__GLIBC__)
#include <unistd.h>

#include <cstdint>

namespace mrv {
namespace {

// Whether this process has the page of `address` in memory (its page table entry is present).
bool resident(const void* address) {
  QFile pagemap(QStringLiteral("/proc/self/pagemap"));
  if (!pagemap.open(QIODevice::ReadOnly)) return false;
  // The pagemap file holds one 64-bit entry per virtual page: with pages of 4096 bytes, address
  // 0x5000 is page 5 and its entry starts at byte 40.
  const auto page = reinterpret_cast<std::uintptr_t>(address) / sysconf(_SC_PAGESIZE);
  if (!pagemap.seek(static_cast<qint64>(page * sizeof(std::uint64_t)))) return false;
  std::uint64_t entry = 0;
  if (pagemap.read(reinterpret_cast<char*>(&entry), sizeof entry) != sizeof entry) return false;
  return (entry >> 63) & 1;
}

TEST(LoadedLibrariesTest, OnlyTheReadOnlyPagesOfLibrariesLoadedSinceGoBackAndNothingIsLost) {
  const LoadedLibraries before = LoadedLibraries::now();
  const QString fixture = QStringLiteral(MAROVINE_LOADED_LIBRARY_FIXTURE);
  ASSERT_FALSE(before.contains(fixture));
  QLibrary library(fixture);
  ASSERT_TRUE(library.load()) << library.errorString().toStdString();
  const auto table = reinterpret_cast<const unsigned char* (*)()>(library.resolve("fixtureTable"));
  const auto tableSize = reinterpret_cast<size_t (*)()>(library.resolve("fixtureTableSize"));
  const auto name = reinterpret_cast<const char* (*)(size_t)>(library.resolve("fixtureName"));
  const auto namedSlot = reinterpret_cast<size_t (*)()>(library.resolve("fixtureNamedSlot"));
  const auto call = reinterpret_cast<int (*)()>(library.resolve("fixtureCall"));
  ASSERT_TRUE(table && tableSize && name && namedSlot && call);
  EXPECT_TRUE(LoadedLibraries::now().contains(fixture));

  int sum = 0;
  for (size_t i = 0; i < tableSize(); i += 4096) sum += table()[i];
  EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
  EXPECT_STREQ(name(namedSlot()), "second");
  EXPECT_EQ(call(), 1);
  const unsigned char* middle = table() + tableSize() / 2;
  // resident also answers false when the pagemap cannot be read, so this check keeps the later
  // expectation of false from passing for that reason.
  ASSERT_TRUE(resident(middle));
  const auto earlier = reinterpret_cast<const void*>(&qVersion);
  EXPECT_NE(qVersion(), nullptr);

  EXPECT_GE(LoadedLibraries::releaseCodeLoadedSince(before), static_cast<qint64>(tableSize() / 2));

  EXPECT_FALSE(resident(middle));
  EXPECT_TRUE(resident(earlier));  // loaded before: left alone
  // The code and the constants come back from the file; the relocated constants and the data were
  // kept.
  sum = 0;
  for (size_t i = 0; i < tableSize(); i += 4096) sum += table()[i];
  EXPECT_EQ(sum, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8);
  EXPECT_STREQ(name(namedSlot()), "second");
  // The count goes on from 1 to 2, so the library's written data outlived the release.
  EXPECT_EQ(call(), 2);
}

}  // namespace
}  // namespace mrv

#endif
