#include "app/pages/video_splash/loaded_libraries.h"

#include <QFile>
#include <QVarLengthArray>
#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace mrv {

#if defined(__GLIBC__)
namespace {

struct Release {
  const LoadedLibraries* before = nullptr;
  quintptr pageSize = 0;
  qint64 released = 0;
};

// A library whose relocations write into its read-only segments holds pages of its own there.
bool patchesItsCode(const dl_phdr_info& library) {
  for (int i = 0; i < library.dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = library.dlpi_phdr[i];
    if (segment.p_type != PT_DYNAMIC) continue;
    const auto* entry = reinterpret_cast<const ElfW(Dyn)*>(library.dlpi_addr + segment.p_vaddr);
    for (; entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
    }
  }
  return false;
}

// Called with the dynamic loader's lock held: no library is loaded or unloaded meanwhile, so the
// ranges are still the library's when they are dropped.
int releaseIfNew(dl_phdr_info* library, size_t, void* data) {
  auto& release = *static_cast<Release*>(data);
  const QString path = QFile::decodeName(library->dlpi_name);
  if (path.isEmpty() || release.before->contains(path) || patchesItsCode(*library)) return 0;
  const quintptr page = release.pageSize;
  const auto pagesOf = [&](const ElfW(Phdr) & segment) {
    const quintptr first = library->dlpi_addr + segment.p_vaddr;
    return std::pair{first & ~(page - 1), (first + segment.p_memsz + page - 1) & ~(page - 1)};
  };
  // Every range is worked out before any is dropped: the segment table lies in the library's
  // first page, which a read after its drop would bring back (with its neighbours).
  QVarLengthArray<std::pair<quintptr, quintptr>, 4> writable;
  QVarLengthArray<std::pair<quintptr, quintptr>, 4> readOnly;
  for (int i = 0; i < library->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = library->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD) continue;
    ((segment.p_flags & PF_W) != 0 ? writable : readOnly).append(pagesOf(segment));
  }
  for (auto [start, end] : readOnly) {
    // A page that a writable segment touches stays: it holds relocated or changed data.
    for (const auto& [writableStart, writableEnd] : writable) {
      if (writableStart >= end || writableEnd <= start) continue;
      if (writableStart <= start)
        start = std::max(start, writableEnd);
      else
        end = std::min(end, writableStart);
    }
    if (end <= start) continue;
    if (madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0)
      release.released += static_cast<qint64>(end - start);
  }
  return 0;
}

}  // namespace

LoadedLibraries LoadedLibraries::now() {
  LoadedLibraries loaded;
  dl_iterate_phdr(
      [](dl_phdr_info* library, size_t, void* data) {
        const QString path = QFile::decodeName(library->dlpi_name);
        if (!path.isEmpty()) static_cast<QSet<QString>*>(data)->insert(path);
        return 0;
      },
      &loaded.m_paths);
  return loaded;
}

qint64 LoadedLibraries::releaseCodeLoadedSince(const LoadedLibraries& before) {
  Release release{&before, static_cast<quintptr>(sysconf(_SC_PAGESIZE)), 0};
  dl_iterate_phdr(releaseIfNew, &release);
  return release.released;
}

#else

LoadedLibraries LoadedLibraries::now() {
  return {};
}

qint64 LoadedLibraries::releaseCodeLoadedSince(const LoadedLibraries&) {
  return 0;
}

#endif

void LoadedLibraries::giveBackFreedHeap() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace mrv
