#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/free_format.hpp"

namespace {

struct Real4Case {
  float x;
  const char* want;
};

TEST(FreeFormatWriter, FourByteRealsTable) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Real4Case cases[] = {
      {1.0f, "1.00000000"},
      {0.5f, "0.500000000"},
      {0.0f, "0.00000000E+00"},
      {-0.0f, "-0.00000000E+00"},
      {1.0E9f, "1.00000000E+09"},
      {0.1f, "0.100000001"},
      {0.0999999f, "9.99998972E-02"},
      {-2.5f, "-2.50000000"},
      {123456789.0f, "123456792."},
      {1.0E8f, "100000000."},
      {12345.678f, "12345.6777"},
      {1.0E-5f, "9.99999975E-06"},
      {-1.0E20f, "-1.00000002E+20"},
      {-1.0E30f, "-1.00000002E+30"},
      {inf, "Inf"},
      {-inf, "-Inf"},
      {nan, "NaN"},
      {std::copysign(nan, -1.0f), "-NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::format_real4(c.x), c.want) << "value " << c.x;
}

TEST(FreeFormatWriter, EightByteRealsTable) {
  struct Case {
    double x;
    const char* want;
  } cases[] = {
      {1.0, "1.000000000000000"},
      {0.1, "0.1000000000000000"},
      {-0.5, "-0.5000000000000000"},
      {1.0E16, "1.000000000000000E+16"},
      {9.0E15, "9000000000000000."},
      {1.0E100, "1.000000000000000E+100"},
      {1.0E-100, "1.000000000000000E-100"},
      {2.5E-5, "2.500000000000000E-05"},
      {0.0, "0.000000000000000E+00"},
      {std::numeric_limits<double>::infinity(), "Inf"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::format_real8(c.x), c.want) << "value " << c.x;
}

TEST(FreeFormatWriter, RecordLayout) {
  struct Case {
    kv::FreeRecord r;
    const char* want;
  };
  kv::FreeRecord a, b, c, d, e, f, g;
  a << "Matings: " << 80;
  b << 5 << 6;
  c << 5 << "abc";
  d << "a" << "b";
  e << "x ";
  f << -12 << 1.0f << "t" << 2;
  EXPECT_EQ(a.str(), " Matings:  80");
  EXPECT_EQ(b.str(), " 5 6");
  EXPECT_EQ(c.str(), " 5 abc");
  EXPECT_EQ(d.str(), " ab");
  EXPECT_EQ(e.str(), " x ");
  EXPECT_EQ(f.str(), " -12 1.00000000 t 2");
  EXPECT_EQ(g.str(), " ");
}

TEST(FreeFormatWriter, LongRecordsAreNotSplit) {
  kv::FreeRecord r;
  for (int k = 0; k < 2000; ++k) r << 123456;
  EXPECT_EQ(r.str().size(), 1u + 2000u * 7u - 1u);
}

// Diagnostic lines: each record on a line of its own, in the order written.
TEST(FreeFormatWriter, RecordsOnStandardOutput) {
  kv::FreeRecord a, b, empty;
  a << "Cycles: " << 10000001;
  b << 3 << 0.25f << "x ";
  testing::internal::CaptureStdout();
  kv::stdout_record(a);
  kv::stdout_record(empty);
  kv::stdout_record(b);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " Cycles:  10000001\n \n 3 0.250000000 x \n");
}

}  // namespace
