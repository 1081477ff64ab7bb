#include <gtest/gtest.h>

#include <limits>

#include "runtime/fixed_format.hpp"

namespace {

TEST(FixedFormat, IntegerFields) {
  EXPECT_EQ(kv::fmt_I(42, 5), "   42");
  EXPECT_EQ(kv::fmt_I(123456, 5), "*****");
  EXPECT_EQ(kv::fmt_I(-5, 2), "-5");
  EXPECT_EQ(kv::fmt_I(-50, 2), "**");
  EXPECT_EQ(kv::fmt_I(0, 1), "0");
}

TEST(FixedFormat, RealFieldsTable) {
  struct Case {
    double x;
    int w, d;
    const char* want;
  } cases[] = {
      {0.5, 5, 3, "0.500"},     {0.5, 4, 3, ".500"},      {-0.5, 5, 3, "-.500"},  {-0.5, 6, 3, "-0.500"},
      {-0.5, 4, 3, "****"},     {2.5, 3, 0, " 3."},       {0.125, 5, 2, " 0.13"}, {-0.125, 6, 2, " -0.13"},
      {123.456, 6, 2, "123.46"}, {1234.5, 6, 2, "******"}, {0.0, 5, 2, " 0.00"},   {9.999, 5, 2, "10.00"},
      {-0.001, 6, 2, " -0.00"}, {1.0, 10, 4, "    1.0000"}, {0.05, 3, 1, "0.1"},   {1e10, 8, 1, "********"},
      {0.2f, 12, 9, " 0.200000003"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::fmt_F(c.x, c.w, c.d), c.want) << c.x << " F" << c.w << "." << c.d;
  EXPECT_EQ(kv::fmt_F(std::numeric_limits<double>::infinity(), 5, 2), "  Inf");
  EXPECT_EQ(kv::fmt_F(std::numeric_limits<double>::quiet_NaN(), 2, 1), "**");
}

TEST(FixedFormat, TextFieldsAndTabs) {
  EXPECT_EQ(kv::fmt_A("abc", 5), "  abc");
  EXPECT_EQ(kv::fmt_A("abcdef", 3), "abc");
  kv::FixedRecord r;
  r.A("ab").T(5).A("c").X(2).I(7, 3);
  EXPECT_EQ(r.str(), "ab  c    7");
  kv::FixedRecord s;
  s.A("abcdef").T(3).A("X");
  EXPECT_EQ(s.str(), "abXdef");
  kv::Text<10> id("        42");
  kv::FixedRecord t;
  t.A(id).A(id, 4);
  EXPECT_EQ(t.str(), "        42    ");  // cut to its first 4 characters
}

}  // namespace
