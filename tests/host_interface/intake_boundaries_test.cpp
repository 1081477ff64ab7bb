// Boundaries of the intake: where the check values are read, the stale files of both console
// modes, the lines each verbosity sends (and the place of the pedigree statistics among the
// steps), the 1.0E-6 tolerances of the probability sums, and the summary rows of the allele
// probabilities.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "host_interface/intake_fixture.hpp"

namespace kvtest {
namespace {

auto& C = kv::common;

// The intake with IntSet and IData as laid out, but each extended to `nIntSet` and `nIData`
// elements (zeros), with the given check values at the given elements.
void load_extended(HostData& h, int nIntSet, int int_at, int nIData, int data_at) {
  h.layout();
  std::vector<int> is(h.IntSet.begin(), h.IntSet.begin() + 27);
  is.resize(static_cast<std::size_t>(nIntSet) + 1, 0);
  is[static_cast<std::size_t>(int_at)] = 12345;
  std::vector<int> id(h.IData.begin(), h.IData.end() - 1);
  id.resize(static_cast<std::size_t>(nIData) + 1, 0);
  id[static_cast<std::size_t>(data_at)] = 67890;
  VB_to_For_data_(&nIntSet, is.data(), &h.nRealSet, h.RealSet.data(), &nIData, id.data(), &h.nRData, h.RData.data(),
                  &h.nNameCodes, h.NameCodes.data(), &h.console_flag, nullptr);
}

TEST_F(IntakeTest, CheckValuesAreReadFromTheLastElements) {
  struct Case {
    int nIntSet, int_at, extra_idata, data_at_extra;  // IData: 5n + extra_idata elements
    bool int_warning, data_warning;
  };
  const Case cases[] = {
      {27, 27, 1, 1, false, false},
      {30, 30, 4, 4, false, false},
      {30, 27, 4, 1, true, true},  // the values stand where a shorter array would end
      {40, 40, 1, 1, false, false},
      {28, 27, 2, 2, true, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.nIntSet);
    four_candidates(host);
    write_one_group(0, 0, 5, 0, 0, 5);
    const int n5 = 5 * static_cast<int>(host.animals.size());
    load_extended(host, k.nIntSet, k.int_at, n5 + k.extra_idata, n5 + k.data_at_extra);
    const auto recs = console();
    EXPECT_EQ(count_of(recs, literal_record("Kovarin: out of synch ... PlaceHolder 12345")), k.int_warning ? 1 : 0);
    EXPECT_EQ(count_of(recs, literal_record("Kovarin: out of synch ... PlaceHolder 67890")), k.data_warning ? 1 : 0);
    EXPECT_EQ(C.nCands, 4);
    DeAllocate_();
    host = HostData();
  }
}

// "GUIflag" goes in either mode; of the console files only the one of the chosen mode.
TEST_F(IntakeTest, StaleFilesOfEveryConsoleMode) {
  for (int flag : {0, 1, 2, -1}) {
    SCOPED_TRACE(flag);
    write_file("GUIflag", "");
    write_file("Update.txt", " 1\r\n");
    write_file("Console.txt", " old\r\n");
    write_file("ConsoleLine.txt", " old line\r\n");
    host = HostData();
    four_candidates(host);
    host.console_flag = flag;
    write_one_group(0, 0, 5, 0, 0, 5);
    host.load();
    EXPECT_FALSE(exists("GUIflag"));
    EXPECT_EQ(slurp("Update.txt"), " 1\r\n");
    EXPECT_EQ(C.ConsoleLineMode, flag == 1);
    if (flag == 1) {
      EXPECT_EQ(slurp("Console.txt"), " old\r\n");
      EXPECT_NE(slurp("ConsoleLine.txt"), " old line\r\n");
    } else {
      EXPECT_EQ(slurp("ConsoleLine.txt"), " old line\r\n");
      ASSERT_FALSE(console().empty());
      EXPECT_NE(console()[0], " old");
    }
    DeAllocate_();
    kv::common.ConsoleLineMode = false;
  }
}

// ---- verbosity ----------------------------------------------------------------------------

// A one-group intake that meets every console line of the intake: wrong check values, a
// genotype sum off 1 (Console.txt directly), the pedigree statistics, the inbreeding path,
// the candidate counts with a candidate of sex 3, an allele sum off 1, a missing index value,
// the maxima messages and the lowered number of matings.
void every_line(HostData& h) {
  h.int_check = 1;
  h.data_check = 2;
  HostMarker m;
  m.alleles = 1;
  m.genotypes = 1;
  h.markers = {m};
  h.add(0, 0, 1);                   // 1
  h.add(0, 0, 2);                   // 2
  h.add(1, 2, 1, 2, 5.0f);          // 3: male candidate 1
  h.add(1, 2, 2, 2, -998.5f);       // 4: female candidate 1, index missing
  h.add(1, 2, 3, 1);                // 5: a candidate of sex 3
  h.add(3, 4, 2, 3, 1.0f);          // 6: female candidate 2
  h.animals[2].probs = {{0.99f}};   // off 1
  h.ints[8] = 10;                   // lowered to the males' 2
}

const std::vector<std::string>& quiet_lines() {
  static const std::vector<std::string> v = {
      literal_record("Kovarin: out of synch ... PlaceHolder 12345"),
      literal_record("Kovarin: out of synch ... PlaceHolder 67890"),
      msg_record(" Geneprobs do not sum to 1 for animal and marker:  3 1 0.990000010"),
      msg_record("  Max male mates of females= 1"),
      literal_record("WARNING !!! :           Not all candidates are of sex 1 or 2"),
      msg_record(" 1          3 1 Alleleprobs do not sum to 1 for this animal and marker: "),
      msg_record(" WARNING ... a female candidate has a missing Index value.  SeqID =          4"),
      msg_record(" Matings:  2"),
  };
  return v;
}

TEST_F(IntakeTest, VerbosityDecidesWhichIntakeLinesAreSent) {
  const std::vector<std::string>& q = quiet_lines();
  const std::vector<std::string> warnings = {q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7],
                                             msg_record(" Warning: Due to low number of candidates, setting Matings to  2"),
                                             msg_record("")};
  const std::vector<std::string> all = {
      q[0],
      q[1],
      q[2],
      msg_record("   Maximum FS family size ...  3  for parents:          1          2"),
      msg_record("  Max female mates of males= 1"),
      q[3],
      literal_record("Inbreeding Coefficients ..."),
      literal_record("Running Glent ..."),
      literal_record("Order candidates ..."),
      q[4],
      msg_record("          Male candidates:      1"),
      msg_record("        Female candidates:      2"),
      msg_record("         Total candidates:      4"),
      q[5],
      q[6],
      msg_record("At least one male Cand value > 1. Using Maxuse values for males from the input data file"),
      msg_record("At least one female Cand value > 1. Using Maxuse values for females from the input data file"),
      q[7],
      warnings[8],
      warnings[9],
      msg_record(" Total Matings: 2  By group: 2"),
  };
  struct Case {
    int verbosity;
    const std::vector<std::string>* lines;
  };
  for (const Case& k : {Case{0, &q}, Case{1, &warnings}, Case{2, &all}, Case{3, &all}}) {
    SCOPED_TRACE(k.verbosity);
    host = HostData();
    every_line(host);
    host.ints[15] = k.verbosity;
    write_one_group(0, 0, 5, 0, 0, 5);
    host.load();
    EXPECT_EQ(console(), *k.lines);
    DeAllocate_();
  }
}

// ---- probability sums ---------------------------------------------------------------------

// One marker with one allele and one genotype: the genotype sum and the allele sum are both
// the probability sent. Off 1 by more than 1.0E-6 draws a record (genotype sums of every
// candidate, allele sums of males only); a value that is not a number passes.
TEST_F(IntakeTest, ProbabilitySumTolerances) {
  const float up_in = 1.0f + 8 * std::ldexp(1.0f, -23);     // 1.00000095: 9.5E-7 off
  const float up_out = 1.0f + 9 * std::ldexp(1.0f, -23);    // 1.00000107: 1.07E-6 off
  const float down_in = 1.0f - 16 * std::ldexp(1.0f, -24);  // 0.999999046: 9.5E-7 off
  const float down_out = 1.0f - 17 * std::ldexp(1.0f, -24);  // 0.999998987: 1.01E-6 off
  struct Case {
    float p;
    const char* text;  // the sum as written; nullptr: no record
  };
  const Case cases[] = {
      {up_in, nullptr},         {up_out, "1.00000107"},
      {down_in, nullptr},       {down_out, "0.999998987"},
      {0.9999995f, nullptr},    {0.99f, "0.990000010"},
      {std::nanf(""), nullptr}, {std::numeric_limits<float>::infinity(), "Inf"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.p);
    host = HostData();
    HostMarker m;
    m.alleles = 1;
    m.genotypes = 1;
    host.markers = {m};
    host.add(0, 0, 1, 1);  // male candidate 1
    host.add(0, 0, 2, 1);  // female candidate 1
    host.animals[0].probs = {{k.p}};
    host.animals[1].probs = {{k.p}};
    host.console_flag = 1;  // Console.txt holds the direct records only
    write_one_group(0, 0, 5, 0, 0, 5);
    host.load();
    std::vector<std::string> want;
    if (k.text) {
      const std::string sum(k.text);
      want = {msg_record(" Geneprobs do not sum to 1 for animal and marker:  1 1 " + sum),
              msg_record(" Geneprobs do not sum to 1 for animal and marker:  2 1 " + sum),
              msg_record(" 1          1 1 Alleleprobs do not sum to 1 for this animal and marker: ")};
    }
    EXPECT_EQ(records("Console.txt"), want);
    DeAllocate_();
    kv::common.ConsoleLineMode = false;
    kv::delete_file("Console.txt");
  }
}

// ---- allele summary rows ------------------------------------------------------------------

// Means with the reciprocal of the count in double precision, each sum stored as a 4-byte
// real: three males with 0.9 give 0.9 again (a 4-byte reciprocal gives 0.900000036), eleven
// females with 1 give 0.999999881 (a 4-byte reciprocal gives 1.00000012).
TEST_F(IntakeTest, AlleleSummaryRowsTakeTheReciprocalInDoublePrecision) {
  HostMarker m;
  m.alleles = 2;
  m.genotypes = 3;  // (1,1), (1,2), (2,2)
  host.markers = {m};
  for (int k = 0; k < 3; ++k) {
    host.add(0, 0, 1, 1);
    host.animals.back().probs = {{0.9f, 0.0f, 0.1f}};
  }
  for (int k = 0; k < 11; ++k) {
    host.add(0, 0, 2, 1);
    host.animals.back().probs = {{1.0f, 0.0f, 0.0f}};
  }
  write_one_group(0, 0, 5, 0, 0, 5);
  host.load();
  EXPECT_EQ(C.AlleleProb(1, 1, 1), 0.9f);
  EXPECT_EQ(C.AlleleProb(-1, 1, 1), 0.9f);
  EXPECT_EQ(C.AlleleProb(-2, 1, 1), 1.0f - std::ldexp(1.0f, -23));
  EXPECT_EQ(C.AlleleProb(-2, 1, 2), 0.0f);
}

}  // namespace
}  // namespace kvtest
