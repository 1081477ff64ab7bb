// kovarin-host blup on the example data file.
#include <gtest/gtest.h>

#include <regex>

#include "host/host_support.hpp"
#include "support/test_support.hpp"

using namespace hosttest;

namespace {

class BlupTest : public kvtest::TempDirTest {};

TEST_F(BlupTest, ExampleIsEvaluatedInTheWorkDirectoryAndTheResultShown) {
  Result r = host({"blup", example("blup").string(), "--workdir", "work"});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(fs::exists("work/blup.tmp"));
  EXPECT_FALSE(fs::exists(example("blup") / "blup.out")) << "the example directory stays as it is";
  EXPECT_EQ(r.output.find("quindrel is not exported"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("kovarin-host: quindrel returned after"), std::string::npos) << r.output;
  auto out = kvtest::records("work/blup.out");
  auto data = rows(example("blup") / "blup.tmp");
  const std::size_t n = std::stoul(data[0][0]);
  ASSERT_GT(out.size(), n);
  EXPECT_EQ(out[0].substr(0, 5), " MEAN");
  EXPECT_NE(r.output.find(out[0]), std::string::npos) << "the head of blup.out is shown";
  // One line per animal after the header, then the mean squared error.
  std::size_t head = 0;
  while (head < out.size() && out[head].find("BLUP EBV") == std::string::npos) ++head;
  ASSERT_LT(head + n, out.size());
  for (std::size_t i = 1; i <= n; ++i) EXPECT_EQ(std::stoul(out[head + i].substr(0, 10)), i);
  EXPECT_EQ(out[out.size() - 2], " Mean Squared Error");
}

TEST_F(BlupTest, DirectoryWithoutDataFileIsRefused) {
  fs::create_directory("empty");
  Result r = host({"blup", "empty"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("empty/blup.tmp: no data file blup.tmp"), std::string::npos) << r.output;
}

TEST_F(BlupTest, FailedEvaluationIsReportedWithTheLibrarysStatus) {
  // Animal numbers out of order: the evaluation ends the process, blup.out holds "Error".
  fs::create_directory("bad");
  kvtest::write_file("bad/blup.tmp", "2 0 0\r\nnone 0\r\nnone 0\r\n1.0 -999.0\r\n1 0 0 5.0\r\n3 0 0 6.0\r\n");
  Result r = host({"blup", "bad"});
  EXPECT_NE(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("the evaluation ended with exit status"), std::string::npos) << r.output;
  // The evaluation ran in a temporary directory: "blup.out" is there, not beside the data.
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.output, m, std::regex("working in (\\S+)"))) << r.output;
  const fs::path work = m[1].str();
  EXPECT_EQ(kvtest::records(work / "blup.out"), std::vector<std::string>{" Error"});
  EXPECT_FALSE(fs::exists("bad/blup.out"));
  fs::remove_all(work);
}

}  // namespace
