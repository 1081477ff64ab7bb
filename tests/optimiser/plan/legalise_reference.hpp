// One step of the use walks written out from their description, shared by the references of
// the segment walk and of the group repair: gene `cand` moves by d, a use below the absolute
// minimum or above the maximum steps back, and a use between 1 and the minimum-if-used is
// rounded up with probability use / minuse, otherwise down to max(0, abs_minuse).
#pragma once

#include <vector>

#include "optimiser/optimiser_fixture.hpp"

namespace kvtest {

inline void reference_use_step(std::vector<int>& g, int cand, int d, long long& s) {
  const auto& c = kv::common;
  int& u = g[cand - 1];
  const int v = u + d;
  u = v;
  s += d;
  if (v < c.abs_minuse(cand)) {
    u -= d;
    s -= d;
  } else if (v >= 1 && v < c.minuse(cand)) {
    const float r = kv::uniform();
    if (static_cast<double>(r) <= static_cast<double>(v) / c.minuse(cand)) {
      u = c.minuse(cand);
      s += c.minuse(cand) - v;
    } else {
      const int low = c.abs_minuse(cand) > 0 ? c.abs_minuse(cand) : 0;
      s -= v - low;
      u = low;
    }
  } else if (v > c.maxuse(cand)) {
    u -= d;
    s -= d;
  }
}

}  // namespace kvtest
