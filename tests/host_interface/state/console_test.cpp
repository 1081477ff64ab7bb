#include <gtest/gtest.h>

#include "mate_selection/host_interface/state/console.hpp"
#include "runtime/files.hpp"
#include "support/test_support.hpp"

namespace {

int g_calls = 0;
std::string g_seen;
void callback() {
  ++g_calls;
  g_seen = kvtest::slurp("ConsoleLine.txt");  // the file is closed before the call
}

class ConsoleChannel : public kvtest::TempDirTest {
 protected:
  void SetUp() override {
    kvtest::TempDirTest::SetUp();
    kv::DataPath = "./";
    g_calls = 0;
    g_seen.clear();
  }
  void TearDown() override {
    kv::common.ConsoleLineMode = false;
    kvtest::TempDirTest::TearDown();
  }
};

TEST_F(ConsoleChannel, ConsoleLineModeKeepsOnlyTheLastLineAndCallsBack) {
  kv::common.ConsoleLineMode = true;
  kv::consoleline("first", callback);
  EXPECT_EQ(g_calls, 1);
  EXPECT_EQ(g_seen, " first\r\n");
  kv::consoleline("PlotPoint 1 2", callback);
  EXPECT_EQ(g_calls, 2);
  EXPECT_EQ(kvtest::slurp("ConsoleLine.txt"), " PlotPoint 1 2\r\n");
  EXPECT_FALSE(kvtest::exists("Console.txt"));
}

TEST_F(ConsoleChannel, LogModeDropsPlotAndLateLinesOnly) {
  kv::common.ConsoleLineMode = false;
  const char* lines[] = {"PlotPoint 1", "Later_Gen 2", "PlotFront x", "plotpoint kept", "ab", "Lat", "Late"};
  for (const char* l : lines) kv::consoleline(l, callback);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(kvtest::records("Console.txt"), (std::vector<std::string>{" plotpoint kept", " ab", " Lat"}));
  EXPECT_FALSE(kvtest::exists("ConsoleLine.txt"));
}

TEST_F(ConsoleChannel, MsgLineIsSentWithAllItsCharacters) {
  kv::common.ConsoleLineMode = false;
  kv::set_msgline("abc");
  kv::send_msgline(callback);
  auto recs = kvtest::records("Console.txt");
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0], " abc" + std::string(2045, ' '));
  kv::FreeRecord r;
  r << "Matings: " << 80;
  kv::send_line(r, callback);
  recs = kvtest::records("Console.txt");
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].size(), 2049u);
  EXPECT_EQ(recs[1].substr(0, 14), "  Matings:  80");
}

TEST_F(ConsoleChannel, DirectAppendsGoToTheLogInBothModesWithoutCallback) {
  kv::common.ConsoleLineMode = true;
  kv::FreeRecord r;
  r << "Geneprobs do not sum to 1 for animal and marker: " << 3 << 1 << 0.99f;
  kv::console_append(r);
  kv::FixedRecord f;
  f.A("x", 3).I(12, 4);
  kv::console_append_fixed(f);
  EXPECT_EQ(g_calls, 0);
  EXPECT_EQ(kvtest::records("Console.txt"),
            (std::vector<std::string>{" Geneprobs do not sum to 1 for animal and marker:  3 1 0.990000010", "  x  12"}));
  kv::set_msgline("PlotPoint");
  kv::console_append_msgline();
  EXPECT_EQ(kvtest::records("Console.txt").back(), " PlotPoint" + std::string(2039, ' '));
}

}  // namespace
