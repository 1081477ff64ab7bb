// Rounding rules and the diminishing-gap exchange sort shared by both libraries.
#pragma once

#include <cmath>
#include <cstdint>

namespace kv {

// Real to integer by truncation toward zero.
inline int trunc_int(double x) { return static_cast<int>(x); }
inline long long trunc_ll(double x) { return static_cast<long long>(x); }
// Nearest integer, halves away from zero.
inline int nint(double x) { return static_cast<int>(std::round(x)); }
inline long long nint_ll(double x) { return static_cast<long long>(std::round(x)); }
// A 4-byte constant widened exactly (1.6f becomes 1.60000002384...).
inline double widen(float x) { return static_cast<double>(x); }
// A value rounded to a 4-byte real before its next use.
inline float f4(double x) { return static_cast<float>(x); }

// Diminishing-gap exchange sort over positions 1..n. `need_swap(i, j)` (j = i + gap) is the
// strict comparison that asks for an exchange; `swap(i, j)` exchanges the two entries.
// gap = n div 2; while gap > 0: limit = n - gap; repeat passes over 1..limit, each setting
// limit = (last exchange) - gap, until a pass exchanges nothing; then gap = gap div 2.
template <class NeedSwap, class Swap>
void gap_sort(long long n, NeedSwap&& need_swap, Swap&& swap) {
  long long gap = n / 2;
  while (gap > 0) {
    long long limit = n - gap;
    for (;;) {
      long long last = 0;
      for (long long i = 1; i <= limit; ++i) {
        if (need_swap(i, i + gap)) {
          swap(i, i + gap);
          last = i;
        }
      }
      if (last == 0) break;
      limit = last - gap;
    }
    gap /= 2;
  }
}

}  // namespace kv
