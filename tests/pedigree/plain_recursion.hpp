// The recursion of relationships on the truncated pedigree as the rules give it, call by call,
// with its memo table and its budget: the reference the library's computation must match bit
// for bit (values, counts, cut-offs and memo contents).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "mate_selection/host_interface/state/commonbits.hpp"

namespace pedtest {

struct PlainRecursion {
  int N = 0;
  long long limit = 5000000;
  long long nRec = 0, nCut = 0;
  bool memo_pair_reached = false;  // a pair of two different animals asked of the memo
  std::vector<float> memo;  // 1..N(N+1)/2
  std::vector<int> s, d;

  // From the truncated pedigree in the shared state, the memo prepared with diag.
  explicit PlainRecursion(int nmem, long long lim) : N(nmem > 0 ? nmem : 0), limit(lim) {
    auto& c = kv::common;
    s.assign(c.nAnimals + 1, 0);
    d.assign(c.nAnimals + 1, 0);
    for (int i = 1; i <= c.nAnimals; ++i) {
      s[i] = c.seqsireFewGens(i);
      d[i] = c.seqdamFewGens(i);
    }
    memo.assign(static_cast<std::size_t>(N) * (N + 1) / 2 + 1, -9.0f);
    for (int i = 1; i <= N && i <= c.nAnimals; ++i) memo[pos(i, i)] = c.diag(i);
  }
  std::size_t pos(long long lo, long long hi) const { return static_cast<std::size_t>((lo - 1) * N - lo * (lo - 1) / 2 + hi); }
  template <class F>
  float body(int a, int b, F f) {
    if (a == b) return static_cast<float>(1.0 + 0.5 * static_cast<double>(f(s[a], d[a])));
    const int lo = std::min(a, b), hi = std::max(a, b);
    const double t1 = f(lo, s[hi]);
    const double t2 = f(lo, d[hi]);
    return static_cast<float>(0.5 * (t1 + t2));
  }
  float rel(int a, int b) {
    ++nRec;
    if (a == 0 || b == 0 || nRec > limit) {
      if (nRec > limit) ++nCut;
      return 0.0f;
    }
    if (a <= N && b <= N) return mem(a, b);
    return body(a, b, [this](int x, int y) { return rel(x, y); });
  }
  float mem(int a, int b) {
    ++nRec;
    if (a == 0 || b == 0 || nRec > limit) {
      if (nRec > limit) ++nCut;
      return 0.0f;
    }
    if (a != b) memo_pair_reached = true;
    // A pair that leaves the memo range (parents numbered after their progeny) is computed
    // without the table.
    if (std::max(a, b) > N) return body(a, b, [this](int x, int y) { return mem(x, y); });
    const std::size_t k = pos(std::min(a, b), std::max(a, b));
    if (memo[k] > -1.0f) return memo[k];
    const float r = body(a, b, [this](int x, int y) { return mem(x, y); });
    memo[k] = r;
    return r;
  }
};

}  // namespace pedtest
