#include <gtest/gtest.h>

#include <cmath>

#include "runtime/free_format.hpp"
#include "support/test_support.hpp"

namespace {

using kv::FreeReader;
using kv::ReadStatus;

class FreeFormatReader : public kvtest::TempDirTest {
 protected:
  FreeReader open(const std::string& content) {
    kvtest::write_file("in.txt", content);
    return FreeReader("in.txt");
  }
};

TEST_F(FreeFormatReader, SeparatorsRepeatsNullsAndSlash) {
  struct Case {
    const char* input;
    int want[4];
    ReadStatus status;
  } cases[] = {
      {"1 2 3 4", {1, 2, 3, 4}, ReadStatus::Ok},
      {"1,2,3,4", {1, 2, 3, 4}, ReadStatus::Ok},
      {"1\t2 ,3 , 4", {1, 2, 3, 4}, ReadStatus::Ok},
      {"1,2,,4", {1, 2, 9, 4}, ReadStatus::Ok},
      {",2,3,4", {9, 2, 3, 4}, ReadStatus::Ok},
      {"1,,,4", {1, 9, 9, 4}, ReadStatus::Ok},
      {"3*7 8", {7, 7, 7, 8}, ReadStatus::Ok},
      {"2* 5 6", {9, 9, 5, 6}, ReadStatus::Ok},
      {"2*,5 6", {9, 9, 5, 6}, ReadStatus::Ok},
      {"1 2 / 3 4", {1, 2, 9, 9}, ReadStatus::Ok},
      {"1,/", {1, 9, 9, 9}, ReadStatus::Ok},
      {"/", {9, 9, 9, 9}, ReadStatus::Ok},
      {"1\r\n\r\n\r\n2\r\n3 4", {1, 2, 3, 4}, ReadStatus::Ok},
      {"\n\n1 2\n3\n4\n", {1, 2, 3, 4}, ReadStatus::Ok},
      {"+1 -2 3 4", {1, -2, 3, 4}, ReadStatus::Ok},
      {"1 x 3 4", {1, 9, 9, 9}, ReadStatus::Error},
      {"1 2.5 3 4", {1, 9, 9, 9}, ReadStatus::Error},
      {"1 2", {1, 2, 9, 9}, ReadStatus::End},
      {"1 '2' 3 4", {1, 9, 9, 9}, ReadStatus::Error},
  };
  for (const auto& c : cases) {
    FreeReader in = open(c.input);
    ASSERT_TRUE(in.is_open());
    int v[4] = {9, 9, 9, 9};
    EXPECT_EQ(in(v[0], v[1], v[2], v[3]), c.status) << c.input;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(v[k], c.want[k]) << c.input << " item " << k;
  }
}

TEST_F(FreeFormatReader, EachReadStartsOnANewRecord) {
  FreeReader in = open("1 2 3\n4 5\n\n6\n");
  int a = 0, b = 0;
  EXPECT_EQ(in(a), ReadStatus::Ok);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(in(a), ReadStatus::Ok);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(in(a, b), ReadStatus::End);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 0);
}

TEST_F(FreeFormatReader, MalformedRecordAbandonsOnlyThatRead) {
  FreeReader in = open("1 x 3\n4 5\n");
  int a = 0, b = 0, c = 0;
  EXPECT_EQ(in(a, b, c), ReadStatus::Error);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(in.bad_integer_errors(), 1);
  EXPECT_EQ(in(a, b), ReadStatus::Ok);
  EXPECT_EQ(a, 4);
  EXPECT_EQ(b, 5);
}

TEST_F(FreeFormatReader, TextItems) {
  FreeReader in = open("3 Male groups\n'two words' , next\nab/cd\n\"it\"\"s\" 7\nlong-label-that-is-cut\n");
  int n = 0;
  kv::Text<12> t, u;
  EXPECT_EQ(in(n, t), ReadStatus::Ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(t.view(), "Male        ");
  EXPECT_EQ(in(t, u), ReadStatus::Ok);
  EXPECT_EQ(t.view(), "two words   ");
  EXPECT_EQ(u.view(), "next        ");
  u = "keep";
  EXPECT_EQ(in(t, u), ReadStatus::Ok);
  EXPECT_EQ(t.view(), "ab          ");
  EXPECT_EQ(u.view(), "keep        ");
  EXPECT_EQ(in(t, n), ReadStatus::Ok);
  EXPECT_EQ(t.trimmed(), "it\"s");
  EXPECT_EQ(n, 7);
  EXPECT_EQ(in(t), ReadStatus::Ok);
  EXPECT_EQ(t.view(), "long-label-t");
}

TEST_F(FreeFormatReader, RealForms) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {{"1.5", 1.5},   {"1.5d0", 1.5}, {"-2E3", -2000.0}, {".5", 0.5},   {"5.", 5.0},
               {"7", 7.0},     {"1+3", 1000.0}, {"2.5e-1", 0.25},  {"+0.1", 0.1}, {"1.0D+02", 100.0}};
  for (const auto& c : cases) {
    double v = 0;
    EXPECT_TRUE(kv::parse_free_real(c.text, v)) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
  }
  for (const char* bad : {"", ".", "e5", "1.5x", "1e", "abc", "1..2", "--1"}) {
    double v = 0;
    EXPECT_FALSE(kv::parse_free_real(bad, v)) << bad;
  }
  double v = 0;
  EXPECT_TRUE(kv::parse_free_real("Inf", v));
  EXPECT_TRUE(std::isinf(v));
  EXPECT_TRUE(kv::parse_free_real("-nan", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST_F(FreeFormatReader, FourByteRealsRoundOnceFromDecimal) {
  FreeReader in = open("0.1 0.1 1.00000012\n");
  float f = 0, g = 0;
  double d = 0;
  EXPECT_EQ(in(f, d, g), ReadStatus::Ok);
  EXPECT_EQ(f, 0.1f);
  EXPECT_EQ(d, 0.1);
  EXPECT_EQ(g, 1.00000012f);
}

TEST_F(FreeFormatReader, ListsIntoArrays) {
  FreeReader in = open("header\n1 2\n3\n4 5 6\n");
  kv::Text<20> h;
  EXPECT_EQ(in(h), ReadStatus::Ok);
  kv::Array1<int> a{"a"};
  a.allocate(1, 5);
  std::vector<kv::FreeItem> items;
  FreeReader::add_range(items, a, 1, 5);
  EXPECT_EQ(in.read(items), ReadStatus::Ok);
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(a(k), k);
}

TEST_F(FreeFormatReader, MissingFileIsNotOpen) {
  FreeReader in("absent.txt");
  EXPECT_FALSE(in.is_open());
}

TEST_F(FreeFormatReader, TenthErrorOfOneKindEndsTheProcess) {
  std::string content;
  for (int k = 0; k < 12; ++k) content += "x\n";
  kvtest::write_file("bad.txt", content);
  EXPECT_EXIT(
      {
        FreeReader in("bad.txt");
        int v = 0;
        for (int k = 0; k < 12; ++k) in(v);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Bad integer");
  // Nine errors of one kind and nine of another do not end it.
  kvtest::write_file("mixed.txt", "x\nx\nx\nx\nx\nx\nx\nx\nx\ny\ny\ny\ny\ny\ny\ny\ny\ny\n");
  FreeReader in("mixed.txt");
  int v = 0;
  float f = 0;
  for (int k = 0; k < 9; ++k) EXPECT_EQ(in(v), ReadStatus::Error);
  for (int k = 0; k < 9; ++k) EXPECT_EQ(in(f), ReadStatus::Error);
  EXPECT_EQ(in.bad_integer_errors(), 9);
  EXPECT_EQ(in.bad_real_errors(), 9);
}

TEST_F(FreeFormatReader, ReadingPastTheEndStopsOnTheTenthTime) {
  kvtest::write_file("short.txt", "1\n");
  EXPECT_EXIT(
      {
        FreeReader in("short.txt");
        int v = 0;
        for (int k = 0; k < 20; ++k) in(v);
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "End of file");
}

}  // namespace

namespace {
TEST_F(FreeFormatReader, ACountReadFirstDecidesHowManyValuesFollow) {
  FreeReader in = open("3 10 20\n30 99\n2*, 7 8\n");
  int n = 0;
  kv::Array1<int> codes{"codes"};
  codes.allocate(1, 5);
  auto counted = [&](std::size_t k, std::vector<kv::FreeItem>& items) {
    if (k == 0)
      for (int j = 1; j <= n; ++j) items.emplace_back(codes(j));
  };
  std::vector<kv::FreeItem> items{kv::FreeItem(n)};
  EXPECT_EQ(in.read(items, counted), ReadStatus::Ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(codes(1), 10);
  EXPECT_EQ(codes(2), 20);
  EXPECT_EQ(codes(3), 30);
  // A null count keeps its value, and the values follow as before; the rest of the
  // record "30 99" was skipped.
  items.assign({kv::FreeItem(n)});
  EXPECT_EQ(in.read(items, counted), ReadStatus::Ok);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(codes(1), 10);
  EXPECT_EQ(codes(2), 7);
  EXPECT_EQ(codes(3), 8);
}
}  // namespace
