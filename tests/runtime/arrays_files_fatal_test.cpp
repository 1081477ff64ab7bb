#include <gtest/gtest.h>

#include "runtime/bounded_array.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "support/test_support.hpp"

namespace {

class Runtime : public kvtest::TempDirTest {};

TEST_F(Runtime, ArraysKeepTheirLowerBoundsAndZeroFill) {
  kv::Array2<float> ebv{"EBV"};
  ebv.allocate(-6, 4, 0, 2);
  EXPECT_EQ(ebv.size(), 11 * 3);
  EXPECT_EQ(ebv.lbound(1), -6);
  EXPECT_EQ(ebv.ubound(1), 4);
  EXPECT_EQ(ebv.ubound(2), 2);
  for (int i = -6; i <= 4; ++i)
    for (int t = 0; t <= 2; ++t) EXPECT_EQ(ebv(i, t), 0.0f);
  ebv(-6, 0) = 1.0f;
  ebv(4, 2) = 2.0f;
  EXPECT_EQ(ebv.data()[0], 1.0f);
  EXPECT_EQ(ebv.data()[ebv.size() - 1], 2.0f);
  EXPECT_EQ(ebv.column(2)[10], 2.0f);
  kv::Array1<int> empty{"empty"};
  empty.allocate(1, 0);
  EXPECT_TRUE(empty.allocated());
  EXPECT_EQ(empty.size(), 0);
  kv::Array3<int> a3{"a3"};
  a3.allocate(0, 1, 1, 2, -1, 0);
  a3(1, 2, 0) = 5;
  EXPECT_EQ(a3.data()[7], 5);
  ebv.deallocate();
  EXPECT_FALSE(ebv.allocated());
  ebv.allocate(0, 1, 0, 1);
  EXPECT_TRUE(ebv.allocated());
}

TEST_F(Runtime, CreatingAnExistingArrayEndsTheProcess) {
  EXPECT_EXIT(
      {
        kv::Array1<int> seqsire{"seqsire"};
        seqsire.allocate(0, 10);
        seqsire.allocate(0, 10);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "already allocated variable 'seqsire'");
}

kv::Array1<int> g_shared_a{"shared_a", kv::shared};
kv::Array2<float> g_shared_b{"shared_b", kv::shared};

TEST_F(Runtime, ReleaseFreesEverySharedArrayThatExists) {
  g_shared_a.allocate(0, 3);
  kv::Array1<int> local{"local"};
  local.allocate(0, 3);
  kv::release_shared_arrays();
  EXPECT_FALSE(g_shared_a.allocated());
  EXPECT_FALSE(g_shared_b.allocated());
  EXPECT_TRUE(local.allocated());
  g_shared_a.allocate(0, 5);
  g_shared_b.allocate(0, 1, 0, 1);
  kv::release_shared_arrays();
  EXPECT_FALSE(g_shared_a.allocated());
  EXPECT_FALSE(g_shared_b.allocated());
}

TEST_F(Runtime, RecordsEndInCrLfAndDataPathPrefixes) {
  kv::DataPath = "./";
  kv::rewrite_record("a.txt", "one");
  kv::append_record("a.txt", "two");
  EXPECT_EQ(kvtest::slurp("a.txt"), "one\r\ntwo\r\n");
  EXPECT_EQ(kv::file_name("a.txt"), "./a.txt");
  EXPECT_TRUE(kv::file_exists("a.txt"));
  std::vector<std::string> recs;
  EXPECT_TRUE(kv::read_records("a.txt", recs));
  EXPECT_EQ(recs, (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(kv::delete_file("a.txt"));
  EXPECT_FALSE(kv::delete_file("a.txt"));
  EXPECT_FALSE(kv::file_exists("a.txt"));
  {
    kv::RecordFile f("many.txt", kv::RecordFile::Mode::Rewrite);
    for (int k = 0; k < 3; ++k) f.write(std::to_string(k));
  }
  EXPECT_EQ(kvtest::slurp("many.txt"), "0\r\n1\r\n2\r\n");
  kv::DataPath = "";
  EXPECT_EQ(kv::file_name("a.txt"), "a.txt");
}

TEST_F(Runtime, FatalRewritesErrorMessageAndStops) {
  kvtest::write_file("ErrorMessage.txt", "old\r\nold\r\n");
  EXPECT_EXIT(kv::fatal("Something bad - Stopping now."), ::testing::ExitedWithCode(1),
              "^Something bad - Stopping now.\n$");
  EXPECT_EQ(kvtest::slurp("ErrorMessage.txt"), " Something bad - Stopping now.\r\n");
  kv::append_error_message("second");
  EXPECT_EQ(kvtest::records("ErrorMessage.txt"), (std::vector<std::string>{" Something bad - Stopping now.", " second"}));
  EXPECT_EXIT(kv::stop_silent(), ::testing::ExitedWithCode(1), "^$");
}

}  // namespace

#if defined(KV_CHECK_BOUNDS)
namespace {
TEST(RuntimeBounds, AnIndexOutsideItsBoundsIsCaught) {
  EXPECT_DEATH(
      {
        kv::Array2<int> a{"MatePermit"};
        a.allocate(1, 2, 1, 3);
        a(3, 1) = 1;
      },
      "dimension 1 of array 'MatePermit' outside 1..2");
}
}  // namespace
#endif
