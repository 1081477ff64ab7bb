// Data group `frontierbits`: the frontier table and box (kept for the life of the process) and
// the optimiser settings copied at intake.
#pragma once

#include <array>

#include "runtime/bounded_array.hpp"

namespace kv {

inline constexpr int kFrontRows = 100;    // rows the table holds
inline constexpr int kWeedFlags = 1000;

// The frontier table: rows 1..kFrontRows, columns 1..5 (target angle, achieved angle, weight,
// xG, xAx). One spare row gives room to insert a point into a full table before the table is
// brought back to kFrontRows rows.
struct FrontTable {
  std::array<float, (kFrontRows + 1) * 5> v{};
  float& operator()(int row, int col) { return v[index(row, col)]; }
  float operator()(int row, int col) const { return v[index(row, col)]; }
  static int index(int row, int col) {
#if defined(KV_CHECK_BOUNDS)
    if (row < 1 || row > kFrontRows + 1 || col < 1 || col > 5) array_out_of_bounds("Front", row < 1 || row > kFrontRows + 1 ? 1 : 2, row < 1 || row > kFrontRows + 1 ? row : col, 1, row < 1 || row > kFrontRows + 1 ? kFrontRows : 5);
#endif
    return (row - 1) * 5 + (col - 1);
  }
};

struct frontierbits {
  // Settings copied at intake; a note at a setting names who else writes it, and when.
  int MinGenConv = 0;        // IntSet 2; also the handshake ("Update.txt")
  int MinGen = 0;            // IntSet 3; also the handshake
  int MaxGen = 0;            // IntSet 4; also the handshake
  int FrontGens0 = 0;        // IntSet 10
  int FrontGens90 = 0;       // IntSet 11
  int FrontGensPoint = 0;    // IntSet 12
  int nFitImprovements = 0;  // IntSet 13

  // Frontier_ writes it (its ends, then each point by insertandweed); so does updatefrontier in a main run.
  FrontTable Front;
  int nFront = 0;
  int iFrontNew = 0;
  double FrontDeg = 0;
  int FrontAttempt = 0;      // frontier point being computed
  int MaxGenFrontier = 0;    // generation limit of that point
  std::array<int, kWeedFlags + 1> WeedFlag{};  // 1..1000
};

inline frontierbits frontb;

}  // namespace kv
