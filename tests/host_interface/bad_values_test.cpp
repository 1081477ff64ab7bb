// Bad values from the host's arrays and the group files: each kind (not a number, infinite,
// huge, negative, too many, too few) is either refused by a stop whose one record names the
// file, the value and what is allowed, or taken in a sound form.
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "host_interface/intake_fixture.hpp"
#include "runtime/bounded_array.hpp"

namespace kvtest {
namespace {

using ::testing::ExitedWithCode;
auto& C = kv::common;

// Group files as text: one male group (code 7), one female group (code 11); every value can
// be replaced by name.
struct GroupText {
  std::vector<std::pair<std::string, std::string>> values = {
      {"MatePropFemale", "1.0"}, {"Invoke", "1"},     {"Backup", "1"},  {"Print", "0"},
      {"PreselM", "1.0"},        {"PreselF", "1.0"},  {"AbsMinM", "0"}, {"MinM", "0"},
      {"MaxM", "5"},             {"AbsMinF", "0"},    {"MinF", "0"},    {"MaxF", "5"},
      {"Natural", "0"},          {"Permit", "1"}};
  std::string head = "1 male groups\r\n1 7\r\n1 female groups\r\n1 11\r\n";

  GroupText& set(const std::string& name, const std::string& value) {
    for (auto& [n, v] : values)
      if (n == name) v = value;
    return *this;
  }
  std::string groups() const {
    std::string s = head;
    for (const auto& [n, v] : values) s += n + "\r\n" + v + "\r\n";
    return s;
  }
  // The one-group file: the six use limits only.
  std::string one_group() const {
    std::string s;
    for (const auto& [n, v] : values)
      if (n.find("Min") != std::string::npos || n.find("Max") != std::string::npos) s += n + "\r\n" + v + "\r\n";
    return s;
  }
};

class BadValues : public IntakeTest {
 protected:
  // Two male and two female candidates (codes 7 and 11), statuses as given.
  void candidates(int male_status, int female_status) {
    host.add(0, 0, 1, male_status, 1.0f, 7);
    host.add(0, 0, 1, male_status, 2.0f, 7);
    host.add(0, 0, 2, female_status, 1.0f, 11);
    host.add(0, 0, 2, female_status, 2.0f, 11);
  }
  void write(const GroupText& g, bool groups) {
    host.ints[7] = groups ? 1 : 0;
    write_file(groups ? "InpGroups.txt" : "InpOneGroup.txt", groups ? g.groups() : g.one_group());
  }
};

// ---------------------------------------------------------------- refused

struct Refused {
  const char* name;
  std::function<void(GroupText&, HostData&, bool& groups)> spoil;
  const char* reason;  // the one record of ErrorMessage.txt (after its blank), a regular expression
  std::function<void(HostData&)> after_layout = nullptr;  // changes the laid-out arrays
  long long limit = 0;  // allocation limit of the run, 0: the machine's memory
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedValue : public BadValues, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedValue, StopsWithOneRecordNamingTheValue) {
  const Refused& c = GetParam();
  candidates(1, 1);
  GroupText g;
  bool groups = false;
  c.spoil(g, host, groups);
  write(g, groups);
  host.layout();
  if (c.after_layout) c.after_layout(host);
  EXPECT_EXIT(
      {
        if (c.limit > 0) kv::set_allocation_limit(c.limit);
        VB_to_For_data_(&host.nIntSet, host.IntSet.data(), &host.nRealSet, host.RealSet.data(), &host.nIData,
                        host.IData.data(), &host.nRData, host.RData.data(), &host.nNameCodes, host.NameCodes.data(),
                        &host.console_flag, nullptr);
        std::exit(0);
      },
      ExitedWithCode(1), std::string(c.reason) + "\n$");  // the stop message: the same reason
  const auto recs = records("ErrorMessage.txt");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_TRUE(std::regex_match(recs[0], std::regex(std::string(" ") + c.reason))) << recs[0];
}

auto limit(const char* name, const char* value, bool in_groups) {
  return [=](GroupText& g, HostData&, bool& groups) {
    g.set(name, value);
    groups = in_groups;
  };
}

HostMarker two_alleles() {
  HostMarker m;
  m.alleles = 2;
  m.genotypes = 3;
  return m;
}

INSTANTIATE_TEST_SUITE_P(
    Intake, RefusedValue,
    ::testing::Values(
        // negative use limits, in both files
        Refused{"OneGroupAbsMinMale", limit("AbsMinM", "-1", false),
                "InpOneGroup\\.txt: ABS_MinuseMale is -1, a use limit must be 0 or more - Stopping now\\."},
        Refused{"OneGroupMinMale", limit("MinM", "-3", false),
                "InpOneGroup\\.txt: MinuseMale is -3, a use limit must be 0 or more - Stopping now\\."},
        Refused{"OneGroupMaxMale", limit("MaxM", "-2147483648", false),
                "InpOneGroup\\.txt: MaxuseMale is -2147483648, a use limit must be 0 or more - Stopping now\\."},
        Refused{"OneGroupAbsMinFemale", limit("AbsMinF", "-7", false),
                "InpOneGroup\\.txt: ABS_MinuseFemale is -7, a use limit must be 0 or more - Stopping now\\."},
        Refused{"OneGroupMinFemale", limit("MinF", "-1", false),
                "InpOneGroup\\.txt: MinuseFemale is -1, a use limit must be 0 or more - Stopping now\\."},
        Refused{"OneGroupMaxFemale", limit("MaxF", "-5", false),
                "InpOneGroup\\.txt: MaxuseFemale is -5, a use limit must be 0 or more - Stopping now\\."},
        Refused{"GroupsMaxFemale", limit("MaxF", "-2147483647", true),
                "InpGroups\\.txt: MaxuseFemale of female group 1 is -2147483647, a use limit must be 0 or more - "
                "Stopping now\\."},
        Refused{"GroupsAbsMinMaleSecondGroup",
                [](GroupText& g, HostData&, bool& groups) {
                  g.head = "2 male groups\r\n1 7\r\n1 8\r\n1 female groups\r\n1 11\r\n";
                  g.set("Backup", "1 1").set("PreselM", "1.0 1.0").set("AbsMinM", "0 -4").set("MinM", "0 0");
                  g.set("MaxM", "5 5").set("Natural", "0 0").set("Permit", "1\r\n1");
                  groups = true;
                },
                "InpGroups\\.txt: ABS_MinuseMale of male group 2 is -4, a use limit must be 0 or more - Stopping "
                "now\\."},
        // a proportion that is not a number
        Refused{"GroupsProportionNaN", limit("MatePropFemale", "NaN", true),
                "MatePropFemale of female group 1 in InpGroups\\.txt is negative or not a number: NaN - Stopping "
                "now\\."},
        // too many bad values: the reader's tenth error
        Refused{"GroupsTenBadIntegers",
                [](GroupText& g, HostData&, bool& groups) {
                  for (const char* n : {"Invoke", "Backup", "Print", "AbsMinM", "MinM", "MaxM", "AbsMinF", "MinF",
                                        "MaxF", "Natural"})
                    g.set(n, "Inf");
                  groups = true;
                },
                "Bad integer for item 1 in list input \\(file InpGroups\\.txt, record 30\\): 'Inf'"},
        // too few: an empty file ends at the tenth read past its end
        Refused{"OneGroupEmptyFile", [](GroupText& g, HostData&, bool&) { g.values.clear(); },
                "End of file reading item 1 of list input from InpOneGroup\\.txt"},
        // the number of matings
        Refused{"NegativeMatings", [](GroupText&, HostData& h, bool&) { h.ints[8] = -5; },
                "Matings \\(IntSet 8\\) is -5, the number of matings must be 0 or more - Stopping now\\."},
        // no matings: the host asks for none, a maximum read as 0 leaves a sex without uses, or
        // the female groups' targets all round to 0
        Refused{"NoMatingsAskedFor", [](GroupText&, HostData& h, bool&) { h.ints[8] = 0; },
                "No matings to plan: Matings \\(IntSet 8\\) is 0, the maximum uses of the male candidates sum to 10 "
                "and those of the female candidates to 10 - Stopping now\\."},
        // an infinite integer is not read: MaxuseFemale keeps its 0, which every female takes
        Refused{"MaximumInfinite", limit("MaxF", "Inf", false),
                "No matings to plan: Matings \\(IntSet 8\\) is 10, the maximum uses of the male candidates sum to 10 "
                "and those of the female candidates to 0 - Stopping now\\."},
        // the read is abandoned: MaxuseMale keeps its 0, so the males have no use
        Refused{"MaximumNotANumber", limit("MaxM", "NaN", false),
                "No matings to plan: Matings \\(IntSet 8\\) is 10, the maximum uses of the male candidates sum to 0 "
                "and those of the female candidates to 10 - Stopping now\\."},
        Refused{"GroupTargetsRoundToNone",
                [](GroupText& g, HostData& h, bool& groups) {
                  h.animals[3].subgroup = 12;  // one female in each of two groups
                  g.head = "1 male groups\r\n1 7\r\n2 female groups\r\n1 11\r\n1 12\r\n";
                  g.set("MatePropFemale", "0.2 0.24").set("Print", "0 0").set("PreselF", "1.0 1.0");
                  g.set("AbsMinF", "0 0").set("MinF", "0 0").set("MaxF", "5 5").set("Permit", "1 1");
                  groups = true;
                },
                "No matings to plan: the target matings of the female groups \\(MatePropFemale x the group's female "
                "candidates, rounded\\) sum to 0 - Stopping now\\."},
        Refused{"MatingsBeyondTheGeneVector",
                [](GroupText&, HostData& h, bool&) {
                  for (auto& a : h.animals) a.status = 2147483647;
                  h.ints[8] = 2147483644;
                },
                "Matings 2147483644 do not fit: 4 candidates, 2147483644 matings and 0 group cells make 2147483648 "
                "genes, at most 2147483647 are allowed - Stopping now\\."},
        Refused{"MatingsBeyondTheLimit",
                [](GroupText&, HostData& h, bool&) {
                  for (auto& a : h.animals) a.status = 2147483647;
                  h.ints[8] = 100000000;
                },
                "Run-time error: Allocation would exceed memory limit for variable 'xmateallocate': 400000000 bytes "
                "asked, [0-9]+ in use, limit 67108864 bytes",
                nullptr, 64LL << 20},
        // the host's counts against its arrays
        Refused{"RealDataShorterThanTheTraits",
                [](GroupText&, HostData& h, bool&) {
                  h.raw_counts = true;
                  h.ints[22] = 4;
                  h.ints[23] = 2147483647;
                  h.ints[25] = 0;
                },
                "Kovarin: nRData = 4 is too small for 4 animals and 2147483647 traits \\(at least 8589934592\\)"},
        Refused{"RealDataWithoutItsLastProbability", [](GroupText&, HostData& h, bool&) { h.markers = {two_alleles()}; },
                "Kovarin: nRData = 19 is too small for 4 animals, 0 traits, 4 candidates and 1 markers \\(at least "
                "20\\)",
                [](HostData& h) { h.nRData -= 1; }},
        Refused{"NamesShorterThanTheirCount",
                [](GroupText&, HostData& h, bool&) {
                  h.traits = 3;
                  h.markers = {two_alleles()};
                },
                "Kovarin: nNameCodes = 82 is too small for 7 names of 12 characters \\(at least 83\\)",
                [](HostData& h) { h.nNameCodes = 82; }},
        // huge: an array beyond the allocation limit
        Refused{"GenotypeCountBeyondTheLimit",
                [](GroupText&, HostData& h, bool&) {
                  h.markers = {two_alleles()};
                  h.max_genotypes = 100000000;
                },
                "Run-time error: Allocation would exceed memory limit for variable 'ReadGeneProb': 4000000000 bytes "
                "asked, [0-9]+ in use, limit 67108864 bytes",
                nullptr, 64LL << 20}),
    [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- taken in a sound form

struct Taken {
  const char* name;
  int male_status, female_status;
  std::function<void(GroupText&, HostData&, bool& groups)> spoil;
  std::function<void()> check;
};

void PrintTo(const Taken& c, std::ostream* os) { *os << c.name; }

class TakenValue : public BadValues, public ::testing::WithParamInterface<Taken> {};

TEST_P(TakenValue, GivesTheSoundResult) {
  const Taken& c = GetParam();
  candidates(c.male_status, c.female_status);
  GroupText g;
  bool groups = false;
  c.spoil(g, host, groups);
  write(g, groups);
  host.ints[15] = 2;
  host.load();
  EXPECT_FALSE(exists("ErrorMessage.txt"));
  c.check();
}

std::string console_text() { return slurp("Console.txt"); }

INSTANTIATE_TEST_SUITE_P(
    Intake, TakenValue,
    ::testing::Values(
        // huge: sums of uses in 64 bits
        Taken{"GroupMaximumOfTheLargestInteger", 1, 1, limit("MaxM", "2147483647", true),
              [] {
                EXPECT_EQ(C.MaxuseMaleGroup(1), 4294967294LL);
                EXPECT_EQ(C.MaxuseGroupMale(1), 2);
                EXPECT_EQ(C.maxuse(1), 2);  // capped at the group's capacity
                EXPECT_EQ(C.Matings, 2);
                EXPECT_NE(console_text().find(msg_record(" Maxuses of   male groups: 4294967294")), std::string::npos);
              }},
        Taken{"StatusesOfTheLargestInteger", 2147483647, 2147483647, [](GroupText&, HostData&, bool& groups) { groups = true; },
              [] {
                EXPECT_EQ(C.MaxuseMaleGroup(1), 4294967294LL);
                EXPECT_EQ(C.MaxuseFemaleGroup(1), 4294967294LL);
                EXPECT_EQ(C.maxuse(3), 2);  // capped at the female group's target
                EXPECT_EQ(C.Matings, 2);
                EXPECT_NE(console_text().find(msg_record(" Maxuses of female groups: 4294967294")), std::string::npos);
              }},
        Taken{"OneGroupCapacityOfHugeStatuses", 2147483647, 2147483647,
              [](GroupText&, HostData& h, bool&) { h.ints[8] = 30; },
              [] {
                // 2 x 2147483647 for each sex (-2 in 32 bits): the host's number stands.
                EXPECT_EQ(C.Matings, 30);
                EXPECT_EQ(C.GroupMatings(1), 30);
              }},
        Taken{"OneGroupHugeFemaleMaximum", 1, 1,
              [](GroupText& g, HostData& h, bool&) {
                g.set("MaxF", "2147483647");
                h.ints[8] = 30;
              },
              [] {
                EXPECT_EQ(C.maxuse(3), 2147483647);
                EXPECT_EQ(C.Matings, 10);  // the males' 2 x 5
              }},
        // not a number and infinite: proportions are capped, integers keep their former value
        Taken{"ProportionInfinite", 1, 1, limit("MatePropFemale", "Inf", true),
              [] {
                EXPECT_EQ(C.MatePropFemale(1), 1.0f);
                EXPECT_EQ(C.GroupMatings(1), 2);
              }},
        Taken{"ProportionHuge", 1, 1, limit("MatePropFemale", "3.4e38", true),
              [] { EXPECT_EQ(C.GroupMatings(1), 2); }},
        // too many: values beyond the one a record gives, and records after the last, are not read
        Taken{"OneGroupTooManyValues", 1, 1,
              [](GroupText& g, HostData& h, bool&) {
                g.set("MaxM", "3 9 9").set("MaxF", "5\r\n7 7 7");
                h.ints[8] = 100;
              },
              [] {
                EXPECT_EQ(C.MaxuseMale(1), 3);
                EXPECT_EQ(C.MaxuseFemale(1), 5);
                EXPECT_EQ(C.maxuse(1), 3);
                EXPECT_EQ(C.maxuse(3), 5);
                EXPECT_EQ(C.Matings, 6);  // the males' 2 x 3
              }},
        Taken{"MaximumNotANumberBesideAHostMaximum", 1, 1,
              [](GroupText& g, HostData& h, bool&) {
                g.set("MaxM", "NaN");
                h.animals[0].status = 3;
              },
              [] {
                // The read is abandoned and MaxuseMale keeps its 0; a male status above 1 keeps
                // the host's maxima, so a plan remains.
                EXPECT_EQ(C.MaxuseMale(1), 0);
                EXPECT_EQ(C.maxuse(1), 3);
                EXPECT_EQ(C.maxuse(2), 1);
                EXPECT_EQ(C.Matings, 4);
              }}),
    [](const ::testing::TestParamInfo<Taken>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- warnings of the lowering

TEST_F(BadValues, LoweringWarningsAreListedForTenPassesThenCounted) {
  // Female group 1: three females with absolute minimum 15 and a target of 3 matings, lowered
  // in 14 passes; group 2: two with 13 and a target of 2, in 12 passes.
  host.add(0, 0, 1, 1, 1.0f, 7);
  for (int k = 0; k < 3; ++k) host.add(0, 0, 2, 1, 1.0f, 11);
  for (int k = 0; k < 2; ++k) host.add(0, 0, 2, 1, 1.0f, 12);
  GroupText g;
  g.head = "1 male groups\r\n1 7\r\n2 female groups\r\n1 11\r\n1 12\r\n";
  g.set("MatePropFemale", "1.0 1.0").set("Print", "0 0").set("PreselF", "1.0 1.0");
  g.set("AbsMinF", "15 13").set("MinF", "0 0").set("MaxF", "20 20").set("Permit", "1 1");
  write(g, true);
  host.ints[15] = 2;
  host.load();
  for (int k = 2; k <= 6; ++k) EXPECT_EQ(C.abs_minuse(k), 1) << k;
  std::vector<std::string> want;
  for (int p = 1; p <= 10; ++p)
    for (int grp = 1; grp <= 2; ++grp)
      want.push_back(msg_record(" **Warning**: Minuse reduced in Female group " + std::to_string(grp) +
                                "  ... too few matings targeted."));
  want.push_back(
      msg_record(" **Warning**: Minuse reduced 6 more times in female groups after pass 10 ... too few matings targeted."));
  std::vector<std::string> got;
  for (const auto& r : console())
    if (r.find("Minuse reduced") != std::string::npos) got.push_back(r);
  EXPECT_EQ(got, want);
}

TEST_F(BadValues, AMillionLoweringPassesWriteAFewLines) {
  host.add(0, 0, 1, 1, 1.0f, 7);
  for (int k = 0; k < 2; ++k) host.add(0, 0, 2, 1, 1.0f, 11);
  GroupText g;
  g.set("AbsMinF", "1000000");
  write(g, true);
  host.ints[15] = 2;
  host.load();
  EXPECT_EQ(C.abs_minuse(2), 1);
  EXPECT_EQ(C.abs_minuse(3), 1);
  EXPECT_LT(slurp("Console.txt").size(), 100000u);
  EXPECT_EQ(count_of(console(), msg_record(" **Warning**: Minuse reduced 999989 more times in female groups after pass 10 "
                                           "... too few matings targeted.")),
            1);
}

}  // namespace
}  // namespace kvtest
