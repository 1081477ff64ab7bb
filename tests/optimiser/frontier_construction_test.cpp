// Building the frontier: truncation selection for the maximum-gain end (against the literal
// pick-the-best procedure and a brute force over every legal use vector), its fatal stops,
// "FixedResults.txt", the check of the angle step, and the whole construction on small
// data sets.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "mate_selection/optimiser/frontier_construction.hpp"
#include "optimiser_fixture.hpp"

namespace {

using ::testing::ExitedWithCode;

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
    EXPECT_EXIT(kv::build_frontier(nullptr), ExitedWithCode(1), "The frontier's angle step must be a number above 0 degrees");
    EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
              (std::vector<std::string>{std::string(" The frontier's angle step must be a number above 0 degrees. FrontStepDeg: ") +
                                        t.shown}));
    EXPECT_FALSE(kvtest::exists("Console.txt"));  // not even the opening line
    EXPECT_FALSE(kvtest::exists("FixedResults.txt"));
    std::filesystem::remove("ErrorMessage.txt");
  }
}

}  // namespace
