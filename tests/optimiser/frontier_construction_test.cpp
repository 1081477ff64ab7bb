// Building the frontier: truncation selection for the maximum-gain end (against the literal
// pick-the-best procedure and a brute force over every legal use vector), its fatal stops,
// "FixedResults.txt", the check of the angle step, and the whole construction on small
// data sets.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "mate_selection/optimiser/evolution.hpp"
#include "mate_selection/optimiser/frontier_construction.hpp"
#include "runtime/numeric.hpp"
#include "optimiser_fixture.hpp"

namespace {

using ::testing::ExitedWithCode;
using kv::widen;

// The procedure as literally stated: repeatedly raise the unraised candidate of largest merit
// (the lowest number on equal merits) to its maximum use, the last one only to the remainder.
std::vector<int> literal_truncation(const std::vector<float>& merit, const std::vector<int>& absmin,
                                    const std::vector<int>& maxu, int matings) {
  const int n = static_cast<int>(merit.size());
  std::vector<int> use(absmin);
  std::vector<float> work(merit);
  std::vector<bool> raised(n, false);
  long long S = 0;
  for (int u : use) S += u;
  while (S < matings) {
    int best = -1;
    for (int k = 0; k < n; ++k)
      if (!raised[k] && (best < 0 || work[k] > work[best])) best = k;
    if (best < 0) break;
    raised[best] = true;
    S = S - use[best] + maxu[best];
    use[best] = maxu[best];
    if (S > matings) {
      use[best] -= static_cast<int>(S - matings);
      S = matings;
    }
  }
  return use;
}

// Highest sum of merit x use over every use vector with absmin <= use <= maxu summing to
// `matings` (-inf when there is none).
double best_gain(const std::vector<float>& merit, const std::vector<int>& absmin, const std::vector<int>& maxu,
                 int matings) {
  double best = -std::numeric_limits<double>::infinity();
  std::vector<int> u(merit.size());
  std::function<void(size_t, int, double)> walk = [&](size_t k, int left, double g) {
    if (k == merit.size()) {
      if (left == 0) best = std::max(best, g);
      return;
    }
    for (int x = absmin[k]; x <= maxu[k] && x <= left; ++x) walk(k + 1, left - x, g + static_cast<double>(merit[k]) * x);
  };
  walk(0, matings, 0);
  return best;
}

double gain_of(const std::vector<float>& merit, const std::vector<int>& use) {
  double g = 0;
  for (size_t k = 0; k < merit.size(); ++k) g += static_cast<double>(merit[k]) * use[k];
  return g;
}

struct Sex {
  std::vector<float> merit;
  std::vector<int> absmin, maxu;
};

// Candidates of both sexes with their merits and limits, relationships on the diagonal (1 +
// a small inbreeding) and between consecutive candidates.
void make_set(const Sex& m, const Sex& f, int matings) {
  const int nM = static_cast<int>(m.merit.size()), nF = static_cast<int>(f.merit.size());
  kv::release_shared_arrays();
  kvtest::make_candidates(nM, nF, matings);
  auto& c = kv::common;
  for (int k = 1; k <= c.nCands; ++k) {
    const Sex& s = k <= nM ? m : f;
    const int j = k <= nM ? k - 1 : k - nM - 1;
    c.Gcand(k) = s.merit[j];
    c.abs_minuse(k) = s.absmin[j];
    c.minuse(k) = s.absmin[j];
    c.maxuse(k) = s.maxu[j];
  }
  const int nOff = c.nCands - 1;
  c.DenseNRM.deallocate();
  c.ix.deallocate();
  c.jx.deallocate();
  c.DenseNRM.allocate(1, nOff + c.nCands);
  c.ix.allocate(1, nOff);
  c.jx.allocate(1, nOff);
  c.nOffDiag = nOff;
  for (int k = 1; k <= nOff; ++k) {
    c.ix(k) = k;
    c.jx(k) = k + 1;
    c.DenseNRM(k) = 0.125f * static_cast<float>(k % 3);
  }
  for (int k = 1; k <= c.nCands; ++k) c.DenseNRM(nOff + k) = 1.0f + 0.0625f * static_cast<float>(k % 2);
}

// x'Ax of the uses in nUSE from the stored relationships, as a dense sum.
double dense_xax() {
  const auto& c = kv::common;
  const int n = c.nCands;
  std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
  for (long long k = 1; k <= c.nOffDiag; ++k) {
    A[(c.ix(k) - 1) * n + c.jx(k) - 1] = c.DenseNRM(k);
    A[(c.jx(k) - 1) * n + c.ix(k) - 1] = c.DenseNRM(k);
  }
  for (int k = 1; k <= n; ++k) A[(k - 1) * n + k - 1] = c.DenseNRM(c.nOffDiag + k);
  double s = 0;
  const double twoM = 2.0 * c.Matings;
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) s += (c.nUSE(i) / twoM) * A[(i - 1) * n + j - 1] * (c.nUSE(j) / twoM);
  return s;
}

std::vector<int> uses(int first, int n) {
  std::vector<int> u;
  for (int k = first; k < first + n; ++k) u.push_back(kv::common.nUSE(k));
  return u;
}

class TruncationSelection : public kvtest::OptimiserTest {};

struct TruncCase {
  const char* name;
  Sex males, females;
  int matings;
  std::vector<int> wantMales, wantFemales;  // hand-computed
};

TEST_F(TruncationSelection, MatchesTheLiteralPicksAndTheBestOfAllLegalUses) {
  const TruncCase cases[] = {
      // Equal merits: the lower number first; the last one raised takes the remainder.
      {"ties and remainder",
       {{4, 9, 9, 1}, {0, 0, 0, 0}, {3, 2, 2, 3}},
       {{5, 7, 7, 3, 7}, {0, 0, 0, 0, 0}, {3, 3, 3, 3, 3}},
       7,
       {3, 2, 2, 0},
       {0, 3, 3, 0, 1}},
      // Absolute minima kept; the low-merit candidate with a minimum keeps it, raising counts
      // only what is added above it.
      {"absolute minima",
       {{1, 2, 3}, {2, 0, 1}, {4, 4, 4}},
       {{0.5f, -1, 2, 2}, {1, 1, 0, 0}, {2, 2, 2, 1}},
       6,
       {2, 0, 4},
       {2, 1, 2, 1}},
      // The female minima already add up to Matings: no female is raised.
      {"female minima equal Matings",
       {{3, 1}, {0, 0}, {5, 5}},
       {{9, 8, 1}, {0, 1, 3}, {4, 4, 4}},
       4,
       {4, 0},
       {0, 1, 3}},
      // The best candidate has no room (maximum 0), one has room for more than all matings.
      {"no room and too much room",
       {{10, 5, 2}, {0, 0, 0}, {0, 9, 9}},
       {{-3, -2.5f, -7}, {0, 0, 0}, {1, 9, 2}},
       5,
       {0, 5, 0},
       {0, 5, 0}},
      // Merits that differ in their last bit.
      {"close merits",
       {{1.0f, std::nextafter(1.0f, 2.0f), 1.0f}, {0, 0, 0}, {1, 1, 1}},
       {{0.25f, 0.25f, std::nextafter(0.25f, 0.0f), 0.25f}, {0, 0, 0, 0}, {1, 1, 1, 1}},
       2,
       {1, 1, 0},
       {1, 1, 0, 0}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    make_set(t.males, t.females, t.matings);
    auto& c = kv::common;
    const int nM = c.nMaleCands, nF = c.nFemaleCands;
    kv::getzerodegrees();
    const auto um = uses(1, nM), uf = uses(nM + 1, nF);
    EXPECT_EQ(um, t.wantMales);
    EXPECT_EQ(uf, t.wantFemales);
    EXPECT_EQ(um, literal_truncation(t.males.merit, t.males.absmin, t.males.maxu, t.matings));
    EXPECT_EQ(uf, literal_truncation(t.females.merit, t.females.absmin, t.females.maxu, t.matings));
    EXPECT_EQ(gain_of(t.males.merit, um), best_gain(t.males.merit, t.males.absmin, t.males.maxu, t.matings));
    EXPECT_EQ(gain_of(t.females.merit, uf), best_gain(t.females.merit, t.females.absmin, t.females.maxu, t.matings));
    // The plan statistics describe the use vector.
    double g = 0;
    for (int k = 1; k <= c.nCands; ++k) g += static_cast<double>(c.Gcand(k)) * c.nUSE(k);
    EXPECT_EQ(c.xG, static_cast<float>(g / (2.0 * t.matings)));
    EXPECT_FLOAT_EQ(c.xAx, static_cast<float>(dense_xax()));
  }
}

TEST_F(TruncationSelection, RandomSetsAgreeWithTheLiteralPicksAndTheBruteForce) {
  std::mt19937 gen(7);
  for (int rep = 0; rep < 60; ++rep) {
    SCOPED_TRACE(rep);
    auto draw = [&](int n) {
      Sex s;
      for (int k = 0; k < n; ++k) {
        s.merit.push_back(static_cast<float>(static_cast<int>(gen() % 5)) * 0.5f - 1.0f);  // many ties
        s.absmin.push_back(static_cast<int>(gen() % 3 == 0 ? gen() % 2 : 0));
        s.maxu.push_back(s.absmin.back() + static_cast<int>(gen() % 4));
      }
      return s;
    };
    const Sex m = draw(1 + static_cast<int>(gen() % 4)), f = draw(1 + static_cast<int>(gen() % 5));
    auto lo = [](const Sex& s) { return std::accumulate(s.absmin.begin(), s.absmin.end(), 0); };
    auto hi = [](const Sex& s) { return std::accumulate(s.maxu.begin(), s.maxu.end(), 0); };
    const int from = std::max(lo(m), lo(f)), to = std::min(hi(m), hi(f));
    if (from > to) continue;
    const int matings = from + static_cast<int>(gen() % (to - from + 1));
    if (matings == 0) continue;
    make_set(m, f, matings);
    const int nM = kv::common.nMaleCands, nF = kv::common.nFemaleCands;
    kv::getzerodegrees();
    const auto um = uses(1, nM), uf = uses(nM + 1, nF);
    EXPECT_EQ(um, literal_truncation(m.merit, m.absmin, m.maxu, matings));
    EXPECT_EQ(uf, literal_truncation(f.merit, f.absmin, f.maxu, matings));
    EXPECT_EQ(gain_of(m.merit, um), best_gain(m.merit, m.absmin, m.maxu, matings));
    EXPECT_EQ(gain_of(f.merit, uf), best_gain(f.merit, f.absmin, f.maxu, matings));
  }
}

TEST_F(TruncationSelection, MeritThatIsNotANumberRanksLast) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  make_set({{nan, 1, 2}, {0, 0, 0}, {2, 2, 2}}, {{nan, -5}, {0, 0}, {3, 3}}, 3);
  kv::getzerodegrees();
  EXPECT_EQ(uses(1, 3), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(uses(4, 2), (std::vector<int>{0, 3}));
}

struct StopCase {
  const char* name;
  Sex males, females;
  int matings;
  const char* message;  // stop message and the record of "ErrorMessage.txt"
};

TEST_F(TruncationSelection, LimitsThatCannotGiveMatingsStopTheProcess) {
  const StopCase cases[] = {
      {"female minima", {{1, 2}, {0, 0}, {5, 5}}, {{1, 2, 3}, {2, 1, 2}, {3, 3, 3}}, 4,
       "Too much minimum use of females."},
      {"male minima", {{1, 2}, {3, 2}, {5, 5}}, {{1, 2, 3}, {0, 1, 0}, {3, 3, 3}}, 4, "Too much minimum use of males."},
      // Females first: their stop comes even though the males' minima are too high as well.
      {"both minima", {{1, 2}, {3, 2}, {5, 5}}, {{1, 2}, {3, 2}, {5, 5}}, 4, "Too much minimum use of females."},
      {"female maxima", {{1, 2}, {0, 0}, {5, 5}}, {{1, 2, 3}, {0, 0, 0}, {1, 0, 2}}, 4,
       "Too little maximum use of females. 3 4"},
      {"male maxima", {{1, 2}, {0, 1}, {1, 2}}, {{1, 2, 3}, {0, 0, 0}, {3, 3, 3}}, 4,
       "Too little maximum use of males. 3 4"},
      {"no males", {{}, {}, {}}, {{1}, {0}, {4}}, 4, "Too little maximum use of males. 0 4"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    make_set(t.males, t.females, t.matings);
    std::string pattern;
    for (const char* p = t.message; *p; ++p) {
      if (*p == '.') pattern += '\\';
      pattern += *p;
    }
    EXPECT_EXIT(kv::getzerodegrees(), ExitedWithCode(1), pattern);
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{std::string(" ") + t.message}));
    EXPECT_FALSE(kvtest::exists("Console.txt"));
    std::filesystem::remove("ErrorMessage.txt");
  }
}

// ---------------------------------------------------------------- "FixedResults.txt"

class FixedResults : public kvtest::OptimiserTest {
 protected:
  // Two males and three females with distinct values in every column, two female groups.
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::make_candidates(2, 3, 7);
    auto& c = kv::common;
    c.nAnimals = 12;
    c.mcand(1) = 4;
    c.mcand(2) = 9;
    c.fcand(1) = 5;
    c.fcand(2) = 11;
    c.fcand(3) = 12;
    c.mcandID.allocate(1, 2);
    c.fcandID.allocate(1, 3);
    for (int m = 1; m <= 2; ++m) c.mcandID(m) = kv::Id("      " + std::to_string(1000 + c.mcand(m)));
    for (int f = 1; f <= 3; ++f) c.fcandID(f) = kv::Id("      " + std::to_string(1000 + c.fcand(f)));
    c.passedorder.allocate(0, 12);
    for (int a = 1; a <= 12; ++a) c.passedorder(a) = 13 - a;
    c.GroupBelongMale(1) = 2;
    c.GroupBelongMale(2) = 1;
    c.GroupBelongFemale(1) = 1;
    c.GroupBelongFemale(2) = 2;
    c.GroupBelongFemale(3) = 2;
    c.nGroupsFemale = 2;
    c.GroupMatings.allocate(1, 2);
    c.GroupMatings(1) = 3;
    c.GroupMatings(2) = 4;
    c.Coan_Cands.allocate(0, 5);
    for (int k = 1; k <= 5; ++k) {
      c.maxuse(k) = 10 + k;
      c.abs_minuse(k) = k - 1;
      c.minuse(k) = k + 1;
      c.Coan_Cands(k) = 0.125f * k;
    }
    auto& fb = kv::frontb;
    fb.nFront = 3;
    const float rows[3][5] = {{0, 0, -12.5f, 3.25f, 0.5f}, {45, 44.987654f, -12.5f, 2.5f, 0.25f}, {90, 89.9f, 0.0625f, 1, 0.125f}};
    for (int r = 1; r <= 3; ++r)
      for (int col = 1; col <= 5; ++col) fb.Front(r, col) = rows[r - 1][col - 1];
  }
};

TEST_F(FixedResults, RecordsAsTheHostReadsThem) {
  kv::write_fixed_results();
  const std::vector<std::string> want = {
      " 3",
      "    0.00    0.00            -12.5000    3.250000    0.250000",
      "   45.00   44.99            -12.5000    2.500000    0.125000",
      "   90.00   89.90              0.0625    1.000000    0.062500",
      " 2  Males ...",
      " 1 4       1004 9 2 11 0 2 0.125000000",
      " 2 9       1009 4 1 12 1 3 0.250000000",
      " 3  Females ...",
      " 1 5       1005 8 1 13 2 4 0.375000000",
      " 2 11       1011 2 2 14 3 5 0.500000000",
      " 3 12       1012 1 2 15 4 6 0.625000000",
      " 7  Total Matings",
      " 3 4  By group",
  };
  EXPECT_EQ(kvtest::records("FixedResults.txt"), want);
  const std::string bytes = kvtest::slurp("FixedResults.txt");
  EXPECT_EQ(bytes.substr(0, 4), " 3\r\n");
  // Rewritten, not appended.
  kv::frontb.nFront = 2;
  kv::write_fixed_results();
  EXPECT_EQ(kvtest::records("FixedResults.txt").size(), want.size() - 1);
}

// ---------------------------------------------------------------- the angle step

class FrontierStep : public kvtest::OptimiserTest {};

TEST_F(FrontierStep, AStepThatCannotLowerTheAngleStopsBeforeAnyRun) {
  struct Case {
    float step;
    const char* shown;
  };
  const Case cases[] = {{0.0f, "0.00000000E+00"},
                        {-0.0f, "-0.00000000E+00"},
                        {-15.0f, "-15.0000000"},
                        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                        {1.0E-20f, "9.99999968E-21"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.shown);
    make_set({{1, 2}, {0, 0}, {2, 2}}, {{1, 2}, {0, 0}, {2, 2}}, 2);
    auto& c = kv::common;
    c.Verbosity = 3;
    c.FrontStepDeg = t.step;
    c.BalanceStrategy = 4;
    EXPECT_EXIT(kv::build_frontier(nullptr), ExitedWithCode(1),
                "Kovarin: FrontStepDeg \\(RealSet 9\\) must be a number of degrees above 0");
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
              (std::vector<std::string>{std::string(" Kovarin: FrontStepDeg (RealSet 9) must be a number of degrees above 0: ") +
                                        t.shown}));
    EXPECT_FALSE(kvtest::exists("Console.txt"));  // not even the opening line
    EXPECT_FALSE(kvtest::exists("FixedResults.txt"));
    std::filesystem::remove("ErrorMessage.txt");
  }
}

// The four-digit point counter of the frontier lines shows at most 9999 points: the two ends
// and 9997 further ones. A step that needs more (89 / step further points, here 9998, 10000
// and hours or days of optimiser runs) stops before any run.
TEST_F(FrontierStep, AStepNeedingMorePointsThanTheCounterShowsStopsBeforeAnyRun) {
  struct Case {
    float step;
    const char* shown;
  };
  const Case cases[] = {{0.0089015f, "8.90150014E-03"}, {0.0089f, "8.89999978E-03"}, {1.0E-4f, "9.99999975E-05"},
                        {1.0E-6f, "9.99999997E-07"}};
  for (const auto& t : cases) {
    SCOPED_TRACE(t.shown);
    make_set({{1, 2}, {0, 0}, {2, 2}}, {{1, 2}, {0, 0}, {2, 2}}, 2);
    auto& c = kv::common;
    c.Verbosity = 3;
    c.FrontStepDeg = t.step;
    const std::string reason = std::string(
                                   "Kovarin: FrontStepDeg (RealSet 9) is too small: it needs more than 9997 further "
                                   "frontier points (at most 9999 points in all): ") +
                               t.shown;
    EXPECT_EXIT(kv::build_frontier(nullptr), ExitedWithCode(1),
                "^Kovarin: FrontStepDeg \\(RealSet 9\\) is too small: it needs more than 9997 further frontier "
                "points \\(at most 9999 points in all\\):");
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{" " + reason}));
    EXPECT_FALSE(kvtest::exists("Console.txt"));
    EXPECT_FALSE(kvtest::exists("FixedResults.txt"));
    std::filesystem::remove("ErrorMessage.txt");
  }
}

// ---------------------------------------------------------------- the whole construction

// What the library stood at when a frontier point's run ended (its console line).
struct PointSeen {
  int attempt;
  double target;
  int strategy, inFrontier, maxGen;
  float pointG, pointAx, gLo, gHi, axLo, axHi;
};
std::vector<std::string> g_lines;  // lines received in console-line mode
std::vector<PointSeen> g_points;
void record_line() {
  const auto r = kvtest::records("ConsoleLine.txt");
  g_lines.push_back(r.empty() ? std::string() : r[0]);
  const auto p = g_lines.back().find("Frontier point attempt #");
  if (p == std::string::npos || g_lines.back().find("truncation") != std::string::npos) return;
  const auto& c = kv::common;
  const auto& fb = kv::frontb;
  g_points.push_back({std::stoi(g_lines.back().substr(p + 24, 4)), fb.FrontDeg, c.BalanceStrategy, c.InFrontier,
                      fb.MaxGenFrontier, c.PointG, c.PointAx, c.FrGLo, c.FrGHi, c.FrAxLo, c.FrAxHi});
}

// One record of "FixedResults.txt" read back: the frontier row's five numbers.
struct Row {
  double target, angle, weight, g, halfAx;
};
std::vector<Row> fixed_rows() {
  const auto rec = kvtest::records("FixedResults.txt");
  std::vector<Row> rows;
  if (rec.empty()) return rows;
  const int n = std::stoi(rec[0]);
  for (int k = 1; k <= n && k < static_cast<int>(rec.size()); ++k) {
    const std::string& r = rec[k];
    rows.push_back({std::stod(r.substr(0, 8)), std::stod(r.substr(8, 8)), std::stod(r.substr(16, 20)),
                    std::stod(r.substr(36, 12)), std::stod(r.substr(48, 12))});
  }
  return rows;
}

class Construction : public kvtest::OptimiserTest {
 protected:
  // Four males (maximum use 4) and eight females (maximum use 1), eight matings: every female
  // is used once, the males share the matings. Males 1 and 2 have the best merits and are
  // related to each other and to the first females.
  void SetUp() override {
    OptimiserTest::SetUp();
    standard();
  }
  void standard() {
    build({{9, 8, 5, 4}, {0, 0, 0, 0}, {4, 4, 4, 4}},
          {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8,
          {{1, 2, 0.5f}, {1, 5, 0.25f}, {2, 6, 0.25f}, {1, 3, 0.0625f}, {3, 4, 0.125f}, {5, 6, 0.5f}});
  }
  // nM males and nF females with random merits, maximum uses and relationships.
  void random_set(int nM, int nF, int matings, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> u01(0.0f, 1.0f);
    Sex m, f;
    for (int k = 0; k < nM; ++k) {
      m.merit.push_back(10 * u01(gen));
      m.absmin.push_back(0);
      m.maxu.push_back(1 + static_cast<int>(gen() % static_cast<unsigned>(2 * matings / nM + 1)));
    }
    for (int k = 0; k < nF; ++k) {
      f.merit.push_back(10 * u01(gen));
      f.absmin.push_back(0);
      f.maxu.push_back(1 + static_cast<int>(gen() % 2));
    }
    std::vector<kvtest::Relationship> rel;
    for (int i = 1; i <= nM + nF; ++i)
      for (int j = i + 1; j <= nM + nF; ++j)
        if (u01(gen) < 0.3f) rel.emplace_back(i, j, 0.5f * u01(gen));
    build(m, f, matings, rel);
  }
  void build(const Sex& m, const Sex& f, int matings, const std::vector<kvtest::Relationship>& rel) {
    kvtest::reset_frontier();
    kv::random_seed_all(12345);
    make_set(m, f, matings);
    auto& c = kv::common;
    std::vector<float> diagonal(c.nCands, 1.0f);
    // set_relationships wants the triples in row order.
    std::vector<kvtest::Relationship> sorted(rel);
    std::sort(sorted.begin(), sorted.end());
    kvtest::set_relationships(sorted, diagonal);
    kvtest::frontier_settings(matings, 40);
    g_lines.clear();
    g_points.clear();
  }
  // Every legal (xG, xAx) of the data set, from all male use vectors (the female uses are
  // fixed), with x'Ax from a dense matrix.
  std::vector<std::pair<double, double>> all_plans() {
    auto& c = kv::common;
    std::vector<std::pair<double, double>> out;
    std::vector<int> u(c.nMaleCands);
    std::function<void(int, int)> walk = [&](int k, int left) {
      if (k == c.nMaleCands) {
        if (left != 0) return;
        for (int i = 1; i <= c.nMaleCands; ++i) c.nUSE(i) = u[i - 1];
        for (int fi = 1; fi <= c.nFemaleCands; ++fi) c.nUSE(c.nMaleCands + fi) = 1;
        double g = 0;
        for (int i = 1; i <= c.nCands; ++i) g += static_cast<double>(c.Gcand(i)) * c.nUSE(i);
        out.emplace_back(g / (2.0 * c.Matings), dense_xax());
        return;
      }
      for (int x = c.abs_minuse(k + 1); x <= c.maxuse(k + 1) && x <= left; ++x) {
        u[k] = x;
        walk(k + 1, left - x);
      }
    };
    walk(0, c.Matings);
    return out;
  }
};

TEST_F(Construction, TheAngleStepDecidesTheTargets) {
  struct Case {
    float step;
    int points;  // frontier points in all, the two ends included
  };
  // Above 89 degrees (an infinite step too) only the ends; 89 gives one point, at 1 degree; 1
  // gives 89 targets.
  const Case cases[] = {{100, 2}, {89.5f, 2}, {std::numeric_limits<float>::infinity(), 2}, {89, 3}, {45, 3}, {30, 4}, {1, 91}};
  auto& c = kv::common;
  auto& fb = kv::frontb;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.step);
    standard();
    c.ConsoleLineMode = true;
    c.FrontStepDeg = t.step;
    const int gens = t.points > 10 ? 5 : 40;
    fb.FrontGens0 = fb.FrontGens90 = fb.FrontGensPoint = gens;
    fb.FrontGens90 = gens + 1;
    fb.FrontGensPoint = gens + 2;
    kv::build_frontier(record_line);

    // One run per point after the first (truncation selection), each with its target, strategy
    // and generation limit; the target point on the ray at the target angle from the corner of
    // highest coancestry and lowest gain, at 1.01 of the box near the ends and 1.31 at 45.
    ASSERT_EQ(static_cast<int>(g_points.size()), t.points - 1);
    ASSERT_GE(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].substr(0, 61), "  Frontier point attempt #   1   Using truncation selection. ");
    EXPECT_EQ(g_lines[0].size(), 2049u);
    double RA = 0, RG = 0;
    for (int k = 0; k < t.points - 1; ++k) {
      const auto& p = g_points[k];
      SCOPED_TRACE(p.attempt);
      EXPECT_EQ(p.attempt, k + 2);
      EXPECT_EQ(p.inFrontier, 1);
      if (k == 0) {
        EXPECT_EQ(p.target, 90.0);
        EXPECT_EQ(p.strategy, -2);
        EXPECT_EQ(p.maxGen, gens + 1);
        continue;
      }
      double want = 90;
      for (int j = 1; j <= k; ++j) want -= widen(t.step);
      EXPECT_EQ(p.target, want);
      EXPECT_GE(p.target, 1.0);
      EXPECT_EQ(p.strategy, -1);
      EXPECT_EQ(p.maxGen, gens + 2);
      if (k == 1) {
        RA = widen(p.axHi) - p.axLo;
        RG = widen(p.gHi) - p.gLo;
      }
      const double a = (widen(p.axHi) - p.pointAx) / RA, g = (widen(p.pointG) - p.gLo) / RG;
      EXPECT_NEAR(std::atan2(a, g) * 57.29577951308232, p.target, 1e-3);
      EXPECT_NEAR(std::sqrt(a * a + g * g), 1.01 + 0.3 * (1 - std::fabs(p.target - 45) / 45), 1e-5);
    }
    if (t.step == 89) {
      EXPECT_EQ(g_points.back().target, 1.0);
    }
    EXPECT_EQ(fb.FrontAttempt, t.points);

    // After every further point the whole table, rows 1..nFront, within the table's rows.
    int tables = 0, next = 1, n = 2;
    for (const auto& l : g_lines) {
      if (l.compare(0, 11, " PlotFront ") != 0) continue;
      const int row = std::stoi(l.substr(11, 6));
      n = std::stoi(l.substr(17, 6));
      EXPECT_EQ(row, next);
      EXPECT_LE(n, kv::kFrontRows);
      next = row == n ? 1 : row + 1;
      tables += row == n;
    }
    EXPECT_EQ(tables, t.points - 2);
    EXPECT_EQ(fb.nFront, n);
    EXPECT_LE(fb.nFront, kv::kFrontRows);

    // "FixedResults.txt" holds the table: the ends and rows whose targets are those above.
    const auto rows = fixed_rows();
    ASSERT_EQ(static_cast<int>(rows.size()), fb.nFront);
    EXPECT_EQ(rows.front().target, 0.0);
    EXPECT_EQ(rows.front().angle, 0.0);
    for (const auto& r : rows) {
      bool known = r.target == 0 || r.target == 90;
      for (const auto& p : g_points) known = known || std::fabs(r.target - p.target) < 0.005;
      EXPECT_TRUE(known) << r.target;
    }
    if (t.points == 2) {
      ASSERT_EQ(rows.size(), 2u);
      EXPECT_EQ(rows[1].target, 90.0);
      EXPECT_EQ(rows[1].angle, 89.9);
    }
  }
}

TEST_F(Construction, ASmallStepEndsAndKeepsTheTableWithinItsRows) {
  // Two unrelated males share 240 matings with 240 females of one mating each: gain grows with
  // the better male's use u, coancestry with u^2 + (240 - u)^2, so the frontier holds a plan
  // for each u from 120 to 240, more than the table's rows.
  constexpr int kM = 240;
  build({{10, 0}, {0, 0}, {kM, kM}}, {std::vector<float>(kM, 0.0f), std::vector<int>(kM, 0), std::vector<int>(kM, 1)},
        kM, {});
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.ConsoleLineMode = true;
  c.FrontStepDeg = 0.5f;  // 178 further points for at most 98 inner rows
  fb.FrontGens0 = fb.FrontGens90 = fb.FrontGensPoint = 10;
  kv::build_frontier(record_line);
  EXPECT_EQ(fb.FrontAttempt, 180);
  ASSERT_EQ(g_points.size(), 179u);
  EXPECT_EQ(g_points.back().target, 1.0);
  int most = 0, tables = 0, full = 0;
  for (const auto& l : g_lines)
    if (l.compare(0, 11, " PlotFront ") == 0) {
      const int row = std::stoi(l.substr(11, 6)), n = std::stoi(l.substr(17, 6));
      most = std::max(most, n);
      tables += row == n;
      full += row == n && n == kv::kFrontRows;
    }
  EXPECT_EQ(tables, 178);
  EXPECT_EQ(most, kv::kFrontRows);
  EXPECT_GT(full, 1) << "points came while the table was full";
  EXPECT_LE(fb.nFront, kv::kFrontRows);
  EXPECT_EQ(fixed_rows().size(), static_cast<size_t>(fb.nFront));
  EXPECT_EQ(fb.FrontDeg, -1.0);
}

// The smallest step the point counter allows: 9997 further points, the last one numbered 9999
// in its line.
TEST_F(Construction, TheLargestNumberOfPointsIsComputedAndCounted) {
  build({{2, 1}, {0, 0}, {2, 2}}, {{1, 2}, {0, 0}, {1, 1}}, 2, {{1, 2, 0.5f}});
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.ConsoleLineMode = false;  // the point lines alone reach "Console.txt"
  c.Verbosity = 0;
  c.FrontStepDeg = 0.0089022f;  // 89 / 0.0089022 = 9997.5
  fb.FrontGens0 = fb.FrontGens90 = fb.FrontGensPoint = 1;
  kv::build_frontier(nullptr);
  EXPECT_EQ(fb.FrontAttempt, 9999);
  std::vector<std::string> points;
  for (const auto& r : kvtest::records("Console.txt"))
    if (r.find("Frontier point attempt #") != std::string::npos) points.push_back(r);
  // The truncation-selection end, the 90-degree end and the further points.
  ASSERT_EQ(points.size(), 9999u);
  EXPECT_EQ(points.back().substr(0, 30), "  Frontier point attempt #9999");
  EXPECT_FALSE(kvtest::exists("ErrorMessage.txt"));
}

TEST_F(Construction, EndsAndTheirLinesInLogMode) {
  auto& c = kv::common;
  c.FrontStepDeg = 100;
  c.Verbosity = 1;
  kv::build_frontier(nullptr);
  const auto con = kvtest::records("Console.txt");
  ASSERT_EQ(con.size(), 5u);
  EXPECT_EQ(con[0], " Frontier calculations ...");
  EXPECT_EQ(con[1].substr(0, 61), "  Frontier point attempt #   1   Using truncation selection. ");
  EXPECT_EQ(con[1].size(), 2049u);
  EXPECT_EQ(con[3].substr(0, 65), "  Frontier point attempt #   2   Frontier point generations:  40 ");
  const auto& F = kv::frontb.Front;
  char want[64];
  std::snprintf(want, sizeof want, " %8.2f%8.2f%12.6f%12.6f", 0.0, 0.0, F(1, 4), 0.5 * F(1, 5));
  EXPECT_EQ(con[2].substr(0, 41), want);
  std::snprintf(want, sizeof want, " %8.2f%8.2f%12.6f%12.6f", 90.0, 89.9, F(2, 4), 0.5 * F(2, 5));
  EXPECT_EQ(con[4].substr(0, 41), want);
  EXPECT_EQ(con[4].size(), 2049u);

  // The 0-degree end is the best gain of all legal plans (by brute force); the 90-degree end
  // has no more coancestry than the equal-use plan the starting population began with.
  double best = -1e300;
  for (const auto& [g, ax] : all_plans()) best = std::max(best, g);
  EXPECT_EQ(F(1, 4), static_cast<float>(best));
  for (int m = 1; m <= 4; ++m) c.nUSE(m) = 2;
  for (int f = 1; f <= 8; ++f) c.nUSE(4 + f) = 1;
  const double equalUse = dense_xax();
  EXPECT_LE(F(2, 5), static_cast<float>(equalUse) * (1 + 1e-6f));
  EXPECT_LT(F(2, 5), F(1, 5));

  // With verbosity 0 only the lines that are sent whatever the verbosity.
  std::filesystem::remove("Console.txt");
  standard();
  c.FrontStepDeg = 100;
  kv::build_frontier(nullptr);
  const auto quiet = kvtest::records("Console.txt");
  ASSERT_EQ(quiet.size(), 2u);
  EXPECT_EQ(quiet[0].substr(0, 61), "  Frontier point attempt #   1   Using truncation selection. ");
  EXPECT_EQ(quiet[1].substr(0, 65), "  Frontier point attempt #   2   Frontier point generations:  40 ");
}

TEST_F(Construction, WithGroupsTheMaximumGainEndIsAnOptimiserRun) {
  auto& c = kv::common;
  c.GroupMatings.deallocate();
  kvtest::make_groups(2, 1, {1, 1, 2, 2}, {1, 1, 1, 1, 1, 1, 1, 1}, {{1}, {1}});
  c.MaxuseMaleGroup(1) = c.MaxuseMaleGroup(2) = 1000;
  c.GroupMatings(1) = 8;
  c.ConsoleLineMode = true;
  c.FrontStepDeg = 30;
  kv::frontb.FrontGens0 = 37;
  kv::build_frontier(record_line);
  ASSERT_EQ(g_points.size(), 4u);
  EXPECT_EQ(g_points[0].attempt, 1);
  EXPECT_EQ(g_points[0].strategy, -3);
  EXPECT_EQ(g_points[0].maxGen, 37);
  EXPECT_EQ(g_points[0].target, 0.0);
  EXPECT_EQ(g_lines[0].substr(0, 65), "  Frontier point attempt #   1   Frontier point generations:  37 ");
  for (const auto& l : g_lines) EXPECT_EQ(l.find("truncation"), std::string::npos);
  double best = -1e300;
  for (const auto& [g, ax] : all_plans()) best = std::max(best, g);
  EXPECT_EQ(kv::frontb.Front(1, 4), static_cast<float>(best));
  const auto rec = kvtest::records("FixedResults.txt");
  ASSERT_FALSE(rec.empty());
  EXPECT_EQ(rec.back(), " 8  By group");
}

TEST_F(Construction, EqualEndsAreMovedApart) {
  // Every use is forced: two males of maximum use 4 for eight matings, eight females of
  // maximum use 1; every plan has the same gain and coancestry.
  build({{3, 1}, {0, 0}, {4, 4}}, {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8,
        {{1, 2, 0.25f}, {1, 3, 0.5f}});
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.FrontStepDeg = 100;
  kv::build_frontier(nullptr);
  const float g = fb.Front(1, 4), ax = fb.Front(1, 5);
  EXPECT_EQ(fb.Front(2, 4), g);
  EXPECT_EQ(fb.Front(2, 5), ax);
  EXPECT_EQ(c.FrGHi, static_cast<float>(widen(g) + 1.0E-4));
  EXPECT_EQ(c.FrGLo, static_cast<float>(widen(g) - 1.0E-4));
  EXPECT_EQ(c.FrAxHi, static_cast<float>(widen(ax) + 1.0E-4));
  EXPECT_EQ(c.FrAxLo, static_cast<float>(widen(ax) - 1.0E-4));
  EXPECT_EQ(c.NewGHi, c.FrGHi);
  EXPECT_EQ(c.NewGLo, c.FrGLo);
  EXPECT_EQ(c.NewAxHi, c.FrAxHi);
  EXPECT_EQ(c.NewAxLo, c.FrAxLo);

  // With further points the box grows by the margin around the one plan, which then stands
  // once as an inner row: every later point duplicates it.
  build({{3, 1}, {0, 0}, {4, 4}}, {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8,
        {{1, 2, 0.25f}, {1, 3, 0.5f}});
  c.FrontStepDeg = 15;
  kv::build_frontier(nullptr);
  EXPECT_EQ(fb.nFront, 3);
  EXPECT_EQ(fb.Front(2, 4), g);
  EXPECT_EQ(fb.Front(2, 5), ax);
  EXPECT_EQ(fb.Front(1, 4), static_cast<float>(widen(g) + 0.001));
  EXPECT_EQ(fb.Front(3, 5), static_cast<float>(widen(ax) - 0.001));
  EXPECT_NEAR(fb.Front(2, 2), 45.0, 0.01);
  const std::string bytes = kvtest::slurp("FixedResults.txt");
  EXPECT_EQ(bytes.find("NaN"), std::string::npos);
  EXPECT_EQ(bytes.find("Inf"), std::string::npos);
  EXPECT_EQ(bytes.find("*"), std::string::npos);
}

TEST_F(Construction, APlanAtTheEdgeOfTheBoxWidensIt) {
  // Three males of equal best merit: truncation selection takes the two related ones, and
  // points at low angles find plans of the same gain with less coancestry, which push the
  // box's gain edge out by the margin after inner rows stand.
  build({{9, 9, 9, 1}, {0, 0, 0, 0}, {4, 4, 4, 4}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8,
        {{1, 2, 0.5f}, {2, 3, 0.125f}, {1, 5, 0.25f}, {4, 6, 0.25f}});
  auto& c = kv::common;
  auto& fb = kv::frontb;
  c.ConsoleLineMode = true;
  c.FrontStepDeg = 10;
  double best = -1e300;
  for (const auto& [g, ax] : all_plans()) best = std::max(best, g);
  kv::build_frontier(record_line);
  const auto& F = fb.Front;
  const int n = fb.nFront;
  ASSERT_GE(n, 5);
  // The gain edge moved out by the margin, and row 1 with it.
  EXPECT_EQ(c.FrGHi, static_cast<float>(widen(static_cast<float>(best)) + 0.001));
  EXPECT_EQ(F(1, 4), c.FrGHi);
  bool movedLate = false;
  for (size_t k = 2; k < g_points.size(); ++k) movedLate = movedLate || g_points[k].gHi != g_points[k - 1].gHi;
  EXPECT_TRUE(movedLate) << "the edge moved only after inner rows stood";
  // The inner rows' angles are those of the box as it ended (arc tangent rounded to a 4-byte
  // real, then scaled by the 4-byte 57.2957726; an infinite quotient is 90).
  auto angle = [&](float g, float ax) {
    const double a = (widen(c.FrAxHi) - ax) / (widen(c.FrAxHi) - c.FrAxLo);
    const double q = a / ((widen(g) - c.FrGLo) / (widen(c.FrGHi) - c.FrGLo));
    return std::isinf(q) ? 90.0f : static_cast<float>(widen(57.2957726f) * widen(static_cast<float>(std::atan(q))));
  };
  for (int r = 2; r < n; ++r) EXPECT_EQ(F(r, 2), angle(F(r, 4), F(r, 5))) << "row " << r;
  // The point of lowest coancestry came after the 90-degree end, its angle held at 89.9; the
  // old end is an inner row now.
  EXPECT_EQ(F(n, 2), 89.9f);
  EXPECT_NE(F(n, 1), 90.0f);
  EXPECT_EQ(F(n - 1, 1), 90.0f);
  EXPECT_EQ(F(n - 1, 2), 90.0f);
  // The target points keep the box ranges of the two ends, however the box moves later.
  ASSERT_GE(g_points.size(), 3u);
  const double RA = widen(g_points[1].axHi) - g_points[1].axLo, RG = widen(g_points[1].gHi) - g_points[1].gLo;
  for (size_t k = 1; k < g_points.size(); ++k) {
    const auto& p = g_points[k];
    const double a = (widen(p.axHi) - p.pointAx) / RA, g = (widen(p.pointG) - p.gLo) / RG;
    EXPECT_NEAR(std::sqrt(a * a + g * g), 1.01 + 0.3 * (1 - std::fabs(p.target - 45) / 45), 1e-5) << p.attempt;
  }
}

TEST_F(Construction, TheHostsSettingsComeBack) {
  struct Case {
    int strategy;
    float weight;
  };
  const Case cases[] = {{0, -7.5f}, {4, 3.25f}, {0, 0.0f}};
  auto& c = kv::common;
  auto& fb = kv::frontb;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.strategy);
    standard();
    c.BalanceStrategy = t.strategy;
    c.WtCoancestry = t.weight;
    c.FrontStepDeg = 30;
    fb.MaxGen = 321;
    kv::build_frontier(nullptr);
    EXPECT_EQ(c.BalanceStrategy, t.strategy);
    EXPECT_EQ(c.WtCoancestry, t.weight);
    EXPECT_EQ(c.InFrontier, 0);
    EXPECT_EQ(fb.MaxGenFrontier, 321);
    EXPECT_EQ(fb.FrontDeg, -1.0);
    EXPECT_EQ(fb.FrontAttempt, 4);
    EXPECT_EQ(c.NewGLo, c.FrGLo);
    EXPECT_EQ(c.NewAxLo, c.FrAxLo);
    EXPECT_EQ(c.NewGHi, c.FrGHi);
    EXPECT_EQ(c.NewAxHi, c.FrAxHi);
    // Every row carries the weight in force while the frontier was built: the host's.
    for (int r = 1; r <= fb.nFront; ++r) EXPECT_EQ(fb.Front(r, 3), t.weight) << r;
    // A plan scored afterwards with strategy 0 weighs its coancestry by the host's weight.
    c.BalanceStrategy = 0;
    const double F = kv::criterion(1, kv::GeneView(c.GoodFit));
    EXPECT_EQ(F, c.MatingPenalty + widen(c.xG) + widen(t.weight) * (0.5 * c.xAx));
  }
  // A weight changed while the frontier is built (here by the callback) is the host's again
  // afterwards, and the rows carry the weight in force when they were made.
  standard();
  c.ConsoleLineMode = true;
  c.WtCoancestry = -4;
  c.FrontStepDeg = 30;
  kv::build_frontier([] { kv::common.WtCoancestry = 42; });
  EXPECT_EQ(c.WtCoancestry, -4.0f);
  for (int r = 1; r <= fb.nFront; ++r) EXPECT_EQ(fb.Front(r, 3), 42.0f) << r;
}

// While the frontier is built only duplicates are removed, and the plan nearest a target point
// can be one that a later point dominates (seen with targets 3 degrees apart, and on a set of
// few plans); with targets 10 degrees apart on sets of many plans, and runs long enough to
// find the plan nearest each target, the table is a frontier.
TEST_F(Construction, RowsInOrderOfAngleLoseGainAndCoancestryTogether) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    random_set(8 + seed % 3 * 4, 16 + seed % 2 * 8, 16, seed);
    c.FrontStepDeg = 10;
    fb.FrontGens0 = fb.FrontGens90 = fb.FrontGensPoint = 300;
    kv::build_frontier(nullptr);
    // Inner rows by achieved angle (a recomputed angle may pass the end's 89.9), the ends first
    // and last.
    const auto& F = fb.Front;
    const int n = fb.nFront;
    EXPECT_EQ(n, 10);
    std::vector<int> order(n - 2);
    std::iota(order.begin(), order.end(), 2);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return F(a, 2) != F(b, 2) ? F(a, 2) < F(b, 2) : a < b; });
    order.insert(order.begin(), 1);
    order.push_back(n);
    for (size_t k = 1; k < order.size(); ++k) {
      EXPECT_LE(F(order[k], 4), F(order[k - 1], 4)) << "row " << order[k];
      EXPECT_LE(F(order[k], 5), F(order[k - 1], 5)) << "row " << order[k];
    }
    // The same seen in "FixedResults.txt".
    const auto rows = fixed_rows();
    ASSERT_EQ(static_cast<int>(rows.size()), n);
    for (size_t k = 1; k < order.size(); ++k) {
      EXPECT_LE(rows[order[k] - 1].g, rows[order[k - 1] - 1].g);
      EXPECT_LE(rows[order[k] - 1].halfAx, rows[order[k - 1] - 1].halfAx);
    }
  }
  // On the four males' few plans every inner row is one of the data set's plans.
  standard();
  c.FrontStepDeg = 5;
  const auto plans = all_plans();
  kv::build_frontier(nullptr);
  const auto& F = fb.Front;
  EXPECT_GT(fb.nFront, 5);
  for (int r = 2; r < fb.nFront; ++r) {
    bool found = false;
    for (const auto& [g, ax] : plans) found = found || (std::fabs(g - F(r, 4)) < 1e-6 && std::fabs(ax - F(r, 5)) < 1e-6);
    EXPECT_TRUE(found) << "row " << r;
  }
}

// The starting population of the 90-degree run begins with the equal-use plan after its repair;
// the run's best plan has no more coancestry than that member. Male 1 may have only one
// mating, so the equal use of two each leaves one mating that the repair has to place.
TEST_F(Construction, TheMinimumCoancestryEndBeatsTheRepairedEqualUsePlan) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  for (unsigned seed : {12345u, 7u, 99u}) {
    SCOPED_TRACE(seed);
    build({{9, 8, 5, 4}, {0, 0, 0, 0}, {1, 4, 4, 4}},
          {{1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1}}, 8,
          {{2, 3, 0.5f}, {2, 5, 0.25f}, {3, 6, 0.25f}, {1, 3, 0.0625f}, {3, 4, 0.125f}, {5, 6, 0.5f}, {4, 7, 0.375f}});
    kv::random_seed_all(seed);
    c.ConsoleLineMode = true;
    c.FrontStepDeg = 100;
    fb.FrontGens90 = 3;  // a short run: the start population matters
    // Nothing is drawn between the truncation selection's line and the 90-degree run's start.
    static kv::RandomState atStart;
    kv::build_frontier([] {
      record_line();
      if (g_lines.back().find("Using truncation selection.") != std::string::npos) atStart = kv::random_state();
    });
    ASSERT_EQ(fb.nFront, 2);
    const float endAx = fb.Front(2, 5);

    // Member 1 as that run built it.
    kv::set_random_state(atStart);
    c.InFrontier = 1;
    c.BalanceStrategy = -2;
    kv::RunState st;
    st.pop.create(c.nGenes, 0);
    kv::starting_population(st, false);
    std::vector<int> u(st.pop.member(1), st.pop.member(1) + c.nCands);
    c.InFrontier = 0;
    EXPECT_EQ(u[0], 1);
    EXPECT_EQ(std::accumulate(u.begin(), u.begin() + 4, 0), 8) << "the repair placed the missing mating";
    EXPECT_EQ(std::accumulate(u.begin() + 4, u.end(), 0), 8);
    for (int k = 1; k <= c.nCands; ++k) c.nUSE(k) = u[k - 1];
    EXPECT_LE(widen(endAx), dense_xax() * (1 + 1e-6));
  }
}

// A main run after the frontier, with strategy 0, scores its plans with the host's weight: its
// best fitness is the mating penalty, the gain and the weighted group coancestry of its best
// plan, and the rows it adds to the table carry that weight.
TEST_F(Construction, AMainRunAfterwardsScoresWithTheHostsWeight) {
  auto& c = kv::common;
  auto& fb = kv::frontb;
  int added = 0;
  for (float weight : {-2.5f, -40.0f, 0.0f}) {
    SCOPED_TRACE(weight);
    random_set(8, 16, 16, 3);
    // What the main run's reports read besides.
    const std::vector<int> none(c.nAnimals + 1, 0);
    kvtest::load_pedigree(none, none);
    kvtest::set_report_defaults();
    c.WtCoancestry = weight;
    c.WtProgenyMeanF = 0;
    c.MaxFWeight = 0;
    c.FrontStepDeg = 20;
    kv::build_frontier(nullptr);
    ASSERT_EQ(c.BalanceStrategy, 0);
    c.Verbosity = 0;  // no handshake: the run ends at MaxGen
    fb.MaxGen = 60;
    fb.MinGen = 10;
    kv::evolalgkv(nullptr);
    EXPECT_EQ(c.WtCoancestry, weight);
    EXPECT_EQ(c.BestFitness, c.MatingPenalty + widen(c.xG) + widen(weight) * (0.5 * c.xAx));
    for (int r = 1; r <= fb.nFront; ++r)
      if (fb.Front(r, 1) == -1.0f) {
        ++added;
        EXPECT_EQ(fb.Front(r, 3), weight) << "row " << r;
      }
  }
  EXPECT_GT(added, 0) << "some main run refined the frontier";
}

}  // namespace
