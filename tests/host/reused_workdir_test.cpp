// kovarin-host run in a work directory that an earlier run used: what the host shows, and what
// the directory holds afterwards, come from this call alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

// Result files of the road; the console files are left to the library.
const char* const kResults[] = {"ErrorMessage.txt", "CandNRM_MxF.txt",   "FixedResults.txt",  "OutSummary.txt",
                                "OutSireUse.txt",   "OutGroups.txt",     "OutMatingsDLL.txt", "OutMarkers.txt",
                                "HistTraitData.txt", "HistMarkerData.txt"};

bool shows_a_plan(const std::string& out) {
  return out.find("kovarin-host: OutSummary.txt") != std::string::npos ||
         out.find("kovarin-host: OutMatingsDLL.txt") != std::string::npos;
}

class ReusedWorkdirTest : public kvtest::TempDirTest {
 protected:
  // A whole road of the small example in "work": it leaves a plan.
  void earlier_run() {
    Result r = host({"run", example("small").string(), "--workdir", "work", "--stop-after", "60"});
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_TRUE(shows_a_plan(r.output)) << r.output;
    for (const char* f : {"OutSummary.txt", "OutMatingsDLL.txt", "FixedResults.txt", "CandNRM_MxF.txt"})
      ASSERT_TRUE(fs::exists(fs::path("work") / f)) << f;
    kvtest::write_file("work/notes.txt", "the breeder's own file\n");
  }
};

TEST_F(ReusedWorkdirTest, AStoppedRunShowsNoPlanAndLeavesNoneOfTheRunBefore) {
  earlier_run();
  const std::string oldSummary = kvtest::slurp("work/OutSummary.txt");
  copy_dir(example("small"), "ds");
  // A negative maximum use of the males: the group set-up of the intake stops the process.
  std::string g = kvtest::slurp("ds/InpOneGroup.txt");
  const auto at = g.find("MaxuseMale\r\n10\r\n");
  ASSERT_NE(at, std::string::npos);
  g.replace(at, 16, "MaxuseMale\r\n-1\r\n");
  kvtest::write_file("ds/InpOneGroup.txt", g);

  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("ErrorMessage.txt:  InpOneGroup.txt: MaxuseMale is -1"), std::string::npos) << r.output;
  EXPECT_FALSE(shows_a_plan(r.output)) << r.output;
  for (const char* f : kResults) {
    if (std::string(f) == "ErrorMessage.txt") continue;
    EXPECT_FALSE(fs::exists(fs::path("work") / f)) << f << " of the run before is still there";
  }
  EXPECT_EQ(kvtest::slurp("work/InpOneGroup.txt"), g) << "this run's inputs are copied";
  EXPECT_EQ(kvtest::slurp("work/notes.txt"), "the breeder's own file\n") << "other files stay";
  EXPECT_EQ(r.output.find(oldSummary.substr(0, oldSummary.find('\r'))), std::string::npos) << r.output;

  // The same directory again with a sound data set: a new plan, shown.
  Result again = host({"run", example("small").string(), "--workdir", "work", "--stop-after", "60"});
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_TRUE(shows_a_plan(again.output)) << again.output;
  EXPECT_FALSE(fs::exists("work/ErrorMessage.txt")) << "the reason of the stop before is gone";
}

TEST_F(ReusedWorkdirTest, AStopThatWritesNoReasonDoesNotShowTheReasonOfAnEarlierStop) {
  copy_dir(example("groups"), "ds");
  // A permission entry of 2: the group set-up ends the process with a stop message alone.
  std::string g = kvtest::slurp("ds/InpGroups.txt");
  const auto at = g.rfind("1 1");  // the last row of the permission matrix
  ASSERT_NE(at, std::string::npos);
  g.replace(at, 3, "1 2");
  kvtest::write_file("ds/InpGroups.txt", g);
  fs::create_directory("work");
  kvtest::write_file("work/ErrorMessage.txt", " Reason of a stop long ago\r\n");
  kvtest::write_file("work/OutSummary.txt", " Plan of a run long ago\r\n");
  kvtest::write_file("work/OutMatingsDLL.txt", " Matings of a run long ago\r\n");

  Result r = host({"run", "ds", "--workdir", "work"});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("Mate permission matrix entries should be 0 or 1 only."), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("long ago"), std::string::npos) << r.output;
  for (const char* f : {"ErrorMessage.txt", "OutSummary.txt", "OutMatingsDLL.txt"})
    EXPECT_FALSE(fs::exists(fs::path("work") / f)) << f;
}

TEST_F(ReusedWorkdirTest, ReportsPrintedBeforeTheMainRunAreNotShownAsItsPlan) {
  copy_dir(example("small"), "ds");
  // A print request in the settings: the first optimiser run, a frontier point, serves it.
  replace_in("ds/settings.txt", "PrintNowRequest 0", "PrintNowRequest 1");
  Result r = host({"run", "ds", "--workdir", "work", "--last", "Frontier_"});
  ASSERT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(fs::exists("work/OutSummary.txt")) << "the request was served during Frontier_";
  EXPECT_FALSE(shows_a_plan(r.output)) << r.output;
  EXPECT_EQ(r.output.find("main run"), std::string::npos) << "no main run was called:\n" << r.output;

  Result whole = host({"run", "ds", "--workdir", "work2", "--stop-after", "60"});
  ASSERT_EQ(whole.status, 0) << whole.output;
  EXPECT_NE(whole.output.find("kovarin-host: OutSummary.txt:\n"), std::string::npos) << whole.output;
}

// kovarin-host started in the background, its output in a file.
pid_t start_host(const std::vector<std::string>& args, const fs::path& out) {
  const std::string program = (build_dir() / "kovarin-host").string();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(out.c_str(), "w", stdout) || dup2(fileno(stdout), 2) < 0) _exit(127);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

bool wait_for_text(const fs::path& file, const std::string& text) {
  for (int k = 0; k < 1200; ++k) {
    if (kvtest::slurp(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST_F(ReusedWorkdirTest, AMainRunEndedFromOutsideShowsNoPlanEvenWhenItPrintedOne) {
  copy_dir(example("small"), "ds");
  replace_in("ds/settings.txt", "MinGen 100", "MinGen 100000000");
  replace_in("ds/settings.txt", "MaxGen 2000", "MaxGen 100000000");
  fs::create_directory("work");
  // --stop-after is the backstop should the termination below never come.
  const pid_t pid = start_host({"run", "ds", "--workdir", "work", "--verbosity", "1", "--stop-after", "120"}, "host.out");
  ASSERT_GT(pid, 0);
  bool printed = false;
  if (wait_for_text("work/Console.txt", "Gen NewGen Sires")) {
    EXPECT_EQ(host({"request", "ds", "work", "--print"}).status, 0);
    printed = wait_for_text("work/Console.txt", "PrintedOK");
  }
  kill(pid, SIGTERM);  // the host hands the signal on to the library's process
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const std::string out = kvtest::slurp("host.out");
  ASSERT_TRUE(printed) << out;
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << out;
  EXPECT_TRUE(fs::exists("work/OutSummary.txt")) << "the plan printed on request";
  EXPECT_EQ(out.find("EvolAlgKVcall_ returned"), std::string::npos) << out;
  EXPECT_FALSE(shows_a_plan(out)) << out;
  EXPECT_NE(out.find("kovarin-host: the main run did not return: no plan to show"), std::string::npos) << out;
}

}  // namespace
