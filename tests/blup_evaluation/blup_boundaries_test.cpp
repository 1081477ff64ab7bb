// Boundaries of an evaluation: the mean squared error against the dense full model, class codes
// in unsigned byte order, covariate group names, the inbreeding-only request and the variance
// ratio floor as 4-byte constants, and the store capacity of each pass.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"
#include "quindrel.h"

namespace {

kv::resources& res = kv::evaluation().res;

class Boundaries : public kvtest::TempDirTest {
 protected:
  void TearDown() override {
    kv::release_all_arrays();
    kvtest::TempDirTest::TearDown();
  }
};

// ---- mean squared error -------------------------------------------------------------------

// The reduced equations solved exactly give the full model's fit; the error is summed over
// the records with a phenotype, breeding value and fixed part both taken off, and divided by
// nrec - nfixeq.
TEST_F(Boundaries, MeanSquaredErrorMatchesTheDenseFullModel) {
  struct Case {
    int n;
    unsigned seed;
    bool selfing;
    double missing;
  };
  for (const Case& k : {Case{120, 31u, false, 0.2}, Case{90, 8u, true, 0.3}, Case{60, 2u, false, 0.0}}) {
    SCOPED_TRACE(k.seed);
    auto d = blupt::random_data(k.n, k.seed, k.selfing, k.missing);
    blupt::write_data(d);
    kv::quindrel_run(0, /*keep=*/true);
    const double iterated = res.mse;
    const auto h = blupt::henderson(d);
    const double want = h.mse(d);
    ASSERT_EQ(res.nrec, h.nrec);
    ASSERT_EQ(res.nfixeq, static_cast<int>(h.fixed.size()));
    blupt::solve_kept_equations_exactly();
    kv::backsolve();
    kv::meansquarederror();
    EXPECT_NEAR(res.mse, want, 1e-9 * want);
    // The file shows the error of the iterated solution, close to the exact one.
    const auto r = blupt::read_result();
    EXPECT_NEAR(std::stod(r.mse), iterated, 1e-12 * iterated);
    EXPECT_NEAR(iterated, want, 1e-3 * want);
    kv::release_all_arrays();
  }
}

// As many records as fixed equations: the error is divided by zero and is no finite number.
TEST_F(Boundaries, MeanSquaredErrorWithoutDegreesOfFreedomIsNotFinite) {
  blupt::Data d;
  d.fixes = {{"g", 1}};
  d.xmiss = -9.0;
  d.add(0, 0, {"A"}, {}, 3.0);
  d.add(0, 0, {"B"}, {}, 5.0);
  d.add(1, 2, {"A"}, {}, -9.0);
  blupt::write_data(d);
  quindrel();
  EXPECT_EQ(res.nrec, 2);
  EXPECT_EQ(res.nfixeq, 2);
  EXPECT_FALSE(std::isfinite(res.mse));
  const auto r = blupt::read_result();
  EXPECT_TRUE(r.mse == " Inf" || r.mse == " NaN" || r.mse == " -NaN") << r.mse;
}

// ---- class codes and group names ----------------------------------------------------------

// Codes with a byte of 0x80 or more sort after every ASCII code, as unsigned bytes do.
TEST_F(Boundaries, ClassCodesSortAsUnsignedBytes) {
  blupt::Data d;
  d.fixes = {{"herd", 1}};
  d.vratio = 1.5;
  const std::vector<std::string> codes = {"\xE9t\xE9", "A", "z", "\x80", "A", "\xE9t\xE9", "z", "\x80", "B"};
  const double y[] = {3.0, 1.0, 4.5, 2.0, 1.5, 2.5, 5.0, 3.5, 0.5};
  for (std::size_t i = 0; i < codes.size(); ++i) {
    const int s = i >= 4 ? 1 : 0, m = i >= 4 ? 2 : 0;
    d.add(s, m, {codes[i]}, {}, y[i]);
  }
  blupt::write_data(d);
  kv::quindrel_run(0, /*keep=*/true);
  const auto r = blupt::read_result();
  ASSERT_EQ(r.groups.size(), 2u);
  const std::vector<std::string> order = {"A", "B", "z", "\x80", "\xE9t\xE9"};
  ASSERT_EQ(r.groups[1].lines.size(), order.size());
  for (std::size_t m = 0; m < order.size(); ++m)
    EXPECT_EQ(r.groups[1].lines[m].first, order[m] + std::string(14 - order[m].size(), ' ')) << m;
  // Every record found its class: the equations solved exactly give the dense full model.
  const auto h = blupt::henderson(d);
  ASSERT_EQ(h.classes[0], order);
  blupt::solve_kept_equations_exactly();
  ASSERT_EQ(res.nfixeq, 5);
  for (int k = 1; k <= 5; ++k) EXPECT_NEAR(res.sol(k), h.fixed[k - 1], 1e-9) << k;
}

// A covariate's group is named after it and lists it as its one class, in file order; an
// unfitted covariate has no group.
TEST_F(Boundaries, CovariateGroupsCarryTheirNames) {
  blupt::Data d;
  d.fixes = {{"sex", 1}};
  d.covs = {{"weight", 1}, {"age", 0}, {"girth", 2}};
  d.add(0, 0, {"M"}, {300.0, 5.0, 1.5}, 10.0);
  d.add(0, 0, {"F"}, {320.0, 6.0, 1.6}, 12.0);
  d.add(1, 2, {"M"}, {280.0, 4.0, 1.9}, 9.0);
  d.add(1, 2, {"F"}, {350.0, 7.0, 1.4}, 14.0);
  d.add(3, 4, {"M"}, {310.0, 3.0, 1.7}, 11.5);
  blupt::write_data(d);
  kv::quindrel_run(0, /*keep=*/true);
  const auto r = blupt::read_result();
  ASSERT_EQ(r.groups.size(), 4u);
  EXPECT_EQ(r.groups[2].name, "weight        ");
  EXPECT_EQ(r.groups[3].name, "girth         ");
  for (int g : {2, 3}) {
    EXPECT_EQ(r.groups[g].count, 1);
    ASSERT_EQ(r.groups[g].lines.size(), 1u);
    EXPECT_EQ(r.groups[g].lines[0].first, r.groups[g].name);
  }
  // Their equations, in the same order, solve to the dense full model's.
  const auto h = blupt::henderson(d);
  blupt::solve_kept_equations_exactly();
  ASSERT_EQ(res.nfixeq, 4);
  for (int k = 1; k <= 4; ++k) EXPECT_NEAR(res.sol(k), h.fixed[k - 1], 1e-9) << k;
}

// ---- 4-byte constants of the input rules --------------------------------------------------

blupt::Data small_pedigree(double first, double last) {
  blupt::Data d;
  d.fixes = {{"g", 1}};
  d.add(0, 0, {"A"}, {}, first);
  d.add(0, 0, {"B"}, {}, 2.0);
  d.add(1, 2, {"A"}, {}, 3.0);
  d.add(1, 2, {"B"}, {}, last);
  return d;
}

// The request is the 4-byte 0.12345 (0.123450004) within the 4-byte 1.0E-8 (9.99999994E-9).
TEST_F(Boundaries, InbreedingOnlyRequestUsesFourByteConstants) {
  const double mark = -static_cast<double>(0.12345f);
  struct Case {
    const char* name;
    double first, last;
    bool listing;
  };
  const Case cases[] = {
      {"the 8-byte value", -0.12345, -0.12345, true},
      {"9.5E-9 beyond the 4-byte value, 1.3E-8 beyond the 8-byte one", mark - 9.5e-9, mark - 9.5e-9, true},
      {"between the 4-byte and the 8-byte tolerance", mark - 9.99999997e-9, mark - 9.99999997e-9, false},
      {"just within the 4-byte tolerance", mark + 9.9999999e-9, mark - 9.9999999e-9, true},
      {"first mark only", mark, 2.0, false},
      {"last mark only", 2.0, mark, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    blupt::write_data(small_pedigree(k.first, k.last));
    quindrel();
    EXPECT_EQ(res.fonly, k.listing ? 1 : 0);
    EXPECT_EQ(kvtest::records("blup.out")[0], k.listing ? "  " : " MEAN           1");
  }
}

// Below the 4-byte 1.0E-8 (9.99999994E-9) the ratio is raised to it; above 1.0E8 lowered.
TEST_F(Boundaries, VarianceRatioFloorIsAFourByteConstant) {
  const double floor4 = static_cast<double>(1.0E-8f);
  const std::pair<double, double> cases[] = {
      {0.0, floor4}, {5.0e-9, floor4}, {9.99999997e-9, 9.99999997e-9}, {1.0e-8, 1.0e-8},
      {1.5, 1.5},    {1.0e8, 1.0e8},   {1.0000001e8, 1.0e8},
  };
  for (auto [given, used] : cases) {
    auto d = small_pedigree(1.0, 4.0);
    d.vratio = given;
    blupt::write_data(d);
    quindrel();
    EXPECT_EQ(res.vratio, used) << given;
    EXPECT_EQ(res.rvratio, 1.0 / used) << given;
  }
}

// ---- store capacity -----------------------------------------------------------------------

// First capacity trunc(n x sqrt(n)) + (nfix + ncov)^2, the root a 4-byte real; every pass
// doubles it, the first included. Nodes 1..Nels - 1 can be handed out.
TEST_F(Boundaries, EachPassDoublesTheFirstCapacity) {
  struct Case {
    const char* name;
    int classes, records, covariates, parents;
    int passes;
  };
  const Case cases[] = {
      {"one pass", 3, 6, 2, 2, 1},
      {"two passes", 40, 40, 2, 6, 2},
      {"three passes", 80, 80, 0, 12, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Records of every class; the first `parents` animals are parents of the rest.
    blupt::Data d;
    d.fixes = {{"g", 1}};
    for (int c = 0; c < k.covariates; ++c) d.covs.push_back({std::string("c") += std::to_string(c), c % 2});
    const int n = k.records;
    for (int i = 1; i <= n; ++i) {
      const int s = i > k.parents ? 1 + (i % k.parents) : 0;
      const int m = i > k.parents ? 1 + ((i + 1) % k.parents) : 0;
      std::vector<double> cv;
      for (int c = 0; c < k.covariates; ++c) cv.push_back(0.5 * i + c);
      d.add(s, m == s ? 0 : m, {std::string("k") += std::to_string(100 + (i - 1) % k.classes)}, cv, 1.0 + 0.25 * (i % 7));
    }
    blupt::write_data(d);
    const long long effects = 1 + k.covariates;
    const long long first =
        static_cast<long long>(static_cast<double>(n) * static_cast<double>(std::sqrt(static_cast<float>(n)))) +
        effects * effects;
    // Elements of the equations, from a store large enough at once.
    kv::quindrel_run(1000000, /*keep=*/true);
    const int elements = res.st.LastNode;
    const std::string normal = kvtest::slurp("blup.out");
    kv::release_all_arrays();
    if (k.passes > 1) {
      ASSERT_GT(elements, (first << (k.passes - 1)) - 1);
    }
    ASSERT_LE(elements, (first << k.passes) - 1);

    kv::quindrel_run(0, /*keep=*/true);
    EXPECT_EQ(res.npasses, k.passes);
    EXPECT_EQ(res.st.Nels, first << k.passes);
    EXPECT_EQ(kvtest::slurp("blup.out"), normal);
    kv::release_all_arrays();
  }
}

}  // namespace
