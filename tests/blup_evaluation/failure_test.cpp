// Fatal input: the process ends with a stop message and "blup.out" keeps its record "Error".
#include <gtest/gtest.h>

#include <string>

#include "blup_evaluation/resources.hpp"
#include "blup_support.hpp"
#include "quindrel.h"

namespace {

class Failure : public kvtest::TempDirTest {
 protected:
  // The default death-test style forks: the child shares the temporary directory, so the
  // parent can read what the child left there.
};

struct Case {
  const char* label;
  std::string file;  // contents of blup.tmp; empty: no file
  const char* message;
};

// Appends the pieces (no temporaries of operator+, which the compiler's restrict check
// misjudges).
template <class... P>
void put(std::string& s, const P&... p) {
  (s.append(p), ...);
}

std::string records_of(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) put(s, std::to_string(i), " 0 0 1.5\n");
  return s;
}

std::string many_classes(int classes) {
  std::string s;
  put(s, std::to_string(classes), " 1 0\nherd 1\nnone 0\n1.0 -99\n");
  for (int i = 1; i <= classes; ++i) put(s, std::to_string(i), " 0 0 H", std::to_string(i), " 2.0\n");
  return s;
}

std::string many_covariates() {
  std::string s = "3 0 1100\nnone 0\n";
  for (int k = 1; k <= 1100; ++k) put(s, "c", std::to_string(k), " 1\n");
  s += "1.0 -99\n";
  for (int i = 1; i <= 3; ++i) {
    put(s, std::to_string(i), " 0 0");
    for (int k = 1; k <= 1100; ++k) put(s, " ", std::to_string((i * k) % 7));
    s += " 2.0\n";
  }
  return s;
}

class FailureCase : public Failure, public ::testing::WithParamInterface<Case> {};

TEST_P(FailureCase, StopsAndKeepsError) {
  const Case& c = GetParam();
  if (!c.file.empty()) kvtest::write_file("blup.tmp", c.file);
  EXPECT_EXIT(quindrel(), ::testing::ExitedWithCode(1), c.message);
  EXPECT_EQ(kvtest::slurp("blup.out"), " Error\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, FailureCase,
    ::testing::Values(
        Case{"no_file", "", "Cannot open blup.tmp"},
        Case{"empty_file", "\n", "ends before its first record"},
        Case{"no_animals", "0 0 0\nnone 0\nnone 0\n1.0 -99\n", "number of animals 0 is below 1"},
        Case{"too_many_animals", "2147483000 0 0\n", "number of animals 2147483000 is too large"},
        Case{"too_many_effects", "1 51 0\n", "number of class effects 51 is outside 0..50"},
        Case{"negative_effects", "1 -1 0\n", "number of class effects -1 is outside"},
        Case{"too_many_covariates", "1 0 1101\n", "number of covariates 1101 is outside 0..1100"},
        Case{"no_names", "1 0 0\n", "ends before the names of the class effects"},
        Case{"no_ratio", "1 0 0\nnone 0\nnone 0\n", "ends before the variance ratio"},
        Case{"short", "3 0 0\nnone 0\nnone 0\n1.0 -99\n" + records_of(2), "ends before the record of animal 3"},
        Case{"wrong_number", "3 0 0\nnone 0\nnone 0\n1.0 -99\n1 0 0 1.0\n3 0 0 2.0\n2 0 0 3.0\n",
             "record 2 carries animal number 3"},
        Case{"sire_not_before", "3 0 0\nnone 0\nnone 0\n1.0 -99\n1 0 0 1.0\n2 2 0 2.0\n3 1 2 3.0\n",
             "sire 2 of animal 2 is not 0 or an animal numbered before it"},
        Case{"dam_beyond", std::string("2 0 0\nnone 0\nnone 0\n1.0 -99\n1 0 0 1.0\n2 1 7 2.0\n"),
             "dam 7 of animal 2 is not 0 or an animal numbered before it"},
        Case{"negative_parent", "2 0 0\nnone 0\nnone 0\n1.0 -99\n1 0 0 1.0\n2 -1 0 2.0\n", "sire -1 of animal 2"},
        Case{"too_many_columns", many_classes(102), "Increase Maxequations"},
        Case{"too_many_classes", many_classes(5001), "Too many classes in class effect herd: more than 5000"},
        Case{"too_many_groups", many_covariates(), "Increase nfixgrp"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.label); });

// 101 classes of one effect are the most that the fixed part holds with one class effect.
TEST_F(Failure, HundredAndOneClassesFit) {
  kvtest::write_file("blup.tmp", many_classes(101));
  quindrel();
  auto recs = kvtest::records("blup.out");
  ASSERT_GT(recs.size(), 3u);
  EXPECT_EQ(recs[3], " herd           101");
}

}  // namespace
