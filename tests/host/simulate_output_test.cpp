// kovarin-host simulate into a directory that already holds files: refused, or with --force the
// earlier data set replaced as a whole and nothing else touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

const char* const kDataSetFiles[] = {"settings.txt",    "animals.txt",   "markers.txt",   "genotypes.txt",
                                     "InpOneGroup.txt", "InpGroups.txt", "InpNRMmem.txt", "blup.tmp"};

class SimulateOutputTest : public kvtest::TempDirTest {
 protected:
  static Result simulate(const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> a = {"simulate", out, "--animals", "300", "--generations", "3", "--candidates", "20"};
    a.insert(a.end(), more.begin(), more.end());
    return host(a);
  }
  static std::map<std::string, std::string> contents(const fs::path& d) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(d))
      out[fs::relative(e.path(), d).string()] = e.is_regular_file() ? kvtest::slurp(e.path()) : "(directory)";
    return out;
  }
  // An earlier data set with every kind of file, and files of the breeder's own beside it.
  static void earlier_dataset(const fs::path& d) {
    ASSERT_EQ(simulate(d.string(), {"--markers", "1", "--blup", "--seed", "4"}).status, 0);
    ASSERT_EQ(simulate("groups", {"--groups"}).status, 0);
    fs::copy_file("groups/InpGroups.txt", d / "InpGroups.txt");
    kvtest::write_file(d / "notes.txt", "why this population\n");
    fs::create_directory(d / "runs");
    kvtest::write_file(d / "runs" / "OutSummary.txt", " a plan\r\n");
    for (const char* f : kDataSetFiles) ASSERT_TRUE(fs::exists(d / f)) << f;
  }
};

TEST_F(SimulateOutputTest, ANonEmptyDirectoryIsRefusedAndLeftAsItIs) {
  earlier_dataset("pop");
  const auto before = contents("pop");
  Result r = simulate("pop", {"--seed", "5"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: pop: the directory is not empty; --force replaces the data set in it"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_EQ(contents("pop"), before);

  // A single file that is no part of a data set is enough.
  fs::create_directory("other");
  kvtest::write_file("other/notes.txt", "x");
  r = simulate("other", {});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_EQ(contents("other"), (std::map<std::string, std::string>{{"notes.txt", "x"}}));
}

TEST_F(SimulateOutputTest, AnAbsentOrEmptyDirectoryIsWritten) {
  fs::create_directory("empty");
  for (const char* d : {"empty", "new/deeper"}) {
    Result r = simulate(d, {});
    ASSERT_EQ(r.status, 0) << d << "\n" << r.output;
    EXPECT_TRUE(fs::exists(fs::path(d) / "animals.txt")) << d;
  }
  kvtest::write_file("plain", "a file");
  Result r = simulate("plain", {"--force"});
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find("plain: not a directory"), std::string::npos) << r.output;
  EXPECT_EQ(kvtest::slurp("plain"), "a file");
}

TEST_F(SimulateOutputTest, ForceReplacesTheDataSetAsAWholeAndLeavesOtherFiles) {
  earlier_dataset("pop");
  Result r = simulate("pop", {"--seed", "5", "--force"});
  ASSERT_EQ(r.status, 0) << r.output;
  // Exactly what a simulation into a new directory writes, plus the breeder's files.
  ASSERT_EQ(simulate("fresh", {"--seed", "5"}).status, 0);
  auto expect = contents("fresh");
  expect["notes.txt"] = "why this population\n";
  expect["runs"] = "(directory)";
  expect["runs/OutSummary.txt"] = " a plan\r\n";
  EXPECT_EQ(contents("pop"), expect);
  for (const char* f : {"markers.txt", "genotypes.txt", "InpGroups.txt", "blup.tmp"})
    EXPECT_FALSE(fs::exists(fs::path("pop") / f)) << f << " of the earlier data set";

  // The replaced data set is whole: the host reads it and the intake takes it.
  Result run = host({"run", "pop", "--workdir", "work", "--last", "VB_to_For_data_"});
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(run.output.find("genotypes"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("VB_to_For_data_ returned"), std::string::npos) << run.output;
}

}  // namespace
