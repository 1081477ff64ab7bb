// The intake export driven as a host drives it: array layouts, settings, console files, check
// values, marker data, names, random seeding, and the fatal stops of bad input.
#include <cmath>
#include <functional>

#include "host_interface/intake_fixture.hpp"
#include "mate_selection/optimiser/plan/frontierbits.hpp"
#include "runtime/random.hpp"

namespace kvtest {
namespace {

using ::testing::ExitedWithCode;
auto& C = kv::common;

TEST_F(IntakeTest, CopiesEverySettingSlot) {
  four_candidates(host);
  const int slots[] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 18, 20, 21};
  for (int s : slots) host.ints[s] = 100 + s;
  host.ints[16] = host.ints[17] = host.ints[19] = -7;
  for (int s = 1; s <= 12; ++s) host.reals[s] = 0.5f * s;
  host.reals[12] = -999.0f;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.BalanceStrategy, 101);
  EXPECT_EQ(kv::frontb.MinGenConv, 102);
  EXPECT_EQ(kv::frontb.MinGen, 103);
  EXPECT_EQ(kv::frontb.MaxGen, 104);
  EXPECT_EQ(C.PrintNowRequest, 105);
  EXPECT_EQ(C.StopRequest, 106);
  EXPECT_EQ(C.UseGroups, 0);
  EXPECT_EQ(C.PrintInterval, 109);
  EXPECT_EQ(kv::frontb.FrontGens0, 110);
  EXPECT_EQ(kv::frontb.FrontGens90, 111);
  EXPECT_EQ(kv::frontb.FrontGensPoint, 112);
  EXPECT_EQ(kv::frontb.nFitImprovements, 113);
  EXPECT_EQ(C.RandomSeed, 114);
  EXPECT_EQ(C.Verbosity, 115);
  EXPECT_EQ(C.nFewGens, 118);
  EXPECT_EQ(C.UseMOET, 120);
  EXPECT_EQ(C.xAxMethod, 121);
  EXPECT_EQ(C.nAnimalsHost, 10);
  EXPECT_EQ(C.nAnimals, 10);
  EXPECT_EQ(C.nTraits, 0);
  EXPECT_EQ(C.nIndex, 1);
  EXPECT_EQ(C.nMarkers, 0);
  EXPECT_EQ(C.NameLen, 12);
  EXPECT_EQ(C.WtCoancestry, 0.5f);
  EXPECT_EQ(C.TargetCoancestry, 1.0f);
  EXPECT_EQ(C.TargetDegrees, 1.5f);
  EXPECT_EQ(C.WtProgenyMeanF, 2.0f);
  EXPECT_EQ(C.MaxFThreshold, 2.5f);
  EXPECT_EQ(C.MaxFWeight, 3.0f);
  EXPECT_EQ(C.ConvCriterion, 3.5f);
  EXPECT_EQ(C.NoChangeCriterion, 4.0f);
  EXPECT_EQ(C.FrontStepDeg, 4.5f);
  EXPECT_EQ(C.xNRMlimit, 5.0f);
  EXPECT_EQ(C.IndexMissing, -999.0f);
  EXPECT_EQ(kv::DataPath.trimmed(), "./");
}

TEST_F(IntakeTest, BuildsThePedigreeArraysAndIdentifiers) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  ASSERT_EQ(C.seqsire.lbound(), 0);
  ASSERT_EQ(C.seqsire.ubound(), 10);
  EXPECT_EQ(C.seqsire(8), 5);
  EXPECT_EQ(C.seqdam(8), 3);
  EXPECT_EQ(C.seqsire(1), 0);
  for (int i = 0; i <= 10; ++i) EXPECT_EQ(C.passedorder(i), i);
  EXPECT_EQ(C.id(0).view(), "?         ");
  EXPECT_EQ(C.id(7).view(), "         7");
  EXPECT_EQ(C.id(10).view(), "        10");
  EXPECT_EQ(C.diag.lbound(), 0);
  EXPECT_EQ(C.diag.ubound(), 10);
  EXPECT_EQ(C.diag(0), 0.0f);
  EXPECT_EQ(C.d(0), 0.0f);
  EXPECT_EQ(C.nProg.ubound(), 10);
  EXPECT_EQ(C.ProgPoint.ubound(), 10);
  EXPECT_EQ(C.ProgVector.lbound(), 0);
  EXPECT_EQ(C.ProgVector.ubound(), 20);
  // The intake buffers are gone.
  EXPECT_FALSE(C.ReadIndex.allocated());
  EXPECT_FALSE(C.ReadEBV.allocated());
  EXPECT_FALSE(C.HoldIntVec.allocated());
  EXPECT_FALSE(C.ReadGeneProb.allocated());
  // No markers: no marker arrays, no marker rows.
  EXPECT_FALSE(C.nAlleles.allocated());
  EXPECT_FALSE(C.MarkerWt.allocated());
  EXPECT_FALSE(C.AlleleName.allocated());
  EXPECT_EQ(C.AlleleProb.size(), 0);
  EXPECT_EQ(C.nMarkerTerms, 0);
  EXPECT_EQ(C.NoMarkerWts, 1);
}

TEST_F(IntakeTest, MatingArraysAndMeritFollowTheFinalMatings) {
  four_candidates(host);
  host.ints[8] = 3;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.Matings, 3);
  EXPECT_EQ(C.nMaleDoses, 3);
  for (auto* a : {&C.xmateallocate, &C.nrank, &C.Selsire, &C.Seldam}) {
    EXPECT_EQ(a->lbound(), 1);
    EXPECT_EQ(a->ubound(), 3);
  }
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(C.Selsire(k) + C.Seldam(k), 0);
  ASSERT_EQ(C.Gcand.ubound(), 4);
  const float index_of_candidate[] = {0, 5.0f, 8.0f, 3.0f, 9.0f};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(C.Gcand(k), index_of_candidate[k]);
}

// Console texts of a verbose one-group intake, byte for byte.
TEST_F(IntakeTest, VerboseOneGroupIntakeConsoleLines) {
  four_candidates(host);
  host.ints[15] = 2;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_TRUE(in_order(console(), {
                                      literal_record("Inbreeding Coefficients ..."),
                                      literal_record("Running Glent ..."),
                                      literal_record("Order candidates ..."),
                                      msg_record("          Male candidates:      2"),
                                      msg_record("        Female candidates:      2"),
                                      msg_record("         Total candidates:      4"),
                                      msg_record("At least one male Cand value > 1. Using Maxuse values for males "
                                                 "from the input data file"),
                                      msg_record("At least one female Cand value > 1. Using Maxuse values for "
                                                 "females from the input data file"),
                                      msg_record(" Matings:  4"),
                                      msg_record(" Warning: Due to low number of candidates, setting Matings to  4"),
                                      msg_record(""),
                                      msg_record(" Total Matings: 4  By group: 4"),
                                  }));
}

std::vector<std::string>& seen_lines() {
  static std::vector<std::string> v;
  return v;
}
void collect_line() {
  for (const auto& r : records("ConsoleLine.txt")) seen_lines().push_back(r);
}

// The same lines reach a host in console-line mode one at a time through the callback.
TEST_F(IntakeTest, ConsoleLineModeHandsEveryLineToTheCallback) {
  four_candidates(host);
  host.ints[15] = 2;
  host.console_flag = 1;
  host.callback = collect_line;
  host.int_check = 0;
  seen_lines().clear();
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_TRUE(in_order(seen_lines(), {
                                         literal_record("Kovarin: out of synch ... PlaceHolder 12345"),
                                         literal_record("Order candidates ..."),
                                         msg_record("         Total candidates:      4"),
                                         msg_record(" Matings:  4"),
                                         msg_record(""),
                                         msg_record(" Total Matings: 4  By group: 4"),
                                     }));
  EXPECT_FALSE(exists("Console.txt"));
}

TEST_F(IntakeTest, FoundersOnlyTakeTheNeededRelationshipsPath) {
  for (int k = 0; k < 4; ++k) host.add(0, 0, 1 + k % 2, 1, 1.0f);
  host.ints[15] = 3;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(count_of(console(), literal_record("Running Glent ...")), 1);
  EXPECT_EQ(count_of(console(), literal_record("Running Vask ...")), 0);
}

TEST_F(IntakeTest, IDataWithoutItsCheckElementIsReadAsFarAsItGoes) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  host.layout();
  int last = host.nIData - 1;  // the host forgot the check value: the last status stands there
  VB_to_For_data_(&host.nIntSet, host.IntSet.data(), &host.nRealSet, host.RealSet.data(), &last, host.IData.data(),
                  &host.nRData, host.RData.data(), &host.nNameCodes, host.NameCodes.data(), &host.console_flag, nullptr);
  EXPECT_EQ(count_of(console(), literal_record("Kovarin: out of synch ... PlaceHolder 67890")), 1);
  EXPECT_EQ(C.nCands, 4);
}

TEST_F(IntakeTest, SelfingTakesTheMeuwissenLuoPath) {
  four_candidates(host);
  host.animals[9].sire = 5;
  host.animals[9].dam = 5;
  host.ints[15] = 2;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  const auto recs = console();
  EXPECT_EQ(count_of(recs, literal_record("Running Vask ...")), 1);
  EXPECT_EQ(count_of(recs, literal_record("Running Glent ...")), 0);
}

TEST_F(IntakeTest, QuietIntakeSendsOnlyTheUnconditionalLines) {
  four_candidates(host);
  host.ints[8] = 4;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  for (const auto& r : console()) {
    EXPECT_NE(r, literal_record("Order candidates ..."));
    EXPECT_NE(r, literal_record("Inbreeding Coefficients ..."));
  }
  EXPECT_EQ(count_of(console(), msg_record(" Matings:  4")), 0);  // 4 fits the capacity
}

TEST_F(IntakeTest, WrongCheckValuesWarnWhateverTheVerbosity) {
  four_candidates(host);
  host.int_check = 1;
  host.data_check = 2;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_TRUE(in_order(console(), {literal_record("Kovarin: out of synch ... PlaceHolder 12345"),
                                   literal_record("Kovarin: out of synch ... PlaceHolder 67890")}));
  EXPECT_EQ(C.nCands, 4);
}

TEST_F(IntakeTest, LogModeDeletesConsoleAndGuiFlagButKeepsConsoleLine) {
  write_file("Console.txt", " old\r\n");
  write_file("ConsoleLine.txt", " old line\r\n");
  write_file("GUIflag", "");
  four_candidates(host);
  host.console_flag = 2;  // anything but 1 is log mode
  host.int_check = 0;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_FALSE(C.ConsoleLineMode);
  EXPECT_FALSE(exists("GUIflag"));
  EXPECT_EQ(slurp("ConsoleLine.txt"), " old line\r\n");
  ASSERT_FALSE(console().empty());
  EXPECT_EQ(console()[0], literal_record("Kovarin: out of synch ... PlaceHolder 12345"));
}

TEST_F(IntakeTest, ConsoleLineModeDeletesConsoleLineKeepsConsoleAndCallsBack) {
  write_file("Console.txt", " old\r\n");
  write_file("ConsoleLine.txt", " old line\r\n");
  four_candidates(host);
  host.console_flag = 1;
  host.callback = count_callback;
  host.ints[15] = 2;
  host.animals[2].probs = {};  // no markers: nothing appended directly
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_TRUE(C.ConsoleLineMode);
  EXPECT_GE(callback_calls(), 10);
  EXPECT_EQ(slurp("Console.txt"), " old\r\n");
  EXPECT_EQ(records("ConsoleLine.txt"), std::vector<std::string>{msg_record(" Total Matings: 4  By group: 4")});
}

TEST_F(IntakeTest, SeedsTheGeneratorFromRandomSeedAtEveryIntake) {
  four_candidates(host);
  host.ints[14] = 98765;
  write_one_group(0, 0, 5, 0, 0, 5);
  kv::random_seed_all(1);
  (void)kv::uniform();
  host.load();
  const float first = kv::uniform();
  kv::random_seed_all(98765);
  EXPECT_EQ(first, kv::uniform());
  EXPECT_TRUE(kv::seeds.created);
  for (int s : kv::seeds.seed) EXPECT_EQ(s, 98765);
}

TEST_F(IntakeTest, NamesComeFromTheLowBytesOfTheCodes) {
  four_candidates(host);
  host.ints[26] = 4;
  host.traits = 2;
  host.trait_names = {"Wt", "Growth"};
  HostMarker m;
  m.alleles = 2;
  m.genotypes = 3;
  m.name = "Mk1";
  m.allele_names = {"a", "bb"};
  host.markers = {m};
  host.index_name = "Indx";
  write_one_group(0, 0, 5, 0, 0, 5);
  host.layout();
  host.NameCodes[4] += 256;  // 'W' with a high byte set
  VB_to_For_data_(&host.nIntSet, host.IntSet.data(), &host.nRealSet, host.RealSet.data(), &host.nIData,
                  host.IData.data(), &host.nRData, host.RData.data(), &host.nNameCodes, host.NameCodes.data(),
                  &host.console_flag, nullptr);
  EXPECT_EQ(C.TraitName(1).view(), "Wt          ");
  EXPECT_EQ(C.TraitName(2).view(), "Grow        ");
  EXPECT_EQ(C.MarkerName(1).view(), "Mk1         ");
  EXPECT_EQ(C.AlleleName(1, 1).view(), "a           ");
  EXPECT_EQ(C.AlleleName(1, 2).view(), "bb          ");
}

TEST_F(IntakeTest, MarkerControlRowsAndWeights) {
  four_candidates(host);
  host.traits = 1;
  HostMarker m1;
  m1.alleles = 2;
  m1.genotypes = 4;
  m1.weights = {0.0f, 9.9999994E-8f, -9.9999994E-8f, 0.0f};  // just below 1.0E-7
  HostMarker m2;
  m2.alleles = 1;
  m2.genotypes = 1;
  host.markers = {m1, m2};
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.nMarkerTerms, 7);
  EXPECT_EQ(C.NoMarkerWts, 1);  // no weight is above the limit
  ASSERT_EQ(C.M_A.ubound(2), 8);
  ASSERT_EQ(C.TCinvoked.ubound(), 8);
  for (int r = 1; r <= 8; ++r) EXPECT_EQ(C.TCinvoked(r), 0);
  const int want[7][3] = {{1, 1, 999}, {1, 1, 1}, {1, 1, 2}, {1, 2, 1}, {1, 2, 2}, {2, 1, 999}, {2, 1, 1}};
  for (int r = 0; r < 7; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_EQ(C.M_A(k, r + 2), want[r][k]) << "row " << r + 2;
  EXPECT_EQ(C.MarkerWt(1, 1, 2), 9.9999994E-8f);
  EXPECT_EQ(C.MarkerWt(1, 2, 1), -9.9999994E-8f);
  EXPECT_EQ(C.maxAlleles, 2);
  EXPECT_EQ(C.nGenotypes(1), 4);
  EXPECT_EQ(C.nGenotypes(2), 1);

  DeAllocate_();
  host.markers[0].weights = {0.0f, 0.0f, 1.0E-7f, 0.0f};  // the 4-byte 1.0E-7 lies above it
  host.load();
  EXPECT_EQ(C.NoMarkerWts, 0);
  EXPECT_EQ(C.MarkerWt(1, 2, 1), 1.0E-7f);
}

TEST_F(IntakeTest, WithoutMarkersMaxAllelesKeepsItsValue) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  C.maxAlleles = 77;
  host.load();
  EXPECT_EQ(C.maxAlleles, 77);
  EXPECT_EQ(host.nIData, 51);  // 5n data, then the check value
  EXPECT_EQ(count_of(console(), literal_record("Kovarin: out of synch ... PlaceHolder 67890")), 0);
}

TEST_F(IntakeTest, GenotypeProbabilitySumsAreCheckedPerCandidateAndMarker) {
  four_candidates(host);
  HostMarker m;
  m.alleles = 1;
  m.genotypes = 1;
  host.markers = {m, m};
  host.animals[2].probs = {{0.9999995f}, {0.99f}};  // animal 3: only the second sum is off
  host.animals[4].probs = {{0.75f}, {1.0f}};        // animal 5
  write_one_group(0, 0, 5, 0, 0, 5);
  host.console_flag = 1;  // appended directly whatever the mode
  host.load();
  const auto recs = console();
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0], msg_record(" Geneprobs do not sum to 1 for animal and marker:  3 2 0.990000010"));
  EXPECT_EQ(recs[1], msg_record(" Geneprobs do not sum to 1 for animal and marker:  5 1 0.750000000"));
  // Animal 5 is male candidate 1: its allele sum is off too; females are not checked.
  EXPECT_EQ(recs[2], msg_record(" 1          5 1 Alleleprobs do not sum to 1 for this animal and marker: "));
}

// ---------------------------------------------------------------- fatal stops

TEST_F(IntakeTest, SecondIntakeWithoutReleaseEndsTheProcessAtTheFirstArray) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  EXPECT_EXIT(
      {
        host.load();
        write_file("GUIflag", "");
        host.int_check = 5;
        host.load();
      },
      ExitedWithCode(1), "already allocated variable 'TraitName'");
  EXPECT_FALSE(exists("GUIflag"));
  EXPECT_EQ(console(), std::vector<std::string>{literal_record("Kovarin: out of synch ... PlaceHolder 12345")});
}

TEST_F(IntakeTest, MaxAllelesAbove100StopsWithoutWritingAFile) {
  four_candidates(host);
  HostMarker m;
  host.markers = {m};
  write_one_group(0, 0, 5, 0, 0, 5);
  host.max_alleles = 100;
  host.load();
  EXPECT_EQ(C.maxAlleles, 100);
  EXPECT_EQ(C.AlleleProb.ubound(3), 100);
  DeAllocate_();
  host.max_alleles = 101;
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Increase HoldvecReal Dimensions in EvolAlgKV");
  EXPECT_FALSE(exists("ErrorMessage.txt"));
}

TEST_F(IntakeTest, GenotypeCountOfNeitherOrderStops) {
  four_candidates(host);
  HostMarker m;
  m.alleles = 2;
  m.genotypes = 5;
  host.markers = {m};
  write_one_group(0, 0, 5, 0, 0, 5);
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Should not get here,  Working out AlleleProb");
  EXPECT_EQ(console().back(), msg_record(" 1 2 5"));
  EXPECT_FALSE(exists("ErrorMessage.txt"));
}

struct BadInput {
  const char* name;
  std::function<void(HostData&)> spoil;
  const char* reason;  // the one record of ErrorMessage.txt, after its leading blank
};

class BadHostInput : public IntakeTest, public ::testing::WithParamInterface<BadInput> {};

TEST_P(BadHostInput, StopsWithOneRecordNamingTheValue) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  GetParam().spoil(host);
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "");
  EXPECT_EQ(records("ErrorMessage.txt"), std::vector<std::string>{std::string(" ") + GetParam().reason});
}

HostMarker marker(int a, int g) {
  HostMarker m;
  m.alleles = a;
  m.genotypes = g;
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Intake, BadHostInput,
    ::testing::Values(
        BadInput{"NameLen13", [](HostData& h) { h.ints[26] = 13; }, "Kovarin: NameLen (IntSet 26) must be 0 to 12: 13"},
        BadInput{"NameLenNegative", [](HostData& h) { h.ints[26] = -1; },
                 "Kovarin: NameLen (IntSet 26) must be 0 to 12: -1"},
        BadInput{"NoIndexColumn", [](HostData& h) { h.ints[24] = 0; },
                 "Kovarin: nIndex (IntSet 24) must be at least 1: 0"},
        BadInput{"SireAbove", [](HostData& h) { h.animals[7].sire = 11; },
                 "Kovarin: sire 11 of animal 8 is outside 0..10"},
        BadInput{"DamNegative", [](HostData& h) { h.animals[3].dam = -2; },
                 "Kovarin: dam -2 of animal 4 is outside 0..10"},
        BadInput{"AllelesAboveMax",
                 [](HostData& h) {
                   h.markers = {marker(3, 6)};
                   h.max_alleles = 2;
                 },
                 "Kovarin: nAlleles of marker 1 is 3, outside 0..2"},
        BadInput{"GenotypesAboveMax",
                 [](HostData& h) {
                   h.markers = {marker(2, 3), marker(3, 6)};
                   h.max_genotypes = 4;
                 },
                 "Kovarin: nGenotypes of marker 2 is 6, outside 0..4"},
        BadInput{"ShortIData",
                 [](HostData& h) {
                   h.raw_counts = true;
                   h.ints[22] = 11;
                   h.ints[23] = 0;
                   h.ints[25] = 0;
                 },
                 "Kovarin: nIData = 51 is too small for 11 animals and 0 markers (at least 55)"}),
    [](const ::testing::TestParamInfo<BadInput>& p) { return std::string(p.param.name); });

TEST_F(IntakeTest, ShortIntSetStops) {
  four_candidates(host);
  host.layout();
  int short_n = 26;
  EXPECT_EXIT(VB_to_For_data_(&short_n, host.IntSet.data(), &host.nRealSet, host.RealSet.data(), &host.nIData,
                              host.IData.data(), &host.nRData, host.RData.data(), &host.nNameCodes,
                              host.NameCodes.data(), &host.console_flag, nullptr),
              ExitedWithCode(1), "nIntSet must be at least 27, got 26");
  EXPECT_EQ(records("ErrorMessage.txt"), std::vector<std::string>{" Kovarin: nIntSet must be at least 27, got 26"});
}

}  // namespace
}  // namespace kvtest
