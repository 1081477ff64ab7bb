#include "runtime/mapped_array.hpp"

#include <sys/mman.h>

namespace kv {

namespace {

void* checked(void* p, const char* what) {
  if (p == MAP_FAILED) array_fatal("Allocation would exceed memory limit for variable", what);
  return p;
}

void large_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

void* map_zeroed(std::size_t bytes, bool reserve, const char* what) {
  const int flags = MAP_PRIVATE | MAP_ANONYMOUS | (reserve ? 0 : MAP_NORESERVE);
  void* p = checked(::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0), what);
  large_pages(p, bytes);
  return p;
}

void* map_grown(void* p, std::size_t old_bytes, std::size_t new_bytes, const char* what) {
  void* q = checked(::mremap(p, old_bytes, new_bytes, MREMAP_MAYMOVE), what);
  large_pages(q, new_bytes);
  return q;
}

void unmap(void* p, std::size_t bytes) {
  if (p != nullptr) ::munmap(p, bytes);
}

}  // namespace kv
