// Stops of the shared layers: what the library's recorder is given before the stop message,
// and the allocation limit.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

#include "runtime/bounded_array.hpp"
#include "runtime/fatal.hpp"
#include "runtime/files.hpp"
#include "runtime/free_format.hpp"
#include "support/test_support.hpp"

namespace {

using ::testing::ExitedWithCode;

// A recorder as a library installs one: the reason goes to a file of its own.
void record_to_file(std::string_view reason) {
  std::ofstream out("Recorded.txt", std::ios::binary | std::ios::app);
  out << reason << '\n';
}

class LayerStops : public kvtest::TempDirTest {
 protected:
  void TearDown() override {
    kv::set_stop_recorder(nullptr);
    kv::set_allocation_limit(0);
    kv::DataPath = "";
    kvtest::TempDirTest::TearDown();
  }
};

struct StopCase {
  const char* name;
  std::function<void()> run;  // ends the process
  const char* reason;         // the reason, exactly as recorded and shown
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

void read_ints(const std::string& content, int reads) {
  kvtest::write_file("in.txt", content);
  kv::FreeReader in("in.txt");
  int v = 0;
  for (int k = 0; k < reads; ++k) in(v);
}

void read_reals(const std::string& content, int reads) {
  kvtest::write_file("in.txt", content);
  kv::FreeReader in("in.txt");
  float v = 0;
  for (int k = 0; k < reads; ++k) in(v);
}

std::string lines(const std::string& line, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += line + "\n";
  return s;
}

// A text matched as it is by the death test's regular expression.
std::string literal(const std::string& text) {
  std::string re;
  for (char ch : text) {
    if (std::string_view(".[]()*+?{}|^$\\").find(ch) != std::string_view::npos) re.push_back('\\');
    re.push_back(ch);
  }
  return re;
}

class LayerStopCase : public LayerStops, public ::testing::WithParamInterface<StopCase> {};

TEST_P(LayerStopCase, RecordsItsReasonThroughTheRecorderThenStops) {
  const StopCase& c = GetParam();
  EXPECT_EXIT(
      {
        kv::set_stop_recorder(&record_to_file);
        c.run();
        std::exit(0);
      },
      ExitedWithCode(1), literal(c.reason));
  EXPECT_EQ(kvtest::slurp("Recorded.txt"), std::string(c.reason) + "\n");
  // Without a recorder the same stop writes nothing first.
  std::filesystem::remove("Recorded.txt");
  EXPECT_EXIT(
      {
        c.run();
        std::exit(0);
      },
      ExitedWithCode(1), literal(c.reason));
  EXPECT_FALSE(kvtest::exists("Recorded.txt"));
}

INSTANTIATE_TEST_SUITE_P(
    Runtime, LayerStopCase,
    ::testing::Values(
        StopCase{"TenthBadInteger", [] { read_ints(lines("1", 9) + lines("2x", 9) + "-2147483649\n", 20); },
                 "Bad integer for item 1 in list input (file in.txt, record 19): '-2147483649'"},
        StopCase{"TenthBadReal", [] { read_reals(lines("1.0e", 10), 10); },
                 "Bad real for item 1 in list input (file in.txt, record 10): '1.0e'"},
        StopCase{"LongBadValueIsCut",
                 [] { read_ints(lines(std::string(60, '7') + "z", 10), 10); },
                 "Bad integer for item 1 in list input (file in.txt, record 10): "
                 "'7777777777777777777777777777777777777777...'"},
        StopCase{"TenthEndOfFile", [] { read_ints("5\n", 11); },
                 "End of file reading item 1 of list input from in.txt"},
        StopCase{"ArrayCreatedTwice",
                 [] {
                   kv::Array1<int> a{"seqsire"};
                   a.allocate(0, 3);
                   a.allocate(0, 3);
                 },
                 "Run-time error: Attempting to allocate already allocated variable 'seqsire'"},
        StopCase{"AllocationLimit",
                 [] {
                   kv::set_allocation_limit(1000);
                   kv::Array1<double> a{"Selsire"};
                   a.allocate(1, 126);
                 },
                 "Run-time error: Allocation would exceed memory limit for variable 'Selsire': 1008 bytes asked, 0 "
                 "in use, limit 1000 bytes"},
        StopCase{"FileCannotBeWritten",
                 [] {
                   kv::DataPath = "no-such-dir/";
                   kv::rewrite_record("out.txt", "x");
                 },
                 "Input/output error: cannot open file no-such-dir/out.txt: No such file or directory"}),
    [](const ::testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

TEST_F(LayerStops, AStopMetWhileRecordingStopsAtOnceWithItsOwnReason) {
  // The recorder itself cannot write: its own stop ends the process without a second try.
  EXPECT_EXIT(
      {
        kv::set_stop_recorder([](std::string_view) {
          kv::DataPath = "no-such-dir/";
          kv::rewrite_record("ErrorMessage.txt", "reason");
        });
        kv::layer_stop("first reason");
      },
      ExitedWithCode(1), "^Input/output error: cannot open file no-such-dir/ErrorMessage.txt: No such file or directory\n$");
}

TEST_F(LayerStops, NinthErrorOfAKindIsOnlyReported) {
  kv::set_stop_recorder(&record_to_file);
  kvtest::write_file("in.txt", lines("x", 9) + lines("1.5.", 9));
  kv::FreeReader in("in.txt");
  int v = 0;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(in(v), kv::ReadStatus::Error);
  float f = 0;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(in(f), kv::ReadStatus::Error);
  EXPECT_FALSE(kvtest::exists("Recorded.txt"));
}

// ---------------------------------------------------------------- the allocation limit

TEST_F(LayerStops, ArraysCountTheirBytesUntilFreed) {
  kv::set_allocation_limit(1 << 20);
  const long long before = kv::array_bytes_in_use();
  {
    kv::Array2<float> a{"a"};
    a.allocate(-6, 3, 0, 9);  // 10 x 10 floats
    EXPECT_EQ(kv::array_bytes_in_use() - before, 400);
    kv::Array3<int> b{"b"};
    b.allocate(1, 2, 1, 3, 0, 4);  // 30 ints
    EXPECT_EQ(kv::array_bytes_in_use() - before, 520);
    b.deallocate();
    EXPECT_EQ(kv::array_bytes_in_use() - before, 400);
    kv::Array1<int> empty{"empty"};
    empty.allocate(1, 0);  // one element is held for an empty array
    EXPECT_EQ(kv::array_bytes_in_use() - before, 404);
    kv::Array1<double> pool{"pool"};
    pool.allocate_capacity(1, 100000);  // capacity is not counted with the others
    EXPECT_EQ(kv::array_bytes_in_use() - before, 404);
    EXPECT_EQ(pool(100000), 0.0);
  }
  EXPECT_EQ(kv::array_bytes_in_use(), before);
}

TEST_F(LayerStops, TheLimitHoldsTheArraysThatExistTogether) {
  // 4000 bytes beyond what exists: 3000 fit, then 1000 more exactly; a capacity array is held
  // to the limit alone, so it fits while the others fill the limit.
  const long long limit = 4000 + kv::array_bytes_in_use();
  kv::set_allocation_limit(limit);
  kv::Array1<char> a{"a"}, b{"b"}, pool{"NEXT"};
  a.allocate(1, 3000);
  b.allocate(1, 1000);
  EXPECT_EQ(kv::array_bytes_in_use(), limit);
  pool.allocate_capacity(1, limit);
  pool.deallocate();
  b.deallocate();
  EXPECT_EXIT(
      {
        kv::Array1<char> c{"xmateallocate"};
        c.allocate(0, 1000);
      },
      ExitedWithCode(1),
      "Allocation would exceed memory limit for variable 'xmateallocate': 1001 bytes asked, [0-9]+ in use, limit");
  EXPECT_EXIT(
      {
        kv::Array1<char> c{"JAY"};
        c.allocate_capacity(0, kv::allocation_limit());
      },
      ExitedWithCode(1), "variable 'JAY': [0-9]+ bytes asked, 0 in use");
}

TEST_F(LayerStops, ASizeBeyondSixtyFourBitsIsRefused) {
  struct Case {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"product", [] {
         kv::Array3<int> a{"ReadGeneProb"};
         a.allocate(0, 2000000000, 0, 2000000000, 1, 2000000000);
       }},
      {"bytes", [] {
         kv::Array1<double> a{"ReadGeneProb"};
         a.allocate(1, 2000000000000000000LL);
       }},
      {"extent", [] {
         kv::Array1<char> a{"ReadGeneProb"};
         a.allocate(-9000000000000000000LL, 9000000000000000000LL);
       }},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(c.make(), ExitedWithCode(1),
                "Allocation would exceed memory limit for variable 'ReadGeneProb': its size overflows")
        << c.name;
}

TEST_F(LayerStops, TheDefaultLimitIsTheMachinesMemory) {
  kv::set_allocation_limit(0);
  const long long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
  EXPECT_EQ(kv::allocation_limit(), pages * page);
}

}  // namespace
