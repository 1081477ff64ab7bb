// kovarin-host blup: where the evaluation runs, and what of "blup.out" the host shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

// Temporary work directories of the host are made inside the test's own directory.
class BlupWorkdirTest : public kvtest::TempDirTest {
 protected:
  void SetUp() override {
    kvtest::TempDirTest::SetUp();
    const char* t = std::getenv("TMPDIR");
    hadTmp_ = t != nullptr;
    if (hadTmp_) oldTmp_ = t;
    fs::create_directory("tmp");
    setenv("TMPDIR", fs::absolute("tmp").c_str(), 1);
  }
  void TearDown() override {
    if (hadTmp_)
      setenv("TMPDIR", oldTmp_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    kvtest::TempDirTest::TearDown();
  }
  static fs::path work_of(const Result& r) {
    std::smatch m;
    if (!std::regex_search(r.output, m, std::regex("working in (\\S+)"))) return {};
    return m[1].str();
  }
  static std::set<std::string> names(const fs::path& d) {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(d)) out.insert(e.path().filename().string());
    return out;
  }
  static bool shown(const std::string& out, std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return out.find("\n  " + line + "\n") != std::string::npos;
  }
  bool hadTmp_ = false;
  std::string oldTmp_;
};

TEST_F(BlupWorkdirTest, TheDataDirectoryStaysAsItIsAndEachEvaluationGetsAFreshDirectory) {
  copy_dir(example("blup"), "ds");
  const std::string data = kvtest::slurp("ds/blup.tmp");
  Result a = host({"blup", "ds"});
  Result b = host({"blup", "ds"});
  ASSERT_EQ(a.status, 0) << a.output;
  ASSERT_EQ(b.status, 0) << b.output;
  EXPECT_EQ(names("ds"), std::set<std::string>{"blup.tmp"});
  EXPECT_EQ(kvtest::slurp("ds/blup.tmp"), data);
  const fs::path wa = work_of(a), wb = work_of(b);
  ASSERT_FALSE(wa.empty()) << a.output;
  EXPECT_NE(wa, wb);
  for (const fs::path& w : {wa, wb}) {
    EXPECT_EQ(w.parent_path(), fs::absolute("tmp")) << "a new directory in the temporary directory";
    EXPECT_EQ(kvtest::slurp(w / "blup.tmp"), data);
    EXPECT_EQ(kvtest::records(w / "blup.out").back(), kvtest::records(wb / "blup.out").back());
  }
  EXPECT_NE(a.output.find(wa.string() + "/blup.out"), std::string::npos) << "the host names the result file";
}

TEST_F(BlupWorkdirTest, ANamedWorkDirectoryIsUsedEvenWhenItIsTheDataDirectory) {
  copy_dir(example("blup"), "ds");
  Result r = host({"blup", "ds", "--workdir", "ds"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(work_of(r), fs::absolute("ds"));
  EXPECT_TRUE(fs::exists("ds/blup.out"));
  EXPECT_TRUE(fs::is_empty("tmp"));
}

// The animals' rows of "blup.out" appear by the first and the last --lines of them, with the
// solutions before them and the mean squared error after them.
TEST_F(BlupWorkdirTest, BreedingValuesAreShownByTheFirstAndLastRowsOfTheTable) {
  copy_dir(example("blup"), "ds");
  for (const char* lines : {"", "3", "0", "149", "150"}) {
    SCOPED_TRACE(std::string("--lines ") + lines);
    std::vector<std::string> args = {"blup", "ds"};
    if (*lines) args.insert(args.end(), {"--lines", lines});
    Result r = host(args);
    ASSERT_EQ(r.status, 0) << r.output;
    const std::size_t ends = *lines ? std::stoul(lines) : 10;
    const auto out = kvtest::records(work_of(r) / "blup.out");
    std::size_t head = 0;
    while (head < out.size() && out[head].find("BLUP EBV") == std::string::npos) ++head;
    ASSERT_LT(head, out.size());
    std::vector<std::string> fixed, animals;
    for (std::size_t k = 0; k < head; ++k)
      if (out[k].find_first_not_of(' ') != std::string::npos) fixed.push_back(out[k]);
    for (std::size_t k = head + 1; k < out.size() && !out[k].empty() && out[k] != " "; ++k) animals.push_back(out[k]);
    ASSERT_EQ(animals.size(), 300u);
    EXPECT_TRUE(shown(r.output, out[head]));
    const std::size_t n = animals.size();
    const bool all = ends == 0 || n <= 2 * ends + 1;
    for (std::size_t k = 0; k < n; ++k) {
      const bool want = all || k < ends || k >= n - ends;
      EXPECT_EQ(shown(r.output, animals[k]), want) << "row of animal " << k + 1;
    }
    const std::string gap = "  ... (" + std::to_string(n - 2 * ends) + " more animals)\n";
    EXPECT_EQ(r.output.find(gap) != std::string::npos, !all) << r.output;
    EXPECT_TRUE(shown(r.output, fixed.front())) << "the mean";
    EXPECT_TRUE(shown(r.output, fixed.back())) << "the last covariate";
    EXPECT_TRUE(shown(r.output, out[out.size() - 2]));
    EXPECT_TRUE(shown(r.output, out.back())) << "the mean squared error";
    // The solutions come first, then the table, then the error.
    EXPECT_LT(r.output.find(fixed.front()), r.output.find(out[head]));
    EXPECT_LT(r.output.find(out[head]), r.output.find("Mean Squared Error"));
  }
}

TEST_F(BlupWorkdirTest, TheInbreedingListingIsShownWithItsCoefficients) {
  // 5 is bred from the full sibs 3 and 4 (F = 1/4); 7 from 5 and its sire 3: the
  // relationship of 5 and 3 is (1 + 1/2) / 2, so F = 3/8.
  fs::create_directory("ds");
  kvtest::write_file("ds/blup.tmp",
                     "7 0 0\r\nnone 0\r\nnone 0\r\n1.0 -999.0\r\n"
                     "1 0 0 -0.12345\r\n2 0 0 1.0\r\n3 1 2 1.0\r\n4 1 2 1.0\r\n5 3 4 1.0\r\n6 0 0 1.0\r\n7 3 5 -0.12345\r\n");
  Result r = host({"blup", "ds", "--lines", "2"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: inbreeding coefficients, 7 animals, the first and the last 2:\n"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\n           1     0.00000     0.00000        0.00\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n           6     0.00000     0.00000        0.00\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n           7     0.00000     0.37500        0.00\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("0.25000"), std::string::npos) << "animal 5 falls in the gap";
  EXPECT_NE(r.output.find("  ... (3 more animals)\n"), std::string::npos) << r.output;
  // A gap of a single row is not worth its ellipsis: the row is shown.
  r = host({"blup", "ds", "--lines", "3"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: inbreeding coefficients, 7 animals:\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n           5     0.00000     0.25000        0.00\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("more animals"), std::string::npos) << r.output;
}

TEST_F(BlupWorkdirTest, AResultOfAnEarlierEvaluationIsNotShownWhenNoneIsWritten) {
  copy_dir(example("blup"), "ds");
  fs::create_directory("work");
  kvtest::write_file("work/blup.out", " MEAN           1\r\n  Mean   from an earlier evaluation\r\n");
  kvtest::write_file("not-a-library.so", "text\n");
  Result r = host({"blup", "ds", "--workdir", "work", "--library", "not-a-library.so"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("cannot load"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: no blup.out was written"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("earlier evaluation"), std::string::npos) << r.output;
  EXPECT_FALSE(fs::exists("work/blup.out"));
}

}  // namespace
