// Release of a data set and the next intake.
#include "host_interface/intake_fixture.hpp"
#include "runtime/random.hpp"

namespace kvtest {
namespace {

auto& C = kv::common;

TEST_F(IntakeTest, ReleaseFreesEverySharedArrayAndKeepsScalarsAndRandomState) {
  four_candidates(host);
  HostMarker m;
  host.markers = {m};
  host.traits = 1;
  host.ints[8] = 100;
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  (void)kv::uniform();
  const auto state = kv::random_state();
  C.nFSgroups = 3;
  C.FSgroupSize.allocate(1, 2);  // as GetSibGroups_ would leave it
  DeAllocate_();
  for (kv::ArrayBase* a : kv::shared_array_registry()) EXPECT_FALSE(a->allocated()) << a->name();
  EXPECT_EQ(C.nFSgroups, 0);
  EXPECT_EQ(C.Matings, 4);  // as the group set-up lowered it
  EXPECT_EQ(C.nCands, 4);
  EXPECT_EQ(C.maxAlleles, 2);
  EXPECT_EQ(C.Verbosity, 0);
  const auto after = kv::random_state();
  EXPECT_EQ(after.s, state.s);
  DeAllocate_();  // twice in a row frees nothing
  EXPECT_EQ(C.nFSgroups, 0);
}

TEST_F(IntakeTest, IntakeAfterReleaseTakesTheNewSizes) {
  four_candidates(host);
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  ASSERT_EQ(C.id.ubound(), 10);
  DeAllocate_();

  HostData second;
  for (int k = 0; k < 7; ++k) second.add(0, 0, 1 + k % 2, 2, static_cast<float>(k));
  second.traits = 2;
  HostMarker m;
  m.alleles = 3;
  m.genotypes = 6;
  second.markers = {m};
  second.ints[8] = 5;
  second.load();
  EXPECT_EQ(C.nAnimals, 7);
  EXPECT_EQ(C.id.ubound(), 7);
  EXPECT_EQ(C.nCands, 7);
  EXPECT_EQ(C.nMaleCands, 4);
  EXPECT_EQ(C.mcand(4), 7);
  EXPECT_EQ(C.EBV.ubound(2), 2);
  EXPECT_EQ(C.AlleleProb.ubound(1), 7);
  EXPECT_EQ(C.AlleleProb.ubound(3), 3);
  EXPECT_EQ(C.Selsire.ubound(), 5);
  EXPECT_EQ(C.Gcand(5), 1.0f);  // female 1 = animal 2
}

TEST(Release, BeforeAnyIntakeOnlyResetsTheSibGroupCount) {
  kv::common.nFSgroups = 9;
  DeAllocate_();
  EXPECT_EQ(kv::common.nFSgroups, 0);
}

}  // namespace
}  // namespace kvtest
