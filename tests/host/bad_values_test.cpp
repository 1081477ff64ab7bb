// Bad values in a data set, through kovarin-host: each kind (not a number, infinite, huge,
// negative, too many, too few) in the host's own files is refused with one line and status 2
// before the library is called; in the library's files it ends the run with the library's
// status and its reason written ("ErrorMessage.txt", or "Error" in "blup.out").
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

struct Edit {
  const char* name;
  const char* base;  // example copied
  const char* file;  // file changed
  const char* from;  // its first occurrence is replaced ("": the whole file)
  const char* to;
  const char* expect;  // regular expression: the error line, or the first record of the reason
  const char* message = nullptr;  // regular expression of quindrel's stop message
};

void PrintTo(const Edit& c, std::ostream* os) { *os << c.name; }

void copy_and_edit(const Edit& c) {
  copy_dir(example(c.base), "ds");
  if (*c.from)
    replace_in(fs::path("ds") / c.file, c.from, c.to);
  else
    kvtest::write_file(fs::path("ds") / c.file, c.to);
}

class HostRefuses : public kvtest::TempDirTest, public ::testing::WithParamInterface<Edit> {};

TEST_P(HostRefuses, WithOneLineAndStatus2) {
  const Edit& c = GetParam();
  copy_and_edit(c);
  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_TRUE(std::regex_search(r.output, std::regex(c.expect))) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_FALSE(fs::exists("work")) << "the library is not called";
}

// Row 6 of animals.txt is animal 5, a founder; the first candidate of examples/markers is 321.
INSTANTIATE_TEST_SUITE_P(
    DataSet, HostRefuses,
    ::testing::Values(
        Edit{"SettingNaN", "small", "settings.txt", "WtCoancestry -10.0", "WtCoancestry NaN",
             "settings.txt:[0-9]+: WtCoancestry 'NaN' is not a finite number"},
        Edit{"SettingInfinite", "small", "settings.txt", "TargetDegrees 45.0", "TargetDegrees -inf",
             "settings.txt:[0-9]+: TargetDegrees '-inf' is not a finite number"},
        Edit{"SettingHugeReal", "small", "settings.txt", "MaxFWeight 0.0", "MaxFWeight 1e39",
             "settings.txt:[0-9]+: MaxFWeight '1e39' does not fit a 4-byte real"},
        Edit{"SettingHugeInteger", "small", "settings.txt", "MaxGen 2000", "MaxGen 2147483648",
             "settings.txt:[0-9]+: MaxGen '2147483648' is out of range"},
        Edit{"SettingNegativeMatings", "small", "settings.txt", "Matings 20", "Matings -5",
             "settings.txt: Matings must not be negative"},
        Edit{"MoreIndexColumnsThanTheData", "small", "settings.txt", "nIndex 1", "nIndex 2",
             "settings.txt: nIndex must be 1 \\(animals.txt holds one index column\\), not 2"},
        Edit{"HugeIndexCount", "small", "settings.txt", "nIndex 1", "nIndex 50000000",
             "settings.txt: nIndex must be 1 \\(animals.txt holds one index column\\), not 50000000"},
        Edit{"BreedingValueInfinite", "small", "animals.txt", "\n5 0 0 2 0 0 0.5136 -1.8600", "\n5 0 0 2 0 0 0.5136 Inf",
             "animals.txt:6: breeding value 'Inf' is not a finite number"},
        Edit{"IndexHuge", "small", "animals.txt", "\n5 0 0 2 0 0 0.5136", "\n5 0 0 2 0 0 -3.5e38",
             "animals.txt:6: index '-3.5e38' does not fit a 4-byte real"},
        Edit{"StatusHuge", "small", "animals.txt", "\n5 0 0 2 0 0 ", "\n5 0 0 2 0 2147483648 ",
             "animals.txt:6: status '2147483648' is out of range"},
        Edit{"SireNegative", "small", "animals.txt", "\n5 0 0 ", "\n5 -1 0 ",
             "animals.txt:6: sire -1 of animal 5 is not an earlier animal"},
        Edit{"TooManyFields", "small", "animals.txt", "\n5 0 0 2 0 0 0.5136", "\n5 0 0 2 0 0 0.5136 1.0",
             "animals.txt:6: expected 9 fields as in the header, found 10"},
        Edit{"WeightNaN", "markers", "markers.txt", "2.0 1.0 1.0", "2.0 nan 1.0",
             "markers.txt:[0-9]+: weight 'nan' is not a finite number"},
        Edit{"TooFewWeights", "markers", "markers.txt", "2.0 1.0 1.0", "2.0 1.0",
             "markers.txt:[0-9]+: marker Marker1: expected 3 weights in the row"},
        Edit{"ProbabilityNaN", "markers", "genotypes.txt", "\n321 0.00000000", "\n321 NaN",
             "genotypes.txt:2: probability 'NaN' is not a finite number"},
        Edit{"ProbabilityNegative", "markers", "genotypes.txt", "\n321 0.00000000", "\n321 -0.5",
             "genotypes.txt:2: probability -0.5 is outside 0..1"},
        Edit{"TooManyGenotypeRows", "markers", "genotypes.txt", "\n321 ", "\n321 0 1 0 0 0 0\n321 ",
             "genotypes.txt:3: animal 321 found where candidate [0-9]+ was expected"},
        Edit{"TooFewGenotypeRows", "markers", "genotypes.txt", "\n321 0.00000000 1.00000000 0.00000000 0.00000000 "
             "0.00000000 0.00000000", "", "genotypes.txt:2: animal [0-9]+ found where candidate 321 was expected"}),
    [](const ::testing::TestParamInfo<Edit>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the library's files

class LibraryStops : public kvtest::TempDirTest, public ::testing::WithParamInterface<Edit> {};

TEST_P(LibraryStops, EndTheRunWithTheReasonWritten) {
  const Edit& c = GetParam();
  const bool blup = std::string(c.base) == "blup";
  copy_and_edit(c);
  Result r = host({blup ? "blup" : "run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 1) << r.output;
  const auto recs = kvtest::records(blup ? "work/blup.out" : "work/ErrorMessage.txt");
  ASSERT_FALSE(recs.empty()) << r.output;
  EXPECT_TRUE(std::regex_match(recs[0], std::regex(std::string(" ") + c.expect))) << recs[0];
  // The stop message: a line of its own among the host's lines.
  auto has_line = [&](const std::regex& re) {
    std::istringstream in(r.output);
    for (std::string l; std::getline(in, l);)
      if (std::regex_match(l, re)) return true;
    return false;
  };
  if (blup) {
    EXPECT_EQ(recs.size(), 1u);
    EXPECT_NE(r.output.find("the evaluation ended with exit status 1"), std::string::npos) << r.output;
    ASSERT_NE(c.message, nullptr);
    EXPECT_TRUE(has_line(std::regex(c.message))) << r.output;
  } else {
    EXPECT_NE(r.output.find("ErrorMessage.txt: " + recs[0]), std::string::npos) << "the host shows it\n" << r.output;
    EXPECT_TRUE(has_line(std::regex(c.expect))) << "the stop message\n" << r.output;
  }
}

INSTANTIATE_TEST_SUITE_P(
    DataSet, LibraryStops,
    ::testing::Values(
        Edit{"NegativeFemaleMaximum", "small", "InpOneGroup.txt", "MaxuseFemale\r\n1", "MaxuseFemale\r\n-5",
             "InpOneGroup\\.txt: MaxuseFemale is -5, a use limit must be 0 or more - Stopping now\\."},
        Edit{"GroupMaximumOfTheLargestNegative", "groups", "InpGroups.txt", "MaxuseFemale\r\n1 1",
             "MaxuseFemale\r\n-2147483647 1",
             "InpGroups\\.txt: MaxuseFemale of female group 1 is -2147483647, a use limit must be 0 or more - "
             "Stopping now\\."},
        Edit{"ProportionNaN", "groups", "InpGroups.txt", "MatePropFemale\r\n1.0 0.8", "MatePropFemale\r\n1.0 NaN",
             "MatePropFemale of female group 2 in InpGroups\\.txt is negative or not a number: NaN - Stopping now\\."},
        Edit{"GroupFileCut", "groups", "InpGroups.txt", "", "2 MaleGroups\n1 1\n1 2\n2 FemaleGroups\n1 11\n1 12\n",
             "End of file reading item 1 of list input from InpGroups\\.txt"},
        Edit{"BlupRatioNaN", "blup", "blup.tmp", "\n2.0000 -999.0000", "\nNaN -999.0000", "Error",
             "blup\\.tmp: the variance ratio \\(record 6\\) is NaN; it must be a number \\(held to 1\\.0E-8\\.\\.1\\.0E\\+8\\)"},
        Edit{"BlupPhenotypeHuge", "blup", "blup.tmp", "291.39 104.8396", "291.39 1e300", "Error",
             "blup\\.tmp: the phenotype of animal [0-9]+ \\(record [0-9]+\\) is 1\\.000000000000000E\\+300; it must be a "
             "number within -1\\.0E\\+100\\.\\.1\\.0E\\+100"},
        Edit{"BlupCovariateInfinite", "blup", "blup.tmp", "291.39 104.8396", "Inf 104.8396", "Error",
             "blup\\.tmp: the covariate of animal [0-9]+ \\(record [0-9]+\\) is Inf; it must be a number within "
             "-1\\.0E\\+100\\.\\.1\\.0E\\+100"}),
    [](const ::testing::TestParamInfo<Edit>& i) { return std::string(i.param.name); });

}  // namespace
