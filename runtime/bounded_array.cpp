#include "runtime/bounded_array.hpp"

#include <climits>
#include <cstdio>
#include <unistd.h>

#include "runtime/fatal.hpp"

namespace kv {

void array_fatal(const char* what, const char* name) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Run-time error: %s '%s'", what, name);
  layer_stop(buf);
}

namespace {

long long g_in_use = 0;
long long g_limit = 0;

long long machine_memory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return LLONG_MAX;
  long long bytes = 0;
  if (__builtin_mul_overflow(static_cast<long long>(pages), static_cast<long long>(page), &bytes)) return LLONG_MAX;
  return bytes;
}

}  // namespace

long long allocation_limit() {
  if (g_limit <= 0) g_limit = machine_memory();
  return g_limit;
}

void set_allocation_limit(long long bytes) { g_limit = bytes > 0 ? bytes : machine_memory(); }

long long array_bytes_in_use() { return g_in_use; }

void array_size_overflow(const char* name) {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "Run-time error: Allocation would exceed memory limit for variable '%s': its size overflows, limit "
                "%lld bytes",
                name, allocation_limit());
  layer_stop(buf);
}

void reserve_array_bytes(long long bytes, bool counted, const char* name) {
  const long long limit = allocation_limit();
  if (bytes < 0 || bytes > limit || (counted && bytes > limit - g_in_use)) {
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "Run-time error: Allocation would exceed memory limit for variable '%s': %lld bytes asked, %lld "
                  "in use, limit %lld bytes",
                  name, bytes, counted ? g_in_use : 0LL, limit);
    layer_stop(buf);
  }
  if (counted) g_in_use += bytes;
}

void release_array_bytes(long long bytes) { g_in_use -= bytes; }

void array_out_of_bounds(const char* name, int dim, long long index, long long lo, long long hi) {
  char buf[320];
  std::snprintf(buf, sizeof buf, "Run-time error: index %lld of dimension %d of array '%s' outside %lld..%lld", index,
                dim, name, lo, hi);
  std::fputs(buf, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

std::vector<ArrayBase*>& shared_array_registry() {
  static std::vector<ArrayBase*> registry;
  return registry;
}

void release_shared_arrays() {
  for (ArrayBase* a : shared_array_registry())
    if (a->allocated()) a->deallocate();
}

}  // namespace kv
