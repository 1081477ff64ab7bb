// The inbreeding entry points of the intake on the shared data: diag from seqsire/seqdam, the
// growing store with its messages, the fatal row stop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data_fixture.hpp"
#include "mate_selection/pedigree/xnrmbits.hpp"
#include "runtime/free_format.hpp"

namespace {

using pedtest::Pedigree;

class IntakeInbreeding : public pedtest::DataSetTest {
 protected:
  void pedigree(const Pedigree& p) {
    auto& c = kv::common;
    c.nAnimalsHost = c.nAnimals = p.n;
    c.seqsire.allocate(0, p.n);
    c.seqdam.allocate(0, p.n);
    for (int i = 1; i <= p.n; ++i) {
      c.seqsire(i) = p.sire[i];
      c.seqdam(i) = p.dam[i];
    }
    c.diag.allocate(0, p.n);
  }
  static std::string rec(const kv::FreeRecord& r) { return r.str(); }
};

TEST_F(IntakeInbreeding, NeededRelationshipsWithoutMessagesWhenThePoolSuffices) {
  const Pedigree p = pedtest::random_pedigree(500, 21, false, 15, 80);
  pedigree(p);
  auto& c = kv::common;
  c.Verbosity = 3;
  testing::internal::CaptureStdout();
  kv::glent_inbreeding();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const auto want = pedtest::tabular_diag_rounded<float>(p);
  for (int i = 1; i <= p.n; ++i) ASSERT_EQ(c.diag(i), want[i]) << i;
  EXPECT_EQ(c.diag(0), 0.0f);
  EXPECT_FALSE(kvtest::exists("Console.txt"));
  EXPECT_FALSE(kv::xnrmb.JAY.allocated());
  EXPECT_FALSE(kv::xnrmb.wrk.allocated());
  EXPECT_EQ(kv::xnrmb.maxequations, p.n + 10);
  EXPECT_EQ(kv::xnrmb.Nels, 1000000);
  EXPECT_EQ(kv::xnrmb.nelsabort, 0);
}

TEST_F(IntakeInbreeding, FullPoolIsRetriedWithTheGrownCapacity) {
  // 6000 animals in ten generations need about 1.2 million nodes.
  const Pedigree p = pedtest::generations_pedigree(600, 10, 3);
  const auto want = pedtest::tabular_diag_rounded<float>(p);
  kv::FreeRecord full, grown;
  full << "nelsabort=1";
  grown << "Nels increased to " << 1600000;
  struct Case {
    int verbosity;
    std::vector<std::string> lines;
  };
  for (const Case& k : {Case{0, {}}, Case{1, {rec(full)}}, Case{2, {rec(full), rec(grown)}}}) {
    SCOPED_TRACE(k.verbosity);
    pedigree(p);
    auto& c = kv::common;
    c.Verbosity = k.verbosity;
    testing::internal::CaptureStdout();
    kv::glent_inbreeding();
    std::string expected_out;
    for (const auto& l : k.lines) expected_out += l + "\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected_out);
    EXPECT_EQ(kvtest::records("Console.txt"), k.lines);
    EXPECT_EQ(kv::xnrmb.Nels, 1600000);
    for (int i = 1; i <= p.n; ++i) ASSERT_EQ(c.diag(i), want[i]) << i;
    kv::release_shared_arrays();
    kv::delete_file("Console.txt");
  }
}

TEST_F(IntakeInbreeding, AncestorTracingHandlesSelfing) {
  const Pedigree p = pedtest::random_pedigree(400, 8, true, 10, 50);
  pedigree(p);
  auto& c = kv::common;
  kv::vask_inbreeding();
  const auto want = pedtest::literal_meuwissen<float>(p);
  for (int i = 1; i <= p.n; ++i) ASSERT_EQ(std::memcmp(&c.diag(i), &want[i], sizeof(float)), 0) << i;
  EXPECT_EQ(c.diag(0), -1.0f);
}

TEST_F(IntakeInbreeding, RowBeyondCapacityIsFatal) {
  EXPECT_EXIT(
      {
        kv::xnrmb.maxequations = 3;
        kv::xnrmb.Nels = 100;
        kv::xnrmb.create(2);
        kv::xnrmb.lnklst(3, 7, 1.0f);
        kv::xnrmb.lnklst(9, 4, 1.0f);
      },
      ::testing::ExitedWithCode(1), "Too many equations. Increase maxequations in QUINDREL.par and recompile");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
            (std::vector<std::string>{" Too many equations. Increase maxequations in QUINDREL.par and recompile."}));
}

}  // namespace

namespace {

TEST_F(IntakeInbreeding, PedigreeLoopStopsTheTracing) {
  // 1 and 2 are each other's parents (and 3 is selfed, which chooses this method).
  const Pedigree p = [] {
    Pedigree q;
    q.add(2, 2);
    q.add(1, 1);
    q.add(1, 1);
    return q;
  }();
  pedigree(p);
  EXPECT_EXIT(kv::vask_inbreeding(), ::testing::ExitedWithCode(1), "Pedigree loop: animal 1 is among its own ancestors");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"),
            (std::vector<std::string>{" Pedigree loop: animal 1 is among its own ancestors - Stopping now."}));
}

}  // namespace
