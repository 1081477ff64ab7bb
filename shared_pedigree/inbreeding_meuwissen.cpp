// Inbreeding by tracing ancestors, compiled once for 4- and 8-byte values. It must match
// `literal_meuwissen` in tests/shared_pedigree/inbreeding_reference.hpp bit for bit.
#include "shared_pedigree/inbreeding_meuwissen.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/fatal.hpp"

namespace kv {

void MeuwissenPolicyDefault::untraceable(int animal) {
  stop("Pedigree loop: animal " + std::to_string(animal) + " is among its own ancestors - Stopping now.");
}

namespace {

[[noreturn]] void loop_found(void (*untraceable)(int), int animal) {
  untraceable(animal);
  std::abort();  // a reaction that returned: the tracing would never end
}

}  // namespace

template <class Real>
void meuwissen_inbreeding(int n, const Array1<int>& sire, const Array1<int>& dam, Array1<Real>& diag,
                          void (*untraceable)(int animal)) {
  diag.fill(Real(0));
  diag(0) = Real(-1.0);
  if (n < 1) return;

  Array1<int> ANC{"ANC"};
  Array1<float> U{"U"};
  Array1<float> V{"V"};
  Array1<int> inlist{"inlist"};  // animal + 1 while j is in the list of that animal
  ANC.allocate_nofill(1, n);
  U.allocate(1, n);
  V.allocate(1, n);
  inlist.allocate(1, n);
  std::vector<int> touched;
  touched.reserve(1024);

  // Results of traced families, keyed by (sire, dam); open addressing.
  std::size_t cap = 16;
  while (cap < 2 * static_cast<std::size_t>(n)) cap <<= 1;
  std::vector<std::uint64_t> fkey(cap, 0);
  std::vector<Real> fval(cap);
  const std::uint64_t width = static_cast<std::uint64_t>(n) + 1;
  auto slot = [&](std::uint64_t key) {
    std::size_t h = static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 20) & (cap - 1);
    while (fkey[h] != 0 && fkey[h] != key) h = (h + 1) & (cap - 1);
    return h;
  };

  int* heap = &ANC(1);
  for (int i = 1; i <= n; ++i) {
    const int si = sire(i), di = dam(i);
    // Formed in double precision from the parents' F values and rounded to 4 bytes once.
    U(i) = static_cast<float>(0.5 - (static_cast<double>(diag(di)) + static_cast<double>(diag(si))) * 0.25);

    const bool parents_before = si < i && di < i && si >= 0 && di >= 0;
    std::uint64_t key = 0;
    std::size_t h = 0;
    if (parents_before) {
      key = static_cast<std::uint64_t>(si) * width + static_cast<std::uint64_t>(di) + 1;
      h = slot(key);
      if (fkey[h] == key) {
        diag(i) = fval[h];
        continue;
      }
    }

    long double sum = 0.0L;
    bool all_before = true;
    int count = 1;
    heap[0] = i;
    V(i) = 1.0f;
    inlist(i) = i + 1;
    const int mark = i + 1;
    auto add = [&](int p, float half) {
      if (inlist(p) != mark) {
        inlist(p) = mark;
        heap[count++] = p;
        std::push_heap(heap, heap + count);
      }
      V(p) = V(p) + half;
    };
    // With parents before progeny every ancestor is taken once; far more takes than animals
    // means the tracing would never end.
    long long takes = 0;
    const long long max_takes = 8LL * n + 64;
    while (count > 0) {
      if (++takes > max_takes) loop_found(untraceable, i);
      std::pop_heap(heap, heap + count);
      const int j = heap[--count];
      inlist(j) = 0;
      touched.push_back(j);
      if (j != i && j >= i) all_before = false;
      const float half = 0.5f * V(j);
      const int s = sire(j), d = dam(j);
      if (s > 0) add(s, half);
      if (d > 0) add(d, half);
      sum = sum + static_cast<long double>(V(j)) * V(j) * U(j);
    }
    for (int j : touched) V(j) = 0.0f;
    touched.clear();

    diag(i) = static_cast<Real>(sum - 1.0L);
    if (parents_before && all_before) {
      fkey[h] = key;
      fval[h] = diag(i);
    }
  }

  for (int i = 1; i <= n; ++i) diag(i) = diag(i) + Real(1.0);
}

template void meuwissen_inbreeding<float>(int, const Array1<int>&, const Array1<int>&, Array1<float>&, void (*)(int));
template void meuwissen_inbreeding<double>(int, const Array1<int>&, const Array1<int>&, Array1<double>&, void (*)(int));

}  // namespace kv
