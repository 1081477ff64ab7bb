// Mating groups and use limits: the group files, permission checks, assignment, targets,
// capacities, caps and the final number of matings.
#include <functional>
#include <random>

#include "host_interface/groups_mode_fixture.hpp"
#include "mate_selection/host_interface/groups.hpp"

namespace kvtest {
namespace {

using ::testing::ExitedWithCode;
auto& C = kv::common;

class GroupsTest : public GroupsModeTest {};

TEST_F(GroupsTest, FileIsReadAndCandidatesAssigned) {
  add(2, 1, 7);
  add(3, 1, 8);
  add(4, 2, 20);
  add(2, 2, 21);
  GroupsFile f;
  f.male_codes = {{7}, {8, 9}};
  f.female_codes = {{20}, {21}};
  f.mate_prop = {0.5f, 1.0f};
  f.abs_male = {1, 0};
  f.min_male = {2, 3};
  f.abs_female = {0, 1};
  f.min_female = {1, 2};
  f.natural = {0, 1};
  f.permit = {{1, 0}, {1, 1}};
  f.write();
  host.ints[15] = 2;
  host.load();
  EXPECT_EQ(C.nGroupsMale, 2);
  EXPECT_EQ(C.nGroupsFemale, 2);
  EXPECT_EQ(C.nSubGroupsMale(2), 2);
  EXPECT_EQ(C.GroupNameMale(2, 2), 9);
  EXPECT_EQ(C.GroupNameMale.ubound(2), 50);
  EXPECT_EQ(C.NatMatingUsed, 1);
  EXPECT_EQ(C.MatePermit(1, 2), 0);
  const int male_group[] = {0, 1, 1, 2, 2, 2};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(C.GroupBelongMale(i), male_group[i]);
  const int female_group[] = {0, 1, 1, 1, 1, 2, 2};
  for (int f = 1; f <= 6; ++f) EXPECT_EQ(C.GroupBelongFemale(f), female_group[f]);
  EXPECT_EQ(C.NumberInMaleGroup(2), 3);
  EXPECT_EQ(C.NumberInFemaleGroup(1), 4);
  EXPECT_EQ(C.MaxuseMaleGroup(2), 15);
  EXPECT_EQ(C.MaxuseFemaleGroup(1), 20);
  EXPECT_EQ(C.GroupMatings(1), 2);
  EXPECT_EQ(C.GroupMatings(2), 2);
  EXPECT_EQ(C.Matings, 4);  // replaces the host's 30
  // Capacities: group 1 may mate female group 1 only (2); group 2 is natural: 1.1 * 4 = 4.4 -> 4.
  EXPECT_EQ(C.MaxuseGroupMale(1), 2);
  EXPECT_EQ(C.MaxuseGroupMale(2), 4);
  // Caps and group limits.
  EXPECT_EQ(C.maxuse(1), 2);
  EXPECT_EQ(C.maxuse(3), 4);
  EXPECT_EQ(C.maxuse(6), 2);  // female of group 1: capped at its 2 matings
  EXPECT_EQ(C.abs_minuse(1), 1);
  EXPECT_EQ(C.minuse(1), 2);
  EXPECT_EQ(C.minuse(3), 3);
  EXPECT_EQ(C.minuse(6), 1);
  EXPECT_EQ(C.minuse(10), 2);
  EXPECT_EQ(C.abs_minuse(10), 1);
  EXPECT_EQ(C.GroupParaFix2D.ubound(1), 2);
  EXPECT_EQ(C.GroupVariablePointer.ubound(1), 1);
  EXPECT_EQ(C.MatePermit2.lbound(2), 0);
  EXPECT_EQ(C.MatePermit2.ubound(1), 5);
  EXPECT_EQ(C.GrpGrpTargetMatings.size(), 4);
  EXPECT_EQ(C.Selsire.ubound(), 4);

  EXPECT_TRUE(in_order(console(), {
                                      msg_record("          Male Group 1   : 7"),
                                      msg_record("          Male Group 2   : 8 9"),
                                      msg_record("          Female Group 1 : 20"),
                                      msg_record("          Female Group 2 : 21"),
                                      msg_record(" Numbers in   male groups: 2 3"),
                                      msg_record(" Numbers in female groups: 4 2"),
                                      msg_record(" Maxuses of   male groups: 10 15"),
                                      msg_record(" Maxuses of female groups: 20 10"),
                                      msg_record(" Matings:  4"),
                                      msg_record(" Total Matings: 4  By group: 2 2"),
                                  }));
}

TEST_F(GroupsTest, TargetsAreRoundedHalfAwayFromZeroAndProportionsCapped) {
  add(2, 1, 1);
  add(10, 2, 11);
  add(10, 2, 12);
  add(10, 2, 13);
  GroupsFile f;
  f.male_codes = {{1}};
  f.female_codes = {{11}, {12}, {13}};
  f.mate_prop = {1.3f, 0.25f, 0.05f};
  f.write();
  host.load();
  EXPECT_EQ(C.MatePropFemale(1), 1.0f);
  EXPECT_EQ(C.GroupMatings(1), 10);
  EXPECT_EQ(C.GroupMatings(2), 3);
  EXPECT_EQ(C.GroupMatings(3), 1);
  EXPECT_EQ(C.Matings, 14);
  EXPECT_EQ(count_of(console(), msg_record(" Matings:  14")), 1);  // whatever the verbosity
}

TEST_F(GroupsTest, MatingsIsTheSumOfTheTargets) {
  add(2, 1, 1);
  add(12, 2, 11);
  add(9, 2, 12);
  HostMarker m;  // with a marker as well
  m.alleles = 2;
  m.genotypes = 3;
  host.markers = {m};
  GroupsFile f;
  f.male_codes = {{1}};
  f.female_codes = {{11}, {12}};
  f.write();
  host.load();
  EXPECT_EQ(C.Matings, 21);
  EXPECT_EQ(C.AlleleProb(-2, 1, 1), 1.0f);
  EXPECT_EQ(C.nMarkerTerms, 5);
  EXPECT_EQ(C.nMaleDoses, 21);
}

struct CapacityCase {
  int invoke, natural;
  int want_group1;
};

class MaleCapacity : public GroupsTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(MaleCapacity, FollowsPermissionsAndNaturalMating) {
  add(1, 1, 1);
  add(1, 1, 2);
  add(10, 2, 11);
  add(15, 2, 12);
  add(4, 2, 13);
  GroupsFile f;
  f.male_codes = {{1}, {2}};
  f.female_codes = {{11}, {12}, {13}};
  f.invoke = GetParam().invoke;
  f.natural = {GetParam().natural, 0};
  f.permit = {{1, 1, 0}, {0, 0, 1}};
  f.write();
  host.load();
  EXPECT_EQ(C.MaxuseGroupMale(1), GetParam().want_group1);
  EXPECT_EQ(C.MaxuseGroupMale(2), GetParam().invoke == 1 ? 4 : 29);
}

INSTANTIATE_TEST_SUITE_P(Groups, MaleCapacity,
                         ::testing::Values(CapacityCase{1, 1, 28},    // 1.1 * 25 = 27.5 -> 28
                                           CapacityCase{1, 0, 25},    // no natural mating
                                           CapacityCase{1, 2, 25},    // only exactly 1 is natural here
                                           CapacityCase{0, 1, 29},    // total of all targets
                                           CapacityCase{2, 1, 29}));  // likewise any value but 1

TEST_F(GroupsTest, SharedCodeLastGroupWinsEveryGroupCountsFirstMaximumReplaces) {
  add(1, 1, 7, 1);
  add(1, 1, 3, 1);
  add(2, 2, 11);
  GroupsFile f;
  f.male_codes = {{7, 3}, {7}};
  f.female_codes = {{11}};
  f.max_male = {4, 6};
  f.write();
  host.load();
  EXPECT_EQ(C.GroupBelongMale(1), 2);
  EXPECT_EQ(C.GroupBelongMale(2), 1);
  EXPECT_EQ(C.NumberInMaleGroup(1), 2);
  EXPECT_EQ(C.NumberInMaleGroup(2), 1);
  EXPECT_EQ(C.MaxuseMaleGroup(1), 8);
  EXPECT_EQ(C.MaxuseMaleGroup(2), 4);  // counted with the value replaced at the first match
  EXPECT_EQ(C.maxuse(1), 2);           // 4, then capped by the two female matings
}

TEST_F(GroupsTest, OneMaleAboveOneKeepsEveryHostMaximum) {
  add(1, 1, 7, 1);
  add(1, 1, 7, 3);
  add(10, 2, 11);
  GroupsFile f;
  f.male_codes = {{7}};
  f.female_codes = {{11}};
  f.max_male = {6};
  f.write();
  host.load();
  EXPECT_EQ(C.maxuse(1), 1);
  EXPECT_EQ(C.maxuse(2), 3);
  EXPECT_EQ(C.MaxuseMaleGroup(1), 4);
}

TEST_F(GroupsTest, AbsoluteMinimaAreLoweredUntilTheTargetFits) {
  add(1, 1, 1);
  add(3, 2, 11);
  add(4, 2, 12);
  GroupsFile f;
  f.male_codes = {{1}};
  f.female_codes = {{11}, {12}};
  f.abs_female = {2, 1};
  f.mate_prop = {1.0f, 1.0f};
  f.write();
  host.ints[15] = 2;
  host.load();
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(C.abs_minuse(k), 1);
  for (int k = 5; k <= 8; ++k) EXPECT_EQ(C.abs_minuse(k), 1);
  EXPECT_EQ(count_of(console(), msg_record(" **Warning**: Minuse reduced in Female group 1  ... too few matings targeted.")),
            1);
  EXPECT_EQ(count_of(console(), msg_record(" **Warning**: Minuse reduced in Female group 2  ... too few matings targeted.")),
            0);
}

// The lowering as the passes are written: the reference for the faster per-group count.
std::vector<std::pair<int, int>> literal_lowering(std::vector<int>& abs_min, const std::vector<int>& group,
                                                  const std::vector<int>& target) {
  std::vector<std::pair<int, int>> lines;  // (pass, group)
  const int ng = static_cast<int>(target.size()) - 1;
  for (int pass = 1;; ++pass) {
    int satisfied = 0;
    for (int g = 1; g <= ng; ++g) {
      long long s = 0;
      for (std::size_t f = 1; f < abs_min.size(); ++f)
        if (group[f] == g) s += abs_min[f];
      if (s > target[g]) {
        for (std::size_t f = 1; f < abs_min.size(); ++f)
          if (group[f] == g && abs_min[f] > 0) abs_min[f] -= 1;
        lines.push_back({pass, g});
      } else {
        ++satisfied;
      }
    }
    if (satisfied == ng) break;
  }
  return lines;
}

class LoweringReference : public TempDirTest {
 protected:
  void TearDown() override {
    kv::release_shared_arrays();
    TempDirTest::TearDown();
  }
};

TEST_F(LoweringReference, MatchesThePassByPassLowering) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 300; ++trial) {
    const int ng = 1 + static_cast<int>(rng() % 4);
    const int nf = static_cast<int>(rng() % 12);
    C.nMaleCands = static_cast<int>(rng() % 3);
    C.nFemaleCands = nf;
    C.nCands = C.nMaleCands + nf;
    C.nGroupsFemale = ng;
    C.GroupBelongFemale.allocate(0, nf);
    C.abs_minuse.allocate(1, C.nCands);
    C.GroupMatings.allocate(1, ng);
    std::vector<int> abs_min(nf + 1), group(nf + 1), target(ng + 1);
    for (int f = 1; f <= nf; ++f) {
      group[f] = 1 + static_cast<int>(rng() % ng);
      abs_min[f] = static_cast<int>(rng() % 9) - 2;
      C.GroupBelongFemale(f) = group[f];
      C.abs_minuse(C.nMaleCands + f) = abs_min[f];
    }
    for (int g = 1; g <= ng; ++g) C.GroupMatings(g) = target[g] = static_cast<int>(rng() % 10);
    const auto lines = literal_lowering(abs_min, group, target);
    const auto lowered = kv::lower_absolute_minima();
    std::vector<std::pair<int, int>> got;
    int passes = 0;
    for (int g = 1; g <= ng; ++g) passes = std::max(passes, lowered[g]);
    for (int p = 1; p <= passes; ++p)
      for (int g = 1; g <= ng; ++g)
        if (lowered[g] >= p) got.push_back({p, g});
    EXPECT_EQ(got, lines) << "trial " << trial;
    for (int f = 1; f <= nf; ++f) EXPECT_EQ(C.abs_minuse(C.nMaleCands + f), abs_min[f]) << "trial " << trial;
    kv::release_shared_arrays();
  }
}

TEST_F(GroupsTest, ListsContinueOverRecordsAndTakeRepeatCounts) {
  add(3, 1, 9);
  add(1, 1, 4);
  add(4, 2, 30);
  write_file("InpGroups.txt",
             "2 male groups\r\n"
             "3 7 8\r\n"
             "\r\n"
             "  9 ignored 1\r\n"  // the codes continue; the rest of the record is skipped
             "1,4\r\n"
             "1 female\r\n"
             "2 30\r\n"
             "31\r\n"
             "Proportion\r\n0.5\r\n"
             "Invoke\r\n1\r\n"
             "Backup\r\n2*1\r\n"
             "Print\r\n0\r\n"
             "PreselM\r\n1.0\r\n1.0\r\n"
             "PreselF\r\n1.0\r\n"
             "AbsMinM\r\n0 0\r\n"
             "MinM\r\n1\r\n2\r\n"
             "MaxM\r\n2*3 extra\r\n"
             "AbsMinF\r\n0\r\n"
             "MinF\r\n0\r\n"
             "MaxF\r\n2\r\n"
             "Natural\r\n0 0\r\n"
             "Permit\r\n1\r\n1\r\n");
  host.load();
  EXPECT_EQ(C.nSubGroupsMale(1), 3);
  EXPECT_EQ(C.GroupNameMale(1, 3), 9);
  EXPECT_EQ(C.GroupNameMale(2, 1), 4);
  EXPECT_EQ(C.GroupNameFemale(1, 2), 31);
  EXPECT_EQ(C.CanBeBackupMaleGroup(2), 1);
  EXPECT_EQ(C.MinuseMale(2), 2);
  EXPECT_EQ(C.MaxuseMale(2), 3);
  EXPECT_EQ(C.MatePermit(2, 1), 1);
  EXPECT_EQ(C.GroupBelongMale(3), 1);
  EXPECT_EQ(C.GroupBelongMale(4), 2);
  EXPECT_EQ(C.GroupMatings(1), 2);
  EXPECT_EQ(C.Matings, 2);
  EXPECT_EQ(C.minuse(4), 2);
}

// ---------------------------------------------------------------- one-group mode

class OneGroupTest : public IntakeTest {};

TEST_F(OneGroupTest, MatingsLoweredToTheCapacity) {
  for (int k = 0; k < 4; ++k) host.add(0, 0, 1, 20);
  for (int k = 0; k < 6; ++k) host.add(0, 0, 2, 20);
  host.ints[8] = 100;
  host.ints[15] = 1;
  write_one_group(1, 2, 3, 0, 1, 4);
  host.load();
  EXPECT_EQ(C.Matings, 80);
  EXPECT_EQ(C.GroupMatings(1), 80);
  // The pedigree statistics may come before; these three lines come last.
  const auto recs = console();
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(recs.end() - 3, recs.end()),
            (std::vector<std::string>{
                msg_record(" Matings:  80"),
                msg_record(" Warning: Due to low number of candidates, setting Matings to  80"),
                msg_record(""),
            }));
  EXPECT_EQ(C.nGroupsMale, 1);
  EXPECT_EQ(C.nSubGroupsMale(1), 0);
  EXPECT_EQ(C.CanBeBackupMaleGroup(1), 1);
  EXPECT_EQ(C.PrintBackupsFemaleGroup(1), 0);
  EXPECT_EQ(C.PreselPropFemale(1), 1.0f);
  EXPECT_EQ(C.NatMatingMale(1), 0);
  EXPECT_EQ(C.MatePermit(1, 1), 1);
  EXPECT_EQ(C.GroupNameMale.ubound(2), 10);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(C.GroupBelongMale(i), 1);
  for (int f = 0; f <= 6; ++f) EXPECT_EQ(C.GroupBelongFemale(f), 1);
  EXPECT_EQ(C.NumberInFemaleGroup(1), 6);
  // Limits from the file; none is above its candidate's maximum, so none is capped.
  EXPECT_EQ(C.abs_minuse(1), 1);
  EXPECT_EQ(C.minuse(1), 2);
  EXPECT_EQ(C.minuse(5), 1);
  EXPECT_EQ(C.maxuse(1), 20);
  // The lowered value outlives the release of the data set.
  DeAllocate_();
  EXPECT_EQ(C.Matings, 80);
}

TEST_F(OneGroupTest, QuietLoweringSendsOnlyTheMatingsLine) {
  for (int k = 0; k < 2; ++k) host.add(0, 0, 1, 3);
  for (int k = 0; k < 2; ++k) host.add(0, 0, 2, 3);
  host.ints[8] = 100;
  write_one_group(0, 0, 3, 0, 0, 3);
  host.load();
  const auto recs = console();
  ASSERT_FALSE(recs.empty());
  EXPECT_EQ(recs.back(), msg_record(" Matings:  6"));
  EXPECT_EQ(count_of(recs, msg_record("")), 0);
}

TEST_F(OneGroupTest, MaximaOfOneAreReplacedFromTheFile) {
  for (int k = 0; k < 3; ++k) host.add(0, 0, 1, 1);
  host.add(0, 0, 2, 1);
  host.add(0, 0, 2, 2);
  host.ints[15] = 2;
  host.ints[8] = 3;
  write_one_group(0, 0, 4, 0, 0, 6);
  host.load();
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(C.maxuse(i), 4);
  EXPECT_EQ(C.maxuse(4), 1);
  EXPECT_EQ(C.maxuse(5), 2);
  EXPECT_TRUE(in_order(console(), {
                                      msg_record("No male Cand value > 1 in data file. Using Maxuse values for males "
                                                 "from file InpOneGroup.txt"),
                                      msg_record("At least one female Cand value > 1. Using Maxuse values for "
                                                 "females from the input data file"),
                                      msg_record(" Total Matings: 3  By group: 3"),
                                  }));
}

// ---------------------------------------------------------------- failures

TEST_F(OneGroupTest, MissingFileStops) {
  four_candidates(host);
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "The InpOneGroup.txt file cannot be found - Stopping now.");
  EXPECT_EQ(records("ErrorMessage.txt"),
            std::vector<std::string>{" The InpOneGroup.txt file cannot be found - Stopping now."});
}

TEST_F(GroupsTest, MissingFileStops) {
  four_candidates(host);
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "The InpGroups.txt file cannot be found - Stopping now.");
  EXPECT_EQ(records("ErrorMessage.txt"),
            std::vector<std::string>{" The InpGroups.txt file cannot be found - Stopping now."});
}

TEST_F(GroupsTest, PermissionEntryOtherThanZeroOrOneStops) {
  add(1, 1, 1);
  add(1, 1, 2);
  add(3, 2, 11);
  GroupsFile f;
  f.male_codes = {{1}, {2}};
  f.female_codes = {{11}, {12}, {13}};
  f.permit = {{1, 1, 1}, {1, 0, 2}};
  f.write();
  host.ints[15] = 0;
  host.console_flag = 1;  // the details are appended to Console.txt in this mode too
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Mate permission matrix entries should be 0 or 1 only.  See Console.txt");
  EXPECT_EQ(console(), std::vector<std::string>{" Mate permission matrix entries should be 0 or 1 only: 2 3 2"});
  EXPECT_FALSE(exists("ErrorMessage.txt"));
}

TEST_F(GroupsTest, AllZeroRowStops) {
  add(1, 1, 1);
  add(3, 2, 11);
  GroupsFile f;
  f.male_codes = {{1}, {2}};
  f.female_codes = {{11}, {12}};
  f.permit = {{1, 1}, {0, 0}};
  f.write();
  host.console_flag = 1;
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Mate permission matrix entries all zero for a male group.  See Console.txt");
  EXPECT_EQ(console(), std::vector<std::string>{" Mate prmission matrix entries all zero for male group 2"});
  EXPECT_FALSE(exists("ErrorMessage.txt"));
}

TEST_F(GroupsTest, AllZeroColumnStops) {
  add(1, 1, 1);
  add(3, 2, 11);
  GroupsFile f;
  f.male_codes = {{1}, {2}};
  f.female_codes = {{11}, {12}};
  f.permit = {{1, 0}, {1, 0}};
  f.write();
  host.console_flag = 1;
  EXPECT_EXIT(host.load(), ExitedWithCode(1),
              "Mate permission matrix entries all zero for a female group.  See Console.txt");
  EXPECT_EQ(console(), std::vector<std::string>{" Mate permission matrix entries all zero for female group 2"});
  EXPECT_FALSE(exists("ErrorMessage.txt"));
}

TEST_F(GroupsTest, RecordOneWithoutLabelShiftsEveryLaterRead) {
  add(1, 1, 7);
  add(1, 2, 11);
  GroupsFile f;
  f.male_codes = {{7}, {8}};
  f.female_codes = {{11}};
  const std::string full = f.text();
  std::string text(1, '2');  // record 1: the count alone
  text.append(full, full.find('\r'), std::string::npos);
  write_file("InpGroups.txt", text);
  host.ints[15] = 2;
  // The label is taken from group 1's record, so group 1 reads group 2's record and group 2
  // reads the female count record "1 female groups", whose second item is not an integer.
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Bad integer for item 2 in list input \\(file InpGroups.txt, record 4\\)");
  EXPECT_EQ(count_of(console(), msg_record("          Male Group 1   : 8")), 1);
}

TEST_F(GroupsTest, ShortFileEndsThroughTheReadersErrorLimit) {
  add(1, 1, 7);
  add(1, 2, 11);
  write_file("InpGroups.txt", "1 male groups\r\n1 7\r\n");
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "End of file");
}

struct BadGroups {
  const char* name;
  std::function<void(GroupsFile&, HostData&)> spoil;
  const char* reason;
};

class BadGroupInput : public GroupsTest, public ::testing::WithParamInterface<BadGroups> {};

TEST_P(BadGroupInput, StopsWithOneRecordNamingTheValue) {
  add(1, 1, 7);
  add(2, 2, 11);
  GroupsFile f;
  f.male_codes = {{7}};
  f.female_codes = {{11}};
  GetParam().spoil(f, host);
  f.write();
  host.ints[15] = 1;
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "");
  EXPECT_EQ(records("ErrorMessage.txt"), std::vector<std::string>{std::string(" ") + GetParam().reason});
}

INSTANTIATE_TEST_SUITE_P(
    Groups, BadGroupInput,
    ::testing::Values(
        BadGroups{"TooManyCodes",
                  [](GroupsFile& f, HostData&) {
                    f.male_codes[0].assign(51, 3);
                    f.male_codes[0][50] = 7;
                  },
                  "InpGroups.txt: male group 1 has 51 sub-group codes, at most 50 are allowed - Stopping now."},
        BadGroups{"NegativeProportion",
                  [](GroupsFile& f, HostData&) { f.mate_prop = {-0.5f}; },
                  "MatePropFemale of female group 1 in InpGroups.txt is negative or not a number: -0.500000000 - "
                  "Stopping now."},
        BadGroups{"MaleInNoGroup", [](GroupsFile&, HostData& h) { h.animals[0].subgroup = 99; },
                  "Male candidate 1 with sub-group 99 is in no group of InpGroups.txt - Stopping now."},
        BadGroups{"FemaleInNoGroup", [](GroupsFile&, HostData& h) { h.animals[2].subgroup = 98; },
                  "Female candidate 3 with sub-group 98 is in no group of InpGroups.txt - Stopping now."}),
    [](const ::testing::TestParamInfo<BadGroups>& p) { return std::string(p.param.name); });

TEST_F(GroupsTest, NegativeCodeCountStops) {
  add(1, 1, 7);
  add(2, 2, 11);
  GroupsFile f;
  f.male_codes = {{7}};
  f.female_codes = {{11}};
  std::string text = f.text();
  const std::string female_line = "1 11\r\n";
  const std::size_t at = text.find(female_line);
  text = text.substr(0, at) + "-1 11\r\n" + text.substr(at + female_line.size());
  write_file("InpGroups.txt", text);
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "");
  EXPECT_EQ(records("ErrorMessage.txt"),
            std::vector<std::string>{
                " InpGroups.txt: female group 1 has -1 sub-group codes, at most 50 are allowed - Stopping now."});
}

TEST_F(GroupsTest, CandidateInNoGroupIsWarnedFirst) {
  add(1, 1, 99);
  add(2, 2, 11);
  GroupsFile f;
  f.male_codes = {{7}};
  f.female_codes = {{11}};
  f.write();
  host.ints[15] = 1;
  host.console_flag = 1;
  EXPECT_EXIT(host.load(), ExitedWithCode(1), "Male candidate 1 with sub-group 99");
  EXPECT_EQ(records("ConsoleLine.txt"), std::vector<std::string>{msg_record(
                           " Warning: Male subgroup 99 for candidate          1 position in file  1 not in InpGroups.txt.")});
}

}  // namespace
}  // namespace kvtest
