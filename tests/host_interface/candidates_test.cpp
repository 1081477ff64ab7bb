// Candidate numbering, candidate tables, allele probabilities, summary rows and first use
// limits, checked against hand-computed values.
#include <cmath>
#include <limits>

#include "host_interface/intake_fixture.hpp"
#include "mate_selection/host_interface/candidates.hpp"

namespace kvtest {
namespace {

auto& C = kv::common;

TEST_F(IntakeTest, MalesAreNumberedFirstThenFemalesInAnimalOrder) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.nCands, 4);
  EXPECT_EQ(C.nMaleCands, 2);
  EXPECT_EQ(C.nFemaleCands, 2);
  ASSERT_EQ(C.mcand.ubound(), 2);
  ASSERT_EQ(C.fcand.ubound(), 2);
  EXPECT_EQ(C.mcand(1), 5);
  EXPECT_EQ(C.mcand(2), 8);
  EXPECT_EQ(C.fcand(1), 3);
  EXPECT_EQ(C.fcand(2), 9);
  EXPECT_EQ(C.mcandID(2).view(), "         8");
  EXPECT_EQ(C.fcandID(2).view(), "         9");
  // Candidate 4 is animal 9.
  ASSERT_EQ(C.sex.lbound(), 0);
  ASSERT_EQ(C.sex.ubound(), 4);
  const int sex[] = {0, 1, 1, 2, 2}, group[] = {0, 12, 13, 11, 14}, stat[] = {0, 3, 1, 2, 4};
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(C.sex(k), sex[k]);
    EXPECT_EQ(C.Group(k), group[k]);
    EXPECT_EQ(C.CandStat(k), stat[k]);
  }
  ASSERT_EQ(C.Index.lbound(1), 0);
  ASSERT_EQ(C.Index.ubound(1), 4);
  EXPECT_EQ(C.Index(4, 1), 9.0f);
  EXPECT_EQ(C.Index(3, 1), 3.0f);
  EXPECT_EQ(C.Index(0, 1), 0.0f);
  EXPECT_EQ(C.Index(4, 0), 0.0f);
  EXPECT_EQ(C.nUSE.ubound(), 4);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(C.maxuse(k), stat[k]);  // host values stand in one-group mode when one exceeds 1
    EXPECT_EQ(C.minuse(k), 0);
    EXPECT_EQ(C.abs_minuse(k), 0);
  }
}

TEST_F(IntakeTest, IndexTableHasZeroExtraColumns) {
  four_candidates(host);
  host.ints[24] = 3;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  ASSERT_EQ(C.Index.ubound(2), 3);
  for (int k = 0; k <= 4; ++k) {
    EXPECT_EQ(C.Index(k, 0), 0.0f);
    EXPECT_EQ(C.Index(k, 2), 0.0f);
    EXPECT_EQ(C.Index(k, 3), 0.0f);
  }
  EXPECT_EQ(C.Index(1, 1), 5.0f);
}

TEST_F(IntakeTest, BreedingValuesAndTheirSummaryRows) {
  // Males 1, 2 (animals 1, 2); females 3, 4, 5 (animals 3, 4, 5).
  host.traits = 2;
  const float m_ebv[2][2] = {{1.0f, -999.0f}, {3.0f, -999.0f}};
  const float f_ebv[3][2] = {{10.0f, 5.0f}, {20.0f, 7.0f}, {-998.0f, 9.0f}};
  for (auto& e : m_ebv) host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {e[0], e[1]}, {}});
  for (auto& e : f_ebv) host.animals.push_back({0, 0, 2, 0, 1, 0.0f, {e[0], e[1]}, {}});
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  ASSERT_EQ(C.EBV.lbound(1), -6);
  ASSERT_EQ(C.EBV.ubound(1), 5);
  ASSERT_EQ(C.EBV.ubound(2), 2);
  EXPECT_EQ(C.EBV(2, 1), 3.0f);
  EXPECT_EQ(C.EBV(5, 2), 9.0f);
  // Trait 1: the female -998.0 counts as missing in counts and means, not in the extremes.
  EXPECT_EQ(C.EBV(-3, 1), 2.0f);
  EXPECT_EQ(C.EBV(-2, 1), 2.0f);
  EXPECT_EQ(C.EBV(-1, 1), 2.0f);
  EXPECT_EQ(C.EBV(0, 1), 15.0f);
  EXPECT_EQ(C.EBV(-6, 1), 8.5f);
  EXPECT_EQ(C.EBV(-5, 1), (1.0f - 998.0f) * 0.5f);
  EXPECT_EQ(C.EBV(-4, 1), (3.0f + 20.0f) * 0.5f);
  // Trait 2: no male value is known, so the male mean and row -6 are not numbers.
  EXPECT_EQ(C.EBV(-3, 2), 0.0f);
  EXPECT_EQ(C.EBV(-2, 2), 3.0f);
  EXPECT_TRUE(std::isnan(C.EBV(-1, 2)));
  EXPECT_EQ(C.EBV(0, 2), 7.0f);
  EXPECT_TRUE(std::isnan(C.EBV(-6, 2)));
  EXPECT_EQ(C.EBV(-5, 2), (-999.0f + 5.0f) * 0.5f);
  EXPECT_EQ(C.EBV(-4, 2), (-999.0f + 9.0f) * 0.5f);
  for (int r = -6; r <= 5; ++r) EXPECT_EQ(C.EBV(r, 0), 0.0f);
}

TEST_F(IntakeTest, SummaryHalfSumsAreFormedInDoublePrecision) {
  // One male and one female near the top of the 4-byte range: their sum overflows a 4-byte
  // real, their half-sum does not.
  host.traits = 1;
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {3.0e38f}, {}});
  host.animals.push_back({0, 0, 2, 0, 1, 0.0f, {3.0e38f}, {}});
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.EBV(-1, 1), 3.0e38f);
  EXPECT_EQ(C.EBV(0, 1), 3.0e38f);
  EXPECT_EQ(C.EBV(-6, 1), 3.0e38f);
  EXPECT_EQ(C.EBV(-5, 1), 3.0e38f);
  EXPECT_EQ(C.EBV(-4, 1), 3.0e38f);
}

// Allele probabilities of one genotype with probability 1, by genotype order.
struct OrderCase {
  int alleles, genotypes, genotype;
  std::vector<float> want;  // alleles 1..A
};

class GenotypeOrder : public IntakeTest, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(GenotypeOrder, OneGenotypeGivesItsAlleles) {
  const auto& p = GetParam();
  HostMarker m;
  m.alleles = p.alleles;
  m.genotypes = p.genotypes;
  host.markers = {m};
  std::vector<float> probs(p.genotypes, 0.0f);
  probs[p.genotype - 1] = 1.0f;
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {}, {probs}});
  host.animals.push_back({0, 0, 2, 0, 1, 0.0f, {}, {probs}});
  host.console_flag = 1;  // Console.txt then holds only the direct warnings
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  for (int k = 1; k <= 2; ++k)
    for (int a = 1; a <= p.alleles; ++a) EXPECT_EQ(C.AlleleProb(k, 1, a), p.want[a - 1]) << "cand " << k << " allele " << a;
  EXPECT_TRUE(console().empty());  // the allele sums are 1
}

INSTANTIATE_TEST_SUITE_P(Intake, GenotypeOrder,
                         ::testing::Values(OrderCase{2, 4, 2, {0.5f, 0.5f}},        // (1,2)
                                           OrderCase{2, 4, 3, {0.5f, 0.5f}},        // (2,1)
                                           OrderCase{2, 4, 4, {0.0f, 1.0f}},        // (2,2)
                                           OrderCase{2, 3, 2, {0.5f, 0.5f}},        // (1,2)
                                           OrderCase{2, 3, 3, {0.0f, 1.0f}},        // (2,2)
                                           OrderCase{3, 6, 4, {0.0f, 1.0f, 0.0f}},  // (2,2)
                                           OrderCase{3, 6, 5, {0.0f, 0.5f, 0.5f}},  // (2,3)
                                           OrderCase{3, 9, 8, {0.0f, 0.5f, 0.5f}},  // (3,2)
                                           OrderCase{3, 9, 9, {0.0f, 0.0f, 1.0f}},  // (3,3)
                                           OrderCase{1, 1, 1, {1.0f}}),
                         [](const ::testing::TestParamInfo<OrderCase>& p) {
                           return "A" + std::to_string(p.param.alleles) + "G" + std::to_string(p.param.genotypes) +
                                  "g" + std::to_string(p.param.genotype);
                         });

TEST(GenotypePairs, OrdersAndRejection) {
  std::vector<int> a1, a2;
  ASSERT_TRUE(kv::genotype_pairs(3, 9, a1, a2));
  EXPECT_EQ(a1, (std::vector<int>{0, 1, 1, 1, 2, 2, 2, 3, 3, 3}));
  EXPECT_EQ(a2, (std::vector<int>{0, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
  ASSERT_TRUE(kv::genotype_pairs(3, 6, a1, a2));
  EXPECT_EQ(a1, (std::vector<int>{0, 1, 1, 1, 2, 2, 3}));
  EXPECT_EQ(a2, (std::vector<int>{0, 1, 2, 3, 2, 3, 3}));
  ASSERT_TRUE(kv::genotype_pairs(1, 1, a1, a2));
  EXPECT_EQ(a1[1], 1);
  EXPECT_EQ(a2[1], 1);
  EXPECT_FALSE(kv::genotype_pairs(2, 5, a1, a2));
  EXPECT_FALSE(kv::genotype_pairs(3, 7, a1, a2));
}

TEST_F(IntakeTest, AlleleProbabilitiesAccumulateInSinglePrecisionAndSummaryRowsAreMeans) {
  HostMarker m;
  m.alleles = 2;
  m.genotypes = 4;
  host.markers = {m};
  const std::vector<float> p1 = {0.1f, 0.2f, 0.3f, 0.4f};
  const std::vector<float> p2 = {1.0f, 0.0f, 0.0f, 0.0f};
  const std::vector<float> p3 = {0.0f, 0.0f, 0.0f, 1.0f};
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {}, {p1}});  // male 1
  host.animals.push_back({0, 0, 2, 0, 1, 0.0f, {}, {p3}});  // female 1 = cand 4
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {}, {p2}});  // male 2
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {}, {p3}});  // male 3
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  // Reference: the additions in genotype order, each sum stored as a 4-byte real.
  float a1 = 0.0f, a2 = 0.0f;
  a1 += 0.5f * 0.1f, a1 += 0.5f * 0.1f;
  a1 += 0.5f * 0.2f, a2 += 0.5f * 0.2f;
  a2 += 0.5f * 0.3f, a1 += 0.5f * 0.3f;
  a2 += 0.5f * 0.4f, a2 += 0.5f * 0.4f;
  EXPECT_EQ(C.AlleleProb(1, 1, 1), a1);
  EXPECT_EQ(C.AlleleProb(1, 1, 2), a2);
  EXPECT_EQ(C.AlleleProb(2, 1, 1), 1.0f);
  EXPECT_EQ(C.AlleleProb(3, 1, 2), 1.0f);
  EXPECT_EQ(C.AlleleProb(4, 1, 2), 1.0f);
  EXPECT_EQ(C.AlleleProb(0, 1, 1), 0.0f);
  const double w = 1.0 / 3;
  float s1 = 0.0f, s2 = 0.0f;
  for (float v : {a1, 1.0f, 0.0f}) s1 = static_cast<float>(s1 + v * w);
  for (float v : {a2, 0.0f, 1.0f}) s2 = static_cast<float>(s2 + v * w);
  EXPECT_EQ(C.AlleleProb(-1, 1, 1), s1);
  EXPECT_EQ(C.AlleleProb(-1, 1, 2), s2);
  EXPECT_EQ(C.AlleleProb(-2, 1, 1), 0.0f);
  EXPECT_EQ(C.AlleleProb(-2, 1, 2), 1.0f);
}

TEST_F(IntakeTest, AllelesAboveAMarkersCountHoldZero) {
  HostMarker m1, m2;
  m1.alleles = 3;
  m1.genotypes = 6;
  m2.alleles = 2;
  m2.genotypes = 3;
  m2.name = "Second";
  host.markers = {m1, m2};
  host.animals.push_back({0, 0, 1, 0, 1, 0.0f, {}, {{0, 0, 0, 0, 0, 1}, {0, 1, 0}}});
  host.animals.push_back({0, 0, 2, 0, 1, 0.0f, {}, {}});  // a dam, so that a mating can be planned
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.AlleleProb(1, 1, 3), 1.0f);
  EXPECT_EQ(C.AlleleProb(1, 2, 1), 0.5f);
  EXPECT_EQ(C.AlleleProb(1, 2, 3), 0.0f);
  EXPECT_EQ(C.AlleleProb(-1, 2, 3), 0.0f);
  EXPECT_EQ(C.AlleleName(2, 3).view(), "            ");
  EXPECT_EQ(C.MarkerName(2).view(), "Second      ");
}

TEST_F(IntakeTest, MissingIndexValuesAreReportedWhateverTheVerbosity) {
  four_candidates(host);
  host.reals[12] = -999.0f;
  host.animals[4].index = -998.5f;  // male candidate 1: missing
  host.animals[8].index = -998.0f;  // female candidate 2: not missing
  host.animals[2].index = std::nanf("");  // a value that is not a number draws no warning
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  const auto recs = console();
  EXPECT_EQ(count_of(recs, msg_record(" WARNING ... a male candidate has a missing Index value  SeqID =          5")), 1);
  for (const auto& r : recs) EXPECT_EQ(r.find("female candidate"), std::string::npos) << r;
  EXPECT_EQ(C.Index(1, 1), -998.5f);
}

TEST_F(IntakeTest, MissingIndexTestIsMadeInDoublePrecision) {
  four_candidates(host);
  host.reals[12] = -1.0e8f;
  host.animals[4].index = -1.0e8f;         // male 1: -1e8 - 1 is below -1e8 in double precision
  host.animals[7].index = -1.0e8f + 8.0f;  // male 2: -1e8 + 7 is not below
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  const auto recs = console();
  EXPECT_EQ(count_of(recs, msg_record(" WARNING ... a male candidate has a missing Index value  SeqID =          5")), 1);
  EXPECT_EQ(count_of(recs, msg_record(" WARNING ... a male candidate has a missing Index value  SeqID =          8")), 0);
}

TEST_F(IntakeTest, ExtraIndexColumnIsMissingForEveryCandidateWhenTheLimitIsAboveMinusOne) {
  four_candidates(host);
  host.ints[24] = 2;
  host.reals[12] = -0.5f;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_TRUE(in_order(console(), {
                                      msg_record(" WARNING ... a male candidate has a missing Index value  SeqID =          5"),
                                      msg_record(" WARNING ... a male candidate has a missing Index value  SeqID =          8"),
                                      msg_record(" WARNING ... a female candidate has a missing Index value.  SeqID =          3"),
                                      msg_record(" WARNING ... a female candidate has a missing Index value.  SeqID =          9"),
                                  }));
}

TEST_F(IntakeTest, CandidatesOfAnotherSexAreWarnedAndLeftOut) {
  four_candidates(host);
  host.animals[5].status = 2;  // animal 6: sex 3
  host.animals[5].sex = 3;
  host.animals[5].index = 6.0f;
  host.ints[15] = 2;
  host.ints[24] = 2;
  host.reals[12] = -0.5f;  // every candidate's column 2 counts as missing
  HostMarker m;
  m.alleles = 1;
  m.genotypes = 1;
  host.markers = {m};
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  const auto recs = console();
  EXPECT_TRUE(in_order(recs, {literal_record("WARNING !!! :           Not all candidates are of sex 1 or 2"),
                              msg_record("          Male candidates:      2"),
                              msg_record("        Female candidates:      2"),
                              msg_record("         Total candidates:      5")}));
  EXPECT_EQ(C.nCands, 4);
  EXPECT_EQ(C.fcand(2), 9);
  EXPECT_EQ(C.Index(4, 1), 9.0f);  // animal 6's buffer row is skipped, not shifted into 9's
  EXPECT_EQ(C.Gcand.ubound(), 4);
  int warnings = 0;
  for (const auto& r : recs) warnings += r.find("missing Index value") != std::string::npos;
  EXPECT_EQ(warnings, 4);
}

}  // namespace
}  // namespace kvtest
