// The ends of the frontier as the host sees them: the maximum-gain end by truncation selection
// from every candidate's absolute minimum use, and the row of that end kept on the box's corner
// when later points move the corner.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/frontier_construction.hpp"
#include "optimiser_fixture.hpp"
#include "runtime/numeric.hpp"

namespace {

using kv::widen;

class FrontierEnds : public kvtest::OptimiserTest {};

// Candidates whose minimum use lies above their absolute minimum and who are not raised keep
// the absolute minimum in the maximum-gain plan. Three sires of merit 6, 4 and 1 (the last
// with absolute minimum 1 and minimum 3), four dams of merit 2, 1, 3 and 0.5 (the second with
// absolute minimum 1 and minimum 2, the last with minimum 2), five matings, no relationships:
// dams 2 (its absolute minimum), then 3 and 1 raised to 2, dam 4 none; sires 1 raised to 3, 2
// to the one mating left, 3 at its absolute minimum 1. Gain (18 + 4 + 1 + 4 + 1 + 6) / 10 =
// 3.4, coancestry (9 + 1 + 1 + 4 + 1 + 4) / 100 = 0.2.
TEST_F(FrontierEnds, TruncationSelectionKeepsEveryCandidateAtItsAbsoluteMinimum) {
  auto& c = kv::common;
  kvtest::make_candidates(3, 4, 5);
  const float merit[] = {6, 4, 1, 2, 1, 3, 0.5f};
  const int absmin[] = {0, 0, 1, 0, 1, 0, 0}, minuse[] = {0, 0, 3, 0, 2, 0, 2}, maxuse[] = {3, 3, 4, 2, 2, 2, 2};
  for (int k = 1; k <= 7; ++k) {
    c.Gcand(k) = merit[k - 1];
    c.abs_minuse(k) = absmin[k - 1];
    c.minuse(k) = minuse[k - 1];
    c.maxuse(k) = maxuse[k - 1];
  }
  kvtest::set_relationships({}, std::vector<float>(7, 1.0f));
  kvtest::frontier_settings(5, 20);
  c.FrontStepDeg = 100;  // the two ends only
  kv::build_frontier(nullptr);
  const auto rec = kvtest::records("FixedResults.txt");
  ASSERT_GE(rec.size(), 3u);
  EXPECT_EQ(rec[0], " 2");
  EXPECT_EQ(rec[1], "    0.00    0.00             -2.5000    3.400000    0.100000");
  EXPECT_EQ(kvtest::records("Console.txt")[0].substr(0, 61), "  Frontier point attempt #   1   Using truncation selection. ");
}

// One sire with every mating and dams of one mating each, related to the sire by little enough
// that every plan's coancestry lies within the box's margin of 0.001: each further point moves
// the box's high-coancestry corner, and the maximum-gain row goes with it, whatever row the
// point takes in the table. The host sees the row in the "PlotFront " lines of every point and
// in "FixedResults.txt".
struct Corner {
  float before = 0;
  int moves = 0;
  std::vector<std::string> wrong;
};
Corner g_corner;

void watch_corner() {
  const auto& c = kv::common;
  const auto& fb = kv::frontb;
  const auto r = kvtest::records("ConsoleLine.txt");
  const std::string l = r.empty() ? std::string() : r[0];
  if (l.find("Frontier point attempt #") != std::string::npos) {
    g_corner.before = c.FrAxHi;  // a point's run has ended; the box moves next
  } else if (l.compare(0, 11, " PlotFront ") == 0 && std::stoi(l.substr(11, 6)) == 1) {
    if (c.FrAxHi == g_corner.before) return;
    ++g_corner.moves;
    g_corner.before = c.FrAxHi;
    char want[16];
    std::snprintf(want, sizeof want, "%12.6f", 0.5 * widen(c.FrAxHi));
    if (fb.Front(1, 5) != c.FrAxHi || l.substr(35, 12) != want)
      g_corner.wrong.push_back("point " + std::to_string(fb.FrontAttempt) + ": " + l.substr(0, 47) + " corner " + want);
  }
}

TEST_F(FrontierEnds, TheMaximumGainRowMovesWithTheBoxCorner) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  int moves = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    kv::release_shared_arrays();
    kvtest::reset_frontier();
    const int nF = 12, M = 4;
    kvtest::make_candidates(1, nF, M);
    c.maxuse(1) = c.abs_minuse(1) = c.minuse(1) = M;
    c.Gcand(1) = 0;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<kvtest::Relationship> rel;
    for (int f = 1; f <= nF; ++f) {
      c.maxuse(1 + f) = 1;
      c.Gcand(1 + f) = 10 * u(gen);
      rel.emplace_back(1, 1 + f, 0.002f * u(gen));
    }
    kvtest::set_relationships(rel, std::vector<float>(c.nCands, 1.0f));
    kvtest::frontier_settings(M, 20);
    fb.FrontGensPoint = 3;
    c.FrontStepDeg = 5;
    c.ConsoleLineMode = true;
    kv::random_seed_all(static_cast<int>(seed));
    g_corner = Corner{};
    kv::build_frontier(watch_corner);
    EXPECT_EQ(g_corner.wrong, std::vector<std::string>{});
    moves += g_corner.moves;
    const auto rec = kvtest::records("FixedResults.txt");
    ASSERT_GE(rec.size(), 2u);
    char want[16];
    std::snprintf(want, sizeof want, "%12.6f", 0.5 * widen(c.FrAxHi));
    EXPECT_EQ(rec[1].substr(48, 12), want);
  }
  EXPECT_GE(moves, 6) << "the first further point of each set moves the corner";
}

}  // namespace
