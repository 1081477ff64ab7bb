// Release of a data set and the next intake.
#include <filesystem>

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

// ---------------------------------------------------------------- exports without their data

// The counts outlive the release, the arrays do not: an export that needs a data set, or the
// candidates' relationships, ends with a stop that names it instead of reading what is gone.
TEST_F(IntakeTest, ExportsWithoutTheirDataStopAndSayWhich) {
  using Export = void (*)(kovarin_callback);
  struct Call {
    const char* name;
    Export call;
  };
  const Call calls[] = {{"CalcNRM_", CalcNRM_},
                        {"GetSibGroups_", GetSibGroups_},
                        {"Frontier_", Frontier_},
                        {"EvolAlgKVcall_", EvolAlgKVcall_}};
  const std::string noData =
      " was called without data: no data set is loaded (VB_to_For_data_ loads one, DeAllocate_ releases it) - "
      "Stopping now.";
  const std::string noRelationships =
      " was called before CalcNRM_: the candidates' relationships of this data set do not exist yet - Stopping now.";
  auto expect_stop = [&](const Call& k, const std::string& reason) {
    SCOPED_TRACE(k.name);
    std::string record = " ";
    record += k.name;
    record += reason;
    // The stop message is the reason itself.
    std::string message = "^";
    for (char ch : record.substr(1)) {
      if (std::string_view("().").find(ch) != std::string_view::npos) message += '\\';
      message += ch;
    }
    message += "\n$";
    EXPECT_EXIT(k.call(nullptr), ::testing::ExitedWithCode(1), message);
    EXPECT_EQ(records("ErrorMessage.txt"), std::vector<std::string>{record});
    std::filesystem::remove("ErrorMessage.txt");
  };
  auto load = [&] {
    HostData h;
    four_candidates(h);
    // Short optimiser runs: a few generations per frontier end, no further frontier point.
    h.ints[2] = h.ints[3] = 1;  // MinGenConv, MinGen
    h.ints[4] = 3;              // MaxGen
    h.ints[9] = 1;              // PrintInterval
    h.ints[10] = h.ints[11] = h.ints[12] = 2;
    h.ints[13] = 1;             // nFitImprovements
    h.reals[9] = 100.0f;        // FrontStepDeg
    write_one_group(0, 0, 5, 0, 0, 5);
    write_file("InpNRMmem.txt", "10\r\n1.0\r\n");
    h.load();
  };

  // Before any intake.
  for (const auto& k : calls) expect_stop(k, noData);

  // A data set loaded: the optimiser's exports still need CalcNRM_.
  load();
  for (const auto& k : {calls[2], calls[3]}) expect_stop(k, noRelationships);

  // After the release, even with the relationships computed before it.
  CalcNRM_(nullptr);
  GetSibGroups_(nullptr);
  DeAllocate_();
  for (const auto& k : calls) expect_stop(k, noData);

  // A new intake takes them again, in the order of the road.
  load();
  CalcNRM_(nullptr);
  GetSibGroups_(nullptr);
  Frontier_(nullptr);
  EvolAlgKVcall_(nullptr);
  EXPECT_FALSE(exists("ErrorMessage.txt"));
  EXPECT_TRUE(exists("FixedResults.txt"));
  EXPECT_TRUE(exists("OutMatingsDLL.txt"));
}

TEST(Release, BeforeAnyIntakeOnlyResetsTheSibGroupCount) {
  kv::common.nFSgroups = 9;
  DeAllocate_();
  EXPECT_EQ(kv::common.nFSgroups, 0);
}

}  // namespace
}  // namespace kvtest
