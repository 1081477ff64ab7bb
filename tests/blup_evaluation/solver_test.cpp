// The Gauss-Seidel solver on hand-made equations in row-contiguous form: the first update in
// sweep 3, the stop on convergence, the restart rule, the passed-over empty rows, the 1100
// sweeps of a zero right-hand side, and a plain dense form of the same rules bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"

namespace {

kv::resources& res = kv::evaluation().res;

// Upper triangle of a symmetric matrix: element (r, c), r <= c, 1-based.
using Upper = std::map<std::pair<int, int>, double>;

class Solver : public ::testing::Test {
 protected:
  void TearDown() override { kv::release_all_arrays(); }

  // Loads the equations in compacted form: per row, descending columns, the diagonal last.
  void load(int m, const Upper& a, const std::vector<double>& rhs) {
    res.maxequations = m;
    res.st.maxequations = m;
    res.st.Nels = static_cast<int>(a.size()) + 2;
    res.st.create(0);
    res.rhs.allocate(1, m);
    res.sol.allocate(1, m);
    int q = 0, maxrow = 0;
    for (int r = 1; r <= m; ++r) {
      int c = 0;
      for (auto it = a.rbegin(); it != a.rend(); ++it) {
        if (it->first.first != r) continue;
        ++q;
        ++c;
        res.st.JAY(q) = it->first.second;
        res.st.value(q) = it->second;
        maxrow = r;
      }
      res.st.IFIRST(r) = c;
    }
    res.st.maxRow = maxrow;
    res.st.LastNode = q;
    res.compacted = true;
    for (int r = 1; r <= m; ++r) res.rhs(r) = rhs[static_cast<std::size_t>(r - 1)];
  }
};

TEST_F(Solver, FirstUpdateInSweepThree) {
  load(1, {{{1, 1}, 2.0}}, {4.0});
  kv::iter8u();
  // Sweeps 1 and 2 leave the solution at 0 (norm 1), sweep 3 sets it to 2 (its residual was
  // still the whole right-hand side), sweep 4 finds residual 0.
  EXPECT_EQ(res.nsweeps, 4);
  EXPECT_EQ(res.sol(1), 2.0);
  EXPECT_EQ(res.lastnorm, 0.0);
  EXPECT_FALSE(res.restarted);
}

TEST_F(Solver, RestartReturnsFirstRisingSweep) {
  // The norm passes 2.0 in sweep 8; the second run rises in its sweep 3 and stops there,
  // after a single correction of each equation.
  load(2, {{{1, 1}, 2.22}, {{1, 2}, 1.89}, {{2, 2}, 1.71}}, {-1.06, 0.9});
  kv::iter8u();
  EXPECT_TRUE(res.restarted);
  EXPECT_EQ(res.nsweeps, 8 + 3);
  EXPECT_DOUBLE_EQ(res.sol(1), -1.06 / 2.22);
  EXPECT_DOUBLE_EQ(res.sol(2), (0.9 - 1.89 * (-1.06 / 2.22)) / 1.71);
}

// A system that Gauss-Seidel cannot solve: its norm passes 2.0 in sweep 3 already (2.24, 8.94,
// 35.8, 143.1), but the restart waits for sweep 6. The second run rises in its sweep 3, which
// sets x1 = 1 and x2 = (0 - 2 x 1) / 1.
TEST_F(Solver, RestartComesAfterTheFifthSweep) {
  load(2, {{{1, 1}, 1.0}, {{1, 2}, 2.0}, {{2, 2}, 1.0}}, {1.0, 0.0});
  kv::iter8u();
  EXPECT_TRUE(res.restarted);
  EXPECT_EQ(res.nsweeps, 6 + 3);
  EXPECT_EQ(res.sol(1), 1.0);
  EXPECT_EQ(res.sol(2), -2.0);
  EXPECT_DOUBLE_EQ(res.lastnorm, std::sqrt(5.0));
}

// The stop below 1.0E-5 compares with the 4-byte constant 9.99999975E-6. Equation 2 has a
// right-hand side but no element: it enters S but not the residual, so the norm of the first
// two sweeps is r1 / sqrt(1 + r1^2); sweep 3 solves equation 1 and sweep 4 finds norm 0.
TEST_F(Solver, ConvergenceLimitIsAFourByteConstant) {
  struct Case {
    double r1;
    int sweeps;
  };
  for (const Case& k : {Case{9.9999996e-6, 1}, Case{9.9999999e-6, 4}, Case{1.0000001e-5, 4}}) {
    SCOPED_TRACE(k.r1);
    load(3, {{{1, 1}, 1.0}, {{3, 3}, 1.0}}, {k.r1, 1.0, 0.0});
    kv::iter8u();
    EXPECT_EQ(res.nsweeps, k.sweeps);
    EXPECT_EQ(res.sol(1), k.sweeps == 1 ? 0.0 : k.r1);
    EXPECT_FALSE(res.restarted);
    kv::release_all_arrays();
  }
}

TEST_F(Solver, ZeroRightHandSideRunsAllSweeps) {
  load(2, {{{1, 1}, 2.0}, {{2, 2}, 3.0}}, {0.0, 0.0});
  kv::iter8u();
  EXPECT_EQ(res.nsweeps, 1100);
  EXPECT_TRUE(std::isnan(res.lastnorm));
  EXPECT_EQ(res.sol(1), 0.0);
}

// The rules as plain dense loops over the stored elements.
std::vector<double> dense_rules(int m, const Upper& a, const std::vector<double>& rhs, int& sweeps) {
  std::vector<std::vector<int>> cols(m + 1);  // per row, descending, diagonal last
  for (auto it = a.rbegin(); it != a.rend(); ++it) cols[it->first.first].push_back(it->first.second);
  int rows = 0;
  for (int r = 1; r <= m; ++r)
    if (!cols[r].empty()) rows = r;
  auto A = [&](int r, int c) { return a.at({r, c}); };
  std::vector<double> sol(m + 1, 0.0), acc(m + 1, 0.0), ds(m + 1, 0.0);
  long double S = 0;
  for (int r = 1; r <= rows; ++r) S += static_cast<long double>(rhs[r - 1]) * rhs[r - 1];
  double omega = 1.0;
  sweeps = 0;
  for (int sweep = 1; sweep <= 1100; ++sweep) {
    ++sweeps;
    long double ssq = 0;
    for (int r = 1; r <= rows; ++r) {
      const auto& cr = cols[r];
      if (cr.empty()) continue;
      if (cr.size() > 1) {
        long double t = 0;
        for (std::size_t k = 0; k + 1 < cr.size(); ++k) t += static_cast<long double>(A(r, cr[k]) * sol[cr[k]]);
        acc[r] = static_cast<double>(acc[r] + t);
      }
      double e = rhs[r - 1] - acc[r];
      ssq += static_cast<long double>(e) * e;
      double d = e / A(r, cr.back());
      double cand = d * ds[r] > 0 ? sol[r] + omega * d : sol[r] + d;
      if (sweep >= 3) sol[r] = cand;
      ds[r] = d;
      acc[r] = 0;
      for (int c : cr) acc[c] = acc[c] + sol[r] * A(r, c);
    }
    double norm = std::sqrt(static_cast<double>(ssq) * (1.0 / static_cast<double>(S)));
    if (sweep > 5) omega = static_cast<double>(1.35f);
    if (norm < static_cast<double>(1.0E-5f)) break;
  }
  return sol;
}

TEST_F(Solver, MatchesDenseRulesBitForBitAndSolves) {
  // A sparse diagonally weighted system with two empty equations (3 and m - 1: rows without
  // nodes are passed over).
  const int m = 60;
  std::mt19937 g(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Upper a;
  std::vector<std::vector<double>> D(m, std::vector<double>(m, 0.0));
  for (int r = 1; r <= m; ++r) {
    if (r == 3 || r == m - 1) continue;
    for (int c = r + 1; c <= m; ++c) {
      if (c == 3 || c == m - 1 || u(g) < 0.7) continue;
      a[{r, c}] = 0.3 * u(g);
    }
  }
  for (int r = 1; r <= m; ++r) {
    if (r == 3 || r == m - 1) continue;
    double s = 0.5;
    for (auto& [k, v] : a)
      if (k.first == r || k.second == r) s += std::fabs(v);
    a[{r, r}] = s;
  }
  std::vector<double> rhs(m);
  for (int r = 1; r <= m; ++r) rhs[r - 1] = (r == 3 || r == m - 1) ? 0.0 : 3.0 * u(g);
  for (auto& [k, v] : a) {
    D[k.first - 1][k.second - 1] = v;
    D[k.second - 1][k.first - 1] = v;
  }
  D[2][2] = D[m - 2][m - 2] = 1.0;
  load(m, a, rhs);
  kv::iter8u();
  int sweeps = 0;
  auto want = dense_rules(m, a, rhs, sweeps);
  EXPECT_FALSE(res.restarted);
  EXPECT_EQ(res.nsweeps, sweeps);
  for (int r = 1; r <= m; ++r) EXPECT_EQ(std::memcmp(&res.sol(r), &want[r], sizeof(double)), 0) << r;
  auto exact = blupt::dense_solve(D, rhs);
  for (int r = 1; r <= m; ++r) EXPECT_NEAR(res.sol(r), exact[r - 1], 1e-4) << r;
  EXPECT_EQ(res.sol(3), 0.0);
}

}  // namespace
