#include "runtime/bounded_array.hpp"

#include <cstdio>

#include "runtime/fatal.hpp"

namespace kv {

void array_fatal(const char* what, const char* name) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "Run-time error: %s '%s'", what, name);
  stop(buf);
}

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
