// The free-format reader's error limit: nine errors of one kind are reported and reading goes
// on; the tenth of the same kind ends the process with its message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/free_format.hpp"
#include "support/test_support.hpp"

namespace {

using kv::FreeReader;

class ReaderErrorLimit : public kvtest::TempDirTest {};

enum class Kind { BadInteger, BadReal4, BadReal8, EndOfFile };

// `errors` reads that each fail in the given way, then exit 0.
void fail_reads(Kind kind, int errors) {
  FreeReader in(kind == Kind::EndOfFile ? "empty.txt" : "bad.txt");
  int i = 0;
  float f = 0.0f;
  double d = 0.0;
  for (int k = 0; k < errors; ++k) {
    if (kind == Kind::BadReal4)
      in(f);
    else if (kind == Kind::BadReal8)
      in(d);
    else
      in(i);
  }
  std::exit(0);
}

TEST_F(ReaderErrorLimit, TenthErrorOfAKindEndsTheProcess) {
  std::string bad;
  for (int k = 0; k < 12; ++k) bad += "x\r\n";
  kvtest::write_file("bad.txt", bad);
  kvtest::write_file("empty.txt", "");
  struct Case {
    const char* name;
    Kind kind;
    const char* tenth;  // the stop message of the tenth error
  };
  const Case cases[] = {
      {"bad integer", Kind::BadInteger, "Bad integer for item 1 in list input \\(file bad.txt, record 10\\)"},
      {"bad 4-byte real", Kind::BadReal4, "Bad real for item 1 in list input \\(file bad.txt, record 10\\)"},
      {"bad 8-byte real", Kind::BadReal8, "Bad real for item 1 in list input \\(file bad.txt, record 10\\)"},
      {"end of file", Kind::EndOfFile, "End of file reading item 1 of list input from empty.txt"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EXIT(fail_reads(k.kind, 9), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(fail_reads(k.kind, 10), ::testing::ExitedWithCode(1), k.tenth);
  }
}

// The kinds are counted apart: nine of each do not end it.
TEST_F(ReaderErrorLimit, KindsAreCountedApart) {
  kvtest::write_file("mixed.txt", "x\r\nx\r\nx\r\nx\r\nx\r\nx\r\nx\r\nx\r\nx\r\ny\r\ny\r\ny\r\ny\r\ny\r\ny\r\ny\r\ny\r\ny\r\n");
  EXPECT_EXIT(
      {
        FreeReader in("mixed.txt");
        int v = 0;
        double r = 0.0;
        for (int k = 0; k < 9; ++k) in(v);
        for (int k = 0; k < 9; ++k) in(r);
        for (int k = 0; k < 9; ++k) in(v);  // past the end
        std::exit(in.bad_integer_errors() == 9 && in.bad_real_errors() == 9 && in.end_errors() == 9 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
