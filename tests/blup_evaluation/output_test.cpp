// Layout of "blup.out" byte for byte, the inbreeding-only listing, and the input rules that
// shape an evaluation (missing phenotypes, the variance-ratio clamps, empty effect tables).
#include <gtest/gtest.h>

#include <string>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"
#include "quindrel.h"

namespace {

using kv::Name14;
kv::resources& res = kv::evaluation().res;
kv::xmatrix& xm = kv::evaluation().xm;

class Output : public kvtest::TempDirTest {
 protected:
  void TearDown() override {
    kv::release_all_arrays();
    kvtest::TempDirTest::TearDown();
  }
};

std::string join(const std::vector<std::string>& recs) {
  std::string s;
  for (auto& r : recs) s += r + "\r\n";
  return s;
}

const std::string kHeaderRecord = "              BLUP EBV          F       PHENOTYPE";

// The result file from hand-set tables: a class effect A, B, C whose equations solve to 1.5
// and -0.5 (C is listed as -1.0), an effect with one class, a covariate, a breeding value too
// wide for its field and a missing phenotype.
TEST_F(Output, ResultFileLayout) {
  res.n = 3;
  res.nfix = 2;
  res.xmiss = -9.0;
  res.mse = 2.5;
  xm.ngroups = 4;
  xm.numeffects.allocate(1, kv::resources::nfixgrp);
  xm.effectname.allocate(1, kv::resources::nfixgrp);
  xm.alleffects.assign(5, {});
  xm.numeffects(1) = 1;
  xm.effectname(1) = Name14("MEAN");
  xm.alleffects[1] = {Name14(), Name14("Mean")};
  xm.numeffects(2) = 3;
  xm.effectname(2) = Name14("abc");
  xm.alleffects[2] = {Name14(), Name14("A"), Name14("B"), Name14("C")};
  xm.numeffects(3) = 1;
  xm.effectname(3) = Name14("nf");
  xm.alleffects[3] = {Name14(), Name14("0")};
  xm.numeffects(4) = 1;
  xm.effectname(4) = Name14("wt");
  xm.alleffects[4] = {Name14(), Name14("wt")};
  res.sol.allocate(1, 10);
  res.sol(1) = 10.25;
  res.sol(2) = 1.5;
  res.sol(3) = -0.5;
  res.sol(4) = 0.125;
  res.ebv.allocate(0, 3);
  res.diag.allocate(0, 3);
  res.y.allocate(1, 3);
  res.ebv(1) = 1234567.0;
  res.ebv(2) = -0.5;
  res.ebv(3) = 0.25;
  res.diag(1) = 1.0;
  res.diag(2) = 1.125;
  res.diag(3) = 1.25;
  res.y(1) = 5.5;
  res.y(2) = -9.0 + 5e-8;  // within 1.0E-7 of the mark: missing
  res.y(3) = -3.25;
  kv::blupout();
  const std::string expected = join({
      " MEAN           1",
      "  Mean              10.25000",
      " ",
      " abc            3",
      "  A                  1.50000",
      "  B                 -0.50000",
      "  C                 -1.00000",
      " ",
      " nf             1",
      "  0                 no solution as not fitted (or only one class in group)",
      " ",
      " wt             1",
      "  wt                 0.12500",
      " ",
      kHeaderRecord,
      "         1************     0.00000      5.5000",
      "         2    -0.50000     0.12500       .",
      "         3     0.25000     0.25000     -3.2500",
      " ",
      " Mean Squared Error",
      " 2.500000000000000",
  });
  EXPECT_EQ(kvtest::slurp("blup.out"), expected);
  EXPECT_EQ(kvtest::records("blup.out")[16].find('.', 34), 41u);  // column 42
}

blupt::Data listing_pedigree(bool selfing) {
  blupt::Data d;
  d.vratio = 1.0;
  d.add(0, 0, {}, {}, -0.12345);
  d.add(0, 0, {}, {}, 1.0);
  d.add(1, 2, {}, {}, 2.0);  // full sibs 3 and 4
  d.add(1, 2, {}, {}, 3.0);
  d.add(3, 4, {}, {}, 4.0);  // full-sib mating: F = 0.25
  d.add(1, 3, {}, {}, 5.0);  // parent-offspring: F = 0.25
  d.add(6, 0, {}, {}, 6.0);  // one parent missing: F = 0
  if (selfing) {
    d.add(2, 2, {}, {}, 7.0);  // selfed founder: F = 0.5
    d.add(8, 8, {}, {}, 8.0);  // selfed twice: F = 0.75
  }
  d.add(5, 6, {}, {}, -0.12345);
  return d;
}

TEST_F(Output, InbreedingOnlyListing) {
  for (bool selfing : {false, true}) {
    auto d = listing_pedigree(selfing);
    blupt::write_data(d);
    quindrel();
    auto A = blupt::tabular_A(d);
    std::vector<std::string> want = {"  ", kHeaderRecord};
    for (int i = 1; i <= d.n; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%10d%12.5f%12.5f%12.2f", i, 0.0, A[i][i] - 1.0, 0.0);
      want.push_back(line);
    }
    EXPECT_EQ(kvtest::slurp("blup.out"), join(want)) << (selfing ? "with selfing" : "without selfing");
    auto recs = kvtest::records("blup.out");
    EXPECT_EQ(recs[2 + 4], "         5     0.00000     0.25000        0.00");
    EXPECT_EQ(recs[2 + 5], "         6     0.00000     0.25000        0.00");
    if (selfing) {
      EXPECT_EQ(recs[2 + 7], "         8     0.00000     0.50000        0.00");
      EXPECT_EQ(recs[2 + 8], "         9     0.00000     0.75000        0.00");
    }
  }
}

TEST_F(Output, InbreedingListingNeedsBothMarks) {
  auto d = listing_pedigree(false);
  d.y.back() = 2.5;
  blupt::write_data(d);
  quindrel();
  EXPECT_EQ(kvtest::records("blup.out")[0], " MEAN           1");
}

TEST_F(Output, WritesNothingToStandardOutput) {
  auto d = blupt::random_data(120, 4u, false);
  blupt::write_data(d);
  testing::internal::CaptureStdout();
  quindrel();
  d = listing_pedigree(true);
  blupt::write_data(d);
  quindrel();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Variance ratios outside [1.0E-8, 1.0E8] are used as the bound.
TEST_F(Output, VarianceRatioClamps) {
  auto d = blupt::random_data(80, 9u, false);
  const std::pair<double, double> cases[] = {{0.0, static_cast<double>(1.0E-8f)}, {-5.0, static_cast<double>(1.0E-8f)},
                                             {3.0E9, 1.0E8}};
  for (auto [given, bound] : cases) {
    d.vratio = bound;
    blupt::write_data(d);
    quindrel();
    const std::string want = kvtest::slurp("blup.out");
    d.vratio = given;
    blupt::write_data(d);
    quindrel();
    EXPECT_EQ(kvtest::slurp("blup.out"), want) << given;
  }
}

// A phenotype within 1.0E-7 of the mark is missing: its class code and covariates are
// cleared before the fixed part is coded, so its unique class does not exist.
TEST_F(Output, PhenotypeNearTheMarkIsMissing) {
  blupt::Data d;
  d.fixes = {{"g", 1}};
  d.covs = {{"c", 1}};
  d.xmiss = 0.0;
  d.add(0, 0, {"A"}, {1.0}, 3.0);
  d.add(0, 0, {"B"}, {2.0}, 4.0);
  d.add(1, 2, {"Q"}, {100.0}, 9.0e-8);
  d.add(1, 2, {"A"}, {3.0}, 5.0);
  blupt::write_data(d);
  quindrel();
  auto r = blupt::read_result();
  ASSERT_EQ(r.groups.size(), 3u);
  ASSERT_EQ(r.groups[1].count, 2);
  EXPECT_EQ(r.groups[1].lines[0].first, "A             ");
  EXPECT_EQ(r.groups[1].lines[1].first, "B             ");
  EXPECT_EQ(r.pheno[3], "       .");
  // Its covariate (100) does not enter the centring: the full model without that record gives
  // the same covariate solution and breeding values.
  auto h = blupt::henderson(d);
  EXPECT_NEAR(std::stod(r.groups[2].lines[0].second), h.fixed[2], 2e-5);
  for (int i = 1; i <= 4; ++i) EXPECT_NEAR(r.ebv[i], h.ebv[i], 2e-5) << i;
}

// Without any phenotype the evaluation still completes: no class exists (the class name is
// left blank), every breeding value is 0.
TEST_F(Output, NoPhenotypeAtAll) {
  blupt::Data d;
  d.fixes = {{"g", 1}};
  d.xmiss = -1.0;
  d.add(0, 0, {"A"}, {}, -1.0);
  d.add(0, 0, {"B"}, {}, -1.0);
  d.add(1, 2, {"A"}, {}, -1.0);
  blupt::write_data(d);
  quindrel();
  auto recs = kvtest::records("blup.out");
  ASSERT_GE(recs.size(), 6u);
  EXPECT_EQ(recs[3], " g              1");
  EXPECT_EQ(recs[4], std::string(20, ' ') + "no solution as not fitted (or only one class in group)");
  EXPECT_EQ(recs[7], "         1     0.00000     0.00000       .");
  EXPECT_EQ(recs[9], "         3     0.00000     0.00000       .");
}

// No class effects and no covariates: the placeholder pairs are read and the mean is the only
// fixed effect.
TEST_F(Output, EmptyEffectTables) {
  blupt::Data d;
  d.vratio = 2.0;
  d.add(0, 0, {}, {}, 1.0);
  d.add(0, 0, {}, {}, 3.0);
  d.add(1, 2, {}, {}, 2.0);
  blupt::write_data(d);
  quindrel();
  auto recs = kvtest::records("blup.out");
  ASSERT_GE(recs.size(), 4u);
  EXPECT_EQ(recs[0], " MEAN           1");
  EXPECT_EQ(recs[2], " ");
  EXPECT_EQ(recs[3], kHeaderRecord);
  auto h = blupt::henderson(d);
  auto r = blupt::read_result();
  for (int i = 1; i <= 3; ++i) EXPECT_NEAR(r.ebv[i], h.ebv[i], 5e-5);
}

}  // namespace
