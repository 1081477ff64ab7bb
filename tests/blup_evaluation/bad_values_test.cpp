// Bad values in "blup.tmp": refused with the record's number ("blup.out" keeps "Error"), or,
// where the data file's rules give one, taken in their sound form.
#include <gtest/gtest.h>

#include <string>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"
#include "quindrel.h"

namespace {

class BadValues : public kvtest::TempDirTest {};

// Five animals, one class effect, one covariate fitted and one not; animal 4 has no phenotype.
struct File {
  std::string count = "5";
  std::string extra;  // records after the five
  std::string vratio = "1.5", xmiss = "-999";
  std::string cov[5] = {"1.0", "2.0", "0.5", "3.0", "1.5"};
  std::string unfitted[5] = {"7", "7", "7", "7", "7"};
  std::string y[5] = {"10.0", "12.0", "9.5", "-999", "11.0"};
  std::string text() const {
    std::string s = count + " 1 2\nherd 1\nage 1\nlight 0\n" + vratio + " " + xmiss + "\n";
    const char* parents[5] = {"0 0", "0 0", "1 2", "1 2", "3 2"};
    const char* herd[5] = {"H1", "H2", "H1", "H2", "H1"};
    for (int i = 0; i < 5; ++i)
      s += std::to_string(i + 1) + " " + parents[i] + " " + herd[i] + " " + cov[i] + " " + unfitted[i] + " " + y[i] +
           "\n";
    return s + extra;
  }
};

struct Refused {
  const char* name;
  void (*spoil)(File&);
  const char* message;  // regular expression of the stop message
};

void PrintTo(const Refused& c, std::ostream* os) { *os << c.name; }

class RefusedValue : public BadValues, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedValue, StopsAndKeepsError) {
  File f;
  GetParam().spoil(f);
  kvtest::write_file("blup.tmp", f.text());
  EXPECT_EXIT(quindrel(), ::testing::ExitedWithCode(1), GetParam().message);
  EXPECT_EQ(kvtest::records("blup.out"), std::vector<std::string>{" Error"});
}

INSTANTIATE_TEST_SUITE_P(
    Quindrel, RefusedValue,
    ::testing::Values(
        Refused{"RatioNaN", [](File& f) { f.vratio = "NaN"; },
                "^blup.tmp: the variance ratio \\(record 5\\) is NaN; it must be a number \\(held to 1.0E-8..1.0E\\+8\\)\n$"},
        Refused{"MarkNaN", [](File& f) { f.xmiss = "nan"; },
                "^blup.tmp: the missing-value mark \\(record 5\\) is NaN; it must be a finite number\n$"},
        Refused{"MarkInfinite", [](File& f) { f.xmiss = "-Inf"; },
                "the missing-value mark \\(record 5\\) is -Inf; it must be a finite number"},
        Refused{"PhenotypeNaN", [](File& f) { f.y[2] = "NaN"; },
                "^blup.tmp: the phenotype of animal 3 \\(record 8\\) is NaN; it must be a number within "
                "-1.0E\\+100..1.0E\\+100\n$"},
        Refused{"PhenotypeInfinite", [](File& f) { f.y[0] = "Infinity"; },
                "the phenotype of animal 1 \\(record 6\\) is Inf; it must be"},
        Refused{"PhenotypeHuge", [](File& f) { f.y[4] = "1e300"; },
                "the phenotype of animal 5 \\(record 10\\) is 1.000000000000000E\\+300; it must be"},
        Refused{"PhenotypeHugeNegative", [](File& f) { f.y[1] = "-1.5D101"; },
                "the phenotype of animal 2 \\(record 7\\) is -1.500000000000000E\\+101; it must be"},
        Refused{"CovariateNaN", [](File& f) { f.cov[1] = "NaN"; },
                "the covariate of animal 2 \\(record 7\\) is NaN; it must be a number within"},
        Refused{"CovariateHuge", [](File& f) { f.cov[4] = "-1e200"; },
                "the covariate of animal 5 \\(record 10\\) is -1.000000000000000E\\+200; it must be"},
        // too many bad values: the reader's tenth error ends it
        Refused{"TenBadReals",
                [](File& f) {
                  for (auto& c : f.cov) c = "1.0.0";
                  f.count = "10";
                  for (int i = 6; i <= 10; ++i) f.extra += std::to_string(i) + " 0 0 H1 x 7 1.0\n";
                },
                "Bad real for item 5 in list input \\(file blup.tmp, record 15\\): 'x'"},
        // negative and too few
        Refused{"NegativeCount", [](File& f) { f.count = "-5"; }, "^blup.tmp: the number of animals -5 is below 1\n$"},
        Refused{"TooFewRecords", [](File& f) { f.count = "6"; }, "the file ends before the record of animal 6"}),
    [](const ::testing::TestParamInfo<Refused>& i) { return std::string(i.param.name); });

// Values the data file's rules make sound give the results of those sound values.
struct Taken {
  const char* name;
  void (*spoil)(File&);
  void (*same)(File&);  // the file with the sound value written out
};

void PrintTo(const Taken& c, std::ostream* os) { *os << c.name; }

class TakenValue : public BadValues, public ::testing::WithParamInterface<Taken> {};

TEST_P(TakenValue, GivesTheResultOfTheSoundValue) {
  File f, g;
  GetParam().spoil(f);
  GetParam().same(g);
  kvtest::write_file("blup.tmp", g.text());
  quindrel();
  const std::string want = kvtest::slurp("blup.out");
  ASSERT_NE(want, " Error\r\n");
  kvtest::write_file("blup.tmp", f.text());
  quindrel();
  EXPECT_EQ(kvtest::slurp("blup.out"), want);
}

INSTANTIATE_TEST_SUITE_P(
    Quindrel, TakenValue,
    ::testing::Values(
        Taken{"RatioInfiniteIsHeldToItsMaximum", [](File& f) { f.vratio = "Inf"; }, [](File& f) { f.vratio = "1.0E8"; }},
        Taken{"RatioNegativeInfiniteIsHeldToItsMinimum", [](File& f) { f.vratio = "-inf"; },
              [](File& f) { f.vratio = "9.99999994E-9"; }},
        Taken{"CovariateOfAMissingRecordIsCleared", [](File& f) { f.cov[3] = "NaN"; }, [](File& f) { f.cov[3] = "0"; }},
        Taken{"UnfittedCovariateIsNotUsed",
              [](File& f) {
                f.unfitted[0] = "NaN";
                f.unfitted[2] = "-Inf";
                f.unfitted[4] = "1e300";
              },
              [](File&) {}}),
    [](const ::testing::TestParamInfo<Taken>& i) { return std::string(i.param.name); });

TEST_F(BadValues, LargestAllowedValuesGiveFiniteResults) {
  File f;
  f.y[0] = "1e100";
  f.cov[0] = "-1e100";
  kvtest::write_file("blup.tmp", f.text());
  quindrel();
  const std::string out = kvtest::slurp("blup.out");
  ASSERT_NE(out, " Error\r\n");
  EXPECT_EQ(out.find("NaN"), std::string::npos) << out;
  EXPECT_EQ(out.find("Inf"), std::string::npos) << out;
}

}  // namespace
