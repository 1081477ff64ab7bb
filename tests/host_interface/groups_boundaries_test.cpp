// Boundaries of the mating groups: the 4-byte target product, the maxima of 1 replaced per
// sex and per group, the caps of the minima, the natural-mating flag over all groups, the
// lowering warnings pass by pass, candidates in no group, and the lines of each verbosity.
#include <string>
#include <vector>

#include "host_interface/groups_mode_fixture.hpp"

namespace kvtest {
namespace {

using ::testing::ExitedWithCode;
auto& C = kv::common;

class GroupLimits : public GroupsModeTest {};

// GroupMatings = the 4-byte product of proportion and females, rounded half away from zero:
// 0.35 x 10 is 3.49999994 in 8 bytes but 3.5 in 4.
TEST_F(GroupLimits, TargetIsTheFourByteProductRounded) {
  struct Case {
    float prop;
    int females, target;
  };
  const Case cases[] = {{0.35f, 10, 4}, {0.45f, 10, 5}, {0.65f, 10, 7}, {0.25f, 10, 3}, {0.05f, 10, 1},
                        {0.15f, 10, 2}, {0.5f, 3, 2},   {0.3f, 3, 1},   {1.3f, 10, 10}, {0.0f, 4, 0}};
  GroupsFile f;
  f.male_codes = {{1}};
  add(1, 1, 1, 200);
  int code = 10, total = 0;
  for (const auto& k : cases) {
    add(k.females, 2, code);
    f.female_codes.push_back({code});
    f.mate_prop.push_back(k.prop);
    total += k.target;
    ++code;
  }
  f.write();
  host.load();
  for (std::size_t g = 0; g < std::size(cases); ++g)
    EXPECT_EQ(C.GroupMatings(static_cast<int>(g) + 1), cases[g].target) << cases[g].prop << " x " << cases[g].females;
  EXPECT_EQ(C.Matings, total);
}

// A maximum of 1 takes the MaxuseMale or MaxuseFemale of the candidate's own group, unless a
// candidate of the same sex has a maximum above 1; the sexes are decided apart.
TEST_F(GroupLimits, MaximaOfOneTakeTheirGroupsValuePerSex) {
  struct Case {
    const char* name;
    int male_status, female_status;  // the last male and the last female
    std::vector<int> maxuse;         // candidates 1..4 males, 5..12 females
  };
  const std::vector<Case> cases = {
      {"all ones", 1, 1, {4, 4, 6, 6, 2, 2, 2, 2, 3, 3, 3, 3}},
      {"a female above 1", 1, 3, {4, 4, 6, 6, 1, 1, 1, 1, 1, 1, 1, 3}},
      {"a male above 1", 2, 1, {1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    add(2, 1, 1, 1);
    add(1, 1, 2, 1);
    add(1, 1, 2, k.male_status);
    add(4, 2, 11, 1);
    add(3, 2, 12, 1);
    add(1, 2, 12, k.female_status);
    GroupsFile f;
    f.male_codes = {{1}, {2}};
    f.female_codes = {{11}, {12}};
    f.mate_prop = {1.0f, 1.0f};  // targets 4 and 4: no maximum is capped
    f.max_male = {4, 6};
    f.max_female = {2, 3};
    f.invoke = 0;
    f.write();
    host.load();
    for (int c = 1; c <= 12; ++c) EXPECT_EQ(C.maxuse(c), k.maxuse[c - 1]) << "candidate " << c;
    EXPECT_EQ(C.MaxuseMaleGroup(2), k.maxuse[2] + k.maxuse[3]);
    EXPECT_EQ(C.MaxuseFemaleGroup(2), k.maxuse[8] + k.maxuse[9] + k.maxuse[10] + k.maxuse[11]);
    reset();
  }
}

// minuse and abs_minuse are capped at the final maxuse, for both sexes, in groups mode and in
// one-group mode.
TEST_F(GroupLimits, MinimaAreCappedAtTheMaximaInBothModes) {
  add(1, 1, 1, 2);  // male 1: maxuse 2
  add(1, 1, 1, 9);  // male 2: maxuse 9, capped at the group capacity 6
  add(3, 2, 11, 1);  // females 3..5: maxuse 1 (one female is above 1)
  add(3, 2, 11, 4);  // females 6..8: maxuse 4, below the target of 6
  GroupsFile f;
  f.male_codes = {{1}};
  f.female_codes = {{11}};
  f.mate_prop = {1.0f};
  f.abs_male = {3};
  f.min_male = {7};
  f.abs_female = {1};
  f.min_female = {3};
  f.write();
  host.load();
  ASSERT_EQ(C.GroupMatings(1), 6);
  const int maxuse[] = {0, 2, 6, 1, 1, 1, 4, 4, 4};
  const int minuse[] = {0, 2, 6, 1, 1, 1, 3, 3, 3};
  const int abs_minuse[] = {0, 2, 3, 1, 1, 1, 1, 1, 1};
  for (int c = 1; c <= 8; ++c) {
    EXPECT_EQ(C.maxuse(c), maxuse[c]) << c;
    EXPECT_EQ(C.minuse(c), minuse[c]) << c;
    EXPECT_EQ(C.abs_minuse(c), abs_minuse[c]) << c;
  }

  // One-group mode: the host's maxima 2 and 3 stand (both sexes have one above 1), the file's
  // minima 3 and 7 (males), 4 and 6 (females) above them are lowered to them; a minimum below
  // its maximum stays.
  reset();
  host.ints[7] = 0;
  host.add(0, 0, 1, 2);
  host.add(0, 0, 1, 3);
  host.add(0, 0, 2, 2);
  host.add(0, 0, 2, 3);
  host.add(0, 0, 2, 9);
  write_one_group(3, 7, 5, 4, 6, 5);
  host.load();
  const int maxuse1[] = {0, 2, 3, 2, 3, 9};
  const int minuse1[] = {0, 2, 3, 2, 3, 6};
  const int abs_minuse1[] = {0, 2, 3, 2, 3, 4};
  for (int c = 1; c <= 5; ++c) {
    EXPECT_EQ(C.maxuse(c), maxuse1[c]) << c;
    EXPECT_EQ(C.minuse(c), minuse1[c]) << c;
    EXPECT_EQ(C.abs_minuse(c), abs_minuse1[c]) << c;
  }
}

// NatMatingUsed is 1 when any male group has NatMatingMale above 0.
TEST_F(GroupLimits, NaturalMatingFlagLooksAtEveryGroup) {
  struct Case {
    std::vector<int> natural;
    int used;
  };
  const Case cases[] = {{{1, 0, 0}, 1}, {{0, 0, 1}, 1}, {{0, 2, 0}, 1}, {{0, 0, 0}, 0}, {{-1, 0, 0}, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::PrintToString(k.natural));
    add(1, 1, 1);
    add(1, 1, 2);
    add(1, 1, 3);
    add(2, 2, 11);
    GroupsFile f;
    f.male_codes = {{1}, {2}, {3}};
    f.female_codes = {{11}};
    f.natural = k.natural;
    f.write();
    host.load();
    EXPECT_EQ(C.NatMatingUsed, k.used);
    reset();
  }
}

// Each pass lowers every unsatisfied group by one and warns once per such group, in group
// order, until a pass finds all groups satisfied.
TEST_F(GroupLimits, LoweringWarnsPerGroupInEveryPass) {
  add(1, 1, 1);
  add(2, 2, 11);  // target 2; minima 3 + 3, lowered twice
  add(3, 2, 12);  // target 0.34 x 3 = 1; minima 1 + 1 + 1, lowered once
  add(2, 2, 13);  // target 2; minima 1 + 1, satisfied
  GroupsFile f;
  f.male_codes = {{1}};
  f.female_codes = {{11}, {12}, {13}};
  f.mate_prop = {1.0f, 0.34f, 1.0f};
  f.abs_female = {3, 1, 1};
  f.write();
  for (int verbosity : {1, 2}) {
    SCOPED_TRACE(verbosity);
    host.ints[15] = verbosity;
    host.load();
    std::vector<std::string> lowering;
    for (const auto& r : console())
      if (r.find("Minuse reduced") != std::string::npos) lowering.push_back(r);
    const auto line = [](int g) {
      return msg_record(" **Warning**: Minuse reduced in Female group " + std::to_string(g) +
                        "  ... too few matings targeted.");
    };
    const std::vector<std::string> want = {line(1), line(2), line(1)};
    EXPECT_EQ(lowering, verbosity > 1 ? want : std::vector<std::string>());
    const int abs_minuse[] = {0, 0, 1, 1, 0, 0, 0, 1, 1};
    for (int c = 2; c <= 8; ++c) EXPECT_EQ(C.abs_minuse(c), abs_minuse[c]) << c;
    DeAllocate_();
    kv::delete_file("Console.txt");
  }
}

// A candidate of either sex whose sub-group no group lists is warned about (when Verbosity
// > 0), males first, before the process stops on the first of them.
TEST_F(GroupLimits, CandidatesInNoGroupAreWarnedMalesFirst) {
  struct Case {
    const char* name;
    int male_code, female_code, verbosity;
    std::vector<std::string> warnings;
    const char* stop;
  };
  const std::string male = msg_record(
      " Warning: Male subgroup 99 for candidate          2 position in file  2 not in InpGroups.txt.");
  const std::string female = msg_record(
      " Warning: Female subgroup 98 for candidate          4 position in file  4 not in InpGroups.txt.");
  const std::vector<Case> cases = {
      {"female", 7, 98, 1, {female}, "Female candidate 4 with sub-group 98"},
      {"female, quiet", 7, 98, 0, {}, "Female candidate 4 with sub-group 98"},
      {"both", 99, 98, 1, {male, female}, "Male candidate 2 with sub-group 99"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    host = HostData();
    host.ints[7] = 1;
    host.ints[15] = k.verbosity;
    host.add(0, 0, 1, 2, 1.0f, 7);
    host.add(0, 0, 1, 2, 1.0f, k.male_code);
    host.add(0, 0, 2, 2, 1.0f, 11);
    host.add(0, 0, 2, 2, 1.0f, k.female_code);
    GroupsFile f;
    f.male_codes = {{7}};
    f.female_codes = {{11}};
    f.write();
    EXPECT_EXIT(host.load(), ExitedWithCode(1), k.stop);
    std::vector<std::string> warnings;
    for (const auto& r : console())
      if (r.find("not in InpGroups.txt.") != std::string::npos) warnings.push_back(r);
    EXPECT_EQ(warnings, k.warnings);
    kv::delete_file("Console.txt");
  }
}

// Every console line of a groups-mode intake, by verbosity: nothing of the groups above
// Verbosity 0 but the warnings, everything at Verbosity 2.
TEST_F(GroupLimits, VerbosityDecidesWhichGroupLinesAreSent) {
  const std::vector<std::string> quiet = {
      msg_record("  Max male mates of females= 0"),
      msg_record(" Matings:  3"),
  };
  const std::vector<std::string> all = {
      msg_record("   Maximum FS family size ...  0  for parents: ?          ?"),
      msg_record("  Max female mates of males= 0"),
      quiet[0],
      literal_record("Inbreeding Coefficients ..."),
      literal_record("Running Glent ..."),
      literal_record("Order candidates ..."),
      msg_record("          Male candidates:      2"),
      msg_record("        Female candidates:      3"),
      msg_record("         Total candidates:      5"),
      msg_record("          Male Group 1   : 1 2"),
      msg_record("          Female Group 1 : 11"),
      msg_record("          Female Group 2 : 12"),
      msg_record(" Numbers in   male groups: 2"),
      msg_record(" Numbers in female groups: 2 1"),
      msg_record(" Maxuses of   male groups: 10"),
      msg_record(" Maxuses of female groups: 10 5"),
      msg_record(" **Warning**: Minuse reduced in Female group 2  ... too few matings targeted."),
      quiet[1],
      msg_record(" Total Matings: 3  By group: 2 1"),
  };
  struct Case {
    int verbosity;
    const std::vector<std::string>* lines;
  };
  for (const Case& k : {Case{0, &quiet}, Case{1, &quiet}, Case{2, &all}}) {
    SCOPED_TRACE(k.verbosity);
    host = HostData();
    host.ints[7] = 1;
    host.ints[15] = k.verbosity;
    add(1, 1, 1);
    add(1, 1, 2);
    add(2, 2, 11);
    add(1, 2, 12);
    GroupsFile f;
    f.male_codes = {{1, 2}};
    f.female_codes = {{11}, {12}};
    f.abs_female = {1, 2};
    f.write();
    host.load();
    EXPECT_EQ(console(), *k.lines);
    DeAllocate_();
    kv::delete_file("Console.txt");
  }
}

}  // namespace
}  // namespace kvtest
