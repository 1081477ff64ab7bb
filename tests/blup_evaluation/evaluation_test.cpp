// Whole evaluations through the export: a textbook example with published solutions, and
// random data sets against a dense solve of Henderson's full animal-model equations.
#include <gtest/gtest.h>

#include <cmath>

#include "blup_evaluation/resources.hpp"
#include "shared_pedigree/inbreeding_needed.hpp"
#include "blup_support.hpp"
#include "quindrel.h"

namespace {

kv::resources& res = kv::evaluation().res;

class Evaluation : public kvtest::TempDirTest {};

// Weaning gain of five calves with sex as fixed effect, residual variance 40 and additive
// variance 20 (ratio 2); three founders without records. Published solutions of the full
// animal model: males 4.358, females 3.404; animals 1..8: 0.098, -0.019, -0.041, -0.009,
// -0.186, 0.177, -0.249, 0.183.
blupt::Data textbook() {
  blupt::Data d;
  d.fixes = {{"sex", 1}};
  d.vratio = 2.0;
  d.xmiss = -999.0;
  d.add(0, 0, {"M"}, {}, -999.0);
  d.add(0, 0, {"F"}, {}, -999.0);
  d.add(0, 0, {"M"}, {}, -999.0);
  d.add(1, 0, {"M"}, {}, 4.5);
  d.add(3, 2, {"F"}, {}, 2.9);
  d.add(1, 2, {"F"}, {}, 3.9);
  d.add(4, 5, {"M"}, {}, 3.5);
  d.add(3, 6, {"M"}, {}, 5.0);
  return d;
}

TEST_F(Evaluation, TextbookReducedModelGivesPublishedSolutions) {
  auto d = textbook();
  blupt::write_data(d);
  quindrel();
  auto r = blupt::read_result();
  const double published[] = {0, 0.098, -0.019, -0.041, -0.009, -0.186, 0.177, -0.249, 0.183};
  ASSERT_EQ(r.ebv.size(), 9u);
  for (int i = 1; i <= 8; ++i) EXPECT_NEAR(r.ebv[i], published[i], 0.0006) << "animal " << i;
  // Mean and the sum-to-zero sex effect: F = -M, mean +- effect = the published class means.
  ASSERT_EQ(r.groups.size(), 2u);
  const double mean = std::stod(r.groups[0].lines[0].second);
  const double fem = std::stod(r.groups[1].lines[0].second);
  const double male = std::stod(r.groups[1].lines[1].second);
  EXPECT_EQ(r.groups[1].lines[0].first, "F             ");
  EXPECT_EQ(r.groups[1].lines[1].first, "M             ");
  EXPECT_NEAR(mean + fem, 3.404, 0.0006);
  EXPECT_NEAR(mean + male, 4.358, 0.0006);
  EXPECT_DOUBLE_EQ(fem, -male);
  // Against the dense full model as well, to the printed precision.
  auto h = blupt::henderson(d);
  for (int i = 1; i <= 8; ++i) EXPECT_NEAR(r.ebv[i], h.ebv[i], 2e-5) << "animal " << i;
  EXPECT_NEAR(mean, h.fixed[0], 2e-5);
  EXPECT_NEAR(fem, h.fixed[1], 2e-5);
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(r.f[i], 0.0);
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.pheno[i], "       .");
}

// Random pedigrees of a few hundred animals, a fitted and an unfitted class effect, a fitted
// and an unfitted covariate, missing phenotypes; with and without selfing (the latter takes
// the Meuwissen-Luo inbreeding and the complete equations of selfed progeny).
class DenseCase : public Evaluation, public ::testing::WithParamInterface<std::tuple<int, unsigned, bool>> {};

TEST_P(DenseCase, MatchesHendersonFullModel) {
  const auto [n, seed, selfing] = GetParam();
  auto d = blupt::random_data(n, seed, selfing);
  blupt::write_data(d);
  kv::quindrel_run(0, /*keep=*/true);
  auto r = blupt::read_result();
  auto h = blupt::henderson(d);
  ASSERT_EQ(static_cast<int>(r.ebv.size()), n + 1);
  EXPECT_LT(res.lastnorm, 1e-5);

  // The reduced equations solved exactly, with the back-solution of the non-parents, give the
  // full model's breeding values and fixed effects.
  std::vector<double> iterated(n + 1);
  for (int i = 1; i <= n; ++i) iterated[i] = res.ebv(i);
  blupt::solve_kept_equations_exactly();
  kv::backsolve();
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(res.ebv(i), h.ebv[i], 1e-8) << "animal " << i;
  for (int k = 1; k <= res.nfixeq; ++k) EXPECT_NEAR(res.sol(k), h.fixed[k - 1], 1e-8) << "fixed " << k;
  kv::release_all_arrays();

  // The iterated solution stops at a relative residual of 1e-5 (of the right-hand sides, which
  // the mean dominates): close to the truth, and the file shows it to 5 decimals.
  double worst = 0;
  for (int i = 1; i <= n; ++i) {
    worst = std::max(worst, std::fabs(iterated[i] - h.ebv[i]));
    EXPECT_NEAR(r.ebv[i], iterated[i], 5.1e-6);
  }
  EXPECT_LT(worst, 0.05);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(r.f[i], h.F[i], 6e-6) << "animal " << i;
  // Groups: mean, herd (fitted, sorted classes), season (not fitted: one class "0"),
  // weight; age is not fitted and not listed.
  ASSERT_EQ(r.groups.size(), 4u);
  EXPECT_EQ(r.groups[0].name, "MEAN          ");
  EXPECT_EQ(r.groups[1].name, "herd          ");
  EXPECT_EQ(r.groups[2].name, "season        ");
  EXPECT_EQ(r.groups[2].count, 1);
  ASSERT_EQ(r.groups[2].lines.size(), 1u);
  EXPECT_EQ(r.groups[2].lines[0].first, "0             ");
  EXPECT_EQ(r.groups[2].lines[0].second, "    no solution as not fitted (or only one class in group)");
  EXPECT_EQ(r.groups[3].name, "weight        ");
  const auto& cl = h.classes[0];
  ASSERT_EQ(r.groups[1].lines.size(), cl.size());
  for (std::size_t m = 0; m < cl.size(); ++m)
    EXPECT_EQ(r.groups[1].lines[m].first, cl[m] + std::string(14 - cl[m].size(), ' '));
  for (int i = 1; i <= n; ++i) {
    if (d.missing(i)) {
      EXPECT_EQ(r.pheno[i], "       .") << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Pedigrees, DenseCase,
                         ::testing::Values(std::make_tuple(300, 11u, false), std::make_tuple(250, 7u, true),
                                           std::make_tuple(400, 5u, false), std::make_tuple(200, 3u, true)));

// A store far too small costs extra passes; the result file is the same byte for byte.
TEST_F(Evaluation, TooSmallStoreGivesIdenticalResults) {
  for (bool selfing : {false, true}) {
    auto d = blupt::random_data(150, 21u, selfing);
    blupt::write_data(d);
    quindrel();
    const std::string normal = kvtest::slurp("blup.out");
    EXPECT_EQ(res.npasses, 1);
    for (long long first : {5LL, 300LL}) {
      kv::quindrel_run(first);
      EXPECT_GT(res.npasses, 1) << first;
      EXPECT_EQ(kvtest::slurp("blup.out"), normal) << "first capacity " << first;
    }
  }
}

// A store large enough for the inbreeding but too small for the equations: the first pass is
// abandoned in the set-up, the second completes with the same file.
TEST_F(Evaluation, StoreFullInTheEquationsOnly) {
  auto d = blupt::random_data(150, 21u, false);
  blupt::write_data(d);
  kv::quindrel_run(0, /*keep=*/true);
  const std::string normal = kvtest::slurp("blup.out");
  const int equations = res.st.LastNode;  // elements of the equations
  // Nodes of the inbreeding computation on the same pedigree.
  kv::BlupStore st;
  st.maxequations = res.maxequations;
  st.Nels = 10 * equations + 100;
  st.create(0);
  kv::Array1<double> wrk{"wrk"}, diag{"diag"};
  wrk.allocate(0, st.maxequations);
  diag.allocate(0, st.maxequations);
  kv::xnrm_compute(st, wrk, res.n, res.p1, res.p2, diag, false);
  const int inbreeding = st.nNodesUsed;  // last node handed out (nodes from 3)
  kv::release_all_arrays();
  ASSERT_LT(inbreeding + 1, equations);
  kv::quindrel_run(inbreeding + 1);  // node Nels is never handed out
  EXPECT_EQ(res.npasses, 2);
  EXPECT_EQ(kvtest::slurp("blup.out"), normal);
  kv::quindrel_run(inbreeding);  // one node short for the inbreeding as well
  EXPECT_EQ(res.npasses, 2);
  EXPECT_EQ(kvtest::slurp("blup.out"), normal);
  // The boundary of the equations: nodes 1..Nels - 1 can be created.
  kv::quindrel_run(equations + 1);
  EXPECT_EQ(res.npasses, 1);
  kv::quindrel_run(equations);
  EXPECT_EQ(res.npasses, 2);
  EXPECT_EQ(kvtest::slurp("blup.out"), normal);
}

}  // namespace
