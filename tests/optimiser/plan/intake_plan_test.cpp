// The optimiser's routines on a data set loaded through the intake and relationship exports:
// the two-sire, three-dam pedigree of the fitness tests.
#include <algorithm>
#include <cmath>

#include "kovarin.h"
#include "optimiser/optimiser_fixture.hpp"

namespace {

using kvtest::Genes;

class IntakePlan : public kvtest::OptimiserTest {
 protected:
  void SetUp() override {
    OptimiserTest::SetUp();
    kvtest::write_file("InpOneGroup.txt",
                       "ABS_MinuseMale\r\n0\r\nMinuseMale\r\n0\r\nMaxuseMale\r\n5\r\n"
                       "ABS_MinuseFemale\r\n0\r\nMinuseFemale\r\n0\r\nMaxuseFemale\r\n1\r\n");
    const int n = 8;
    std::vector<int> is(28, 0);
    is[8] = 3;    // Matings
    is[9] = 1;    // PrintInterval
    is[14] = 17;  // RandomSeed
    is[18] = 3;   // nFewGens
    is[22] = n;
    is[24] = 1;   // nIndex
    is[27] = 12345;
    std::vector<float> rs(13, 0.0f);
    rs[5] = 0.1f;  // MaxFThreshold
    const int sire[] = {0, 0, 0, 1, 1, 1, 0, 0}, dam[] = {0, 0, 0, 2, 3, 2, 3, 0};
    const int sex[] = {1, 2, 2, 1, 1, 2, 2, 2}, stat[] = {0, 0, 0, 5, 5, 1, 1, 1};
    std::vector<int> id(5 * n + 2, 0);
    for (int i = 1; i <= n; ++i) {
      id[i] = sire[i - 1];
      id[n + i] = dam[i - 1];
      id[2 * n + i] = sex[i - 1];
      id[3 * n + i] = 1;
      id[4 * n + i] = stat[i - 1];
    }
    id[5 * n + 1] = 67890;
    std::vector<float> rd(n + 1, 0.0f);
    const float merit[] = {0, 0, 0, 10, 20, 4, 6, 8};
    for (int i = 1; i <= n; ++i) rd[i] = merit[i - 1];
    std::vector<int> names(1, 0);
    const int nIntSet = 27, nRealSet = 12, nIData = 5 * n + 1, nRData = n, nNames = 0, flag = 0;
    VB_to_For_data_(&nIntSet, is.data(), &nRealSet, rs.data(), &nIData, id.data(), &nRData, rd.data(), &nNames,
                    names.data(), &flag, nullptr);

    // Relationships through the relationship export, on the whole pedigree.
    kvtest::write_file("InpNRMmem.txt", " 8\r\n 1.0\r\n");
    CalcNRM_(nullptr);
    auto& c = kv::common;
    c.FrGLo = 5;
    c.FrGHi = 15;
    c.FrAxLo = 0.2f;
    c.FrAxHi = 0.5f;
  }
};

// Founders 1, 2, 3; sires 4 = (1, 2), 5 = (1, 3); dams 6 = (1, 2), 7 = (?, 3), 8 a founder.
TEST_F(IntakePlan, RelationshipsAreTheHandComputedOnes) {
  auto& c = kv::common;
  ASSERT_EQ(c.nOffDiag, 4);
  // candidate pairs 4-5, 4-6, 5-6, 5-7 (candidates 1..5 are animals 4..8)
  std::vector<std::pair<int, int>> pairs;
  for (long long k = 1; k <= c.nOffDiag; ++k) {
    pairs.emplace_back(c.ix(k), c.jx(k));
    const float want = (c.ix(k) == 1 && c.jx(k) == 3) ? 0.5f : 0.25f;
    EXPECT_EQ(c.DenseNRM(k), want) << c.ix(k) << "-" << c.jx(k);
  }
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 2}, {1, 3}, {2, 3}, {2, 4}}));
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.DenseNRM(c.nOffDiag + k), 1.0f);
  EXPECT_EQ(c.candNRM_MxF(1, 1), 0.5f);
  EXPECT_EQ(c.candNRM_MxF(1, 2), 0.0f);
  EXPECT_EQ(c.candNRM_MxF(2, 1), 0.25f);
  EXPECT_EQ(c.candNRM_MxF(2, 2), 0.25f);
  EXPECT_EQ(c.candNRM_MxF(2, 3), 0.0f);
  const float d[] = {1, 1, 1, 0.5f, 0.5f, 0.5f, 0.75f, 1};
  for (int a = 1; a <= 8; ++a) EXPECT_EQ(c.d(a), d[a - 1]) << a;
}

TEST_F(IntakePlan, HandPlanScoresAsComputed) {
  auto& c = kv::common;
  ASSERT_EQ(c.nMaleCands, 2);
  ASSERT_EQ(c.nFemaleCands, 3);
  ASSERT_EQ(c.Matings, 3);
  EXPECT_EQ(c.mcand(1), 4);
  EXPECT_EQ(c.fcand(3), 8);
  kv::setupgenelayout();
  EXPECT_EQ(c.nGenes, 8);
  c.BalanceStrategy = -3;
  c.WtProgenyMeanF = -2;
  Genes g({2, 1, 1, 1, 1, 10, 30, 20});
  const double F = kv::criterion(1, g.view());
  EXPECT_EQ(c.xG, static_cast<float>(58.0 / 6.0));
  EXPECT_EQ(c.xAx, static_cast<float>(1.0 / 3.0));
  EXPECT_FLOAT_EQ(c.MeanF, 0.125f);
  EXPECT_DOUBLE_EQ(F, static_cast<double>(static_cast<float>(58.0 / 6.0)) - 0.25);
  const float stored = c.xAx;
  c.xAxMethod = 1;
  kv::criterion(1, g.view());
  EXPECT_NEAR(c.xAx, stored, 2e-7);
  kv::results();
  EXPECT_FLOAT_EQ(c.RandomMatingF, 0.75f / 9);
}

TEST_F(IntakePlan, RandomVectorsAreRepairedAndAllocated) {
  auto& c = kv::common;
  kv::setupgenelayout();
  c.BalanceStrategy = 0;
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<int> v(c.nGenes);
    for (int f = 1; f <= 3; ++f) v[1 + f] = static_cast<int>(std::lround(kv::uniform()));
    for (int m = 1; m <= 2; ++m) v[m - 1] = std::min(c.maxuse(m), static_cast<int>(kv::uniform() * 4));
    for (int k = 6; k <= 8; ++k) v[k - 1] = static_cast<int>(kv::uniform() * 1e8);
    Genes g(v);
    kv::legaliseuse(g.view(), 2, 3, 3, c.nGenes);
    kv::getmaledoses(g.view().segment(2, 3));
    kv::legaliseuse(g.view(), 0, 2, c.nMaleDoses, c.nGenes);
    EXPECT_EQ(g(3) + g(4) + g(5), 3);
    EXPECT_EQ(g(1) + g(2), 3);
    const double F = kv::criterion(1, g.view());
    EXPECT_TRUE(std::isfinite(F));
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(c.nUSE(k), g(k));
  }
}

}  // namespace
