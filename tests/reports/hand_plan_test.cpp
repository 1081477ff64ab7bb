// The report files of a small plan worked out by hand: four sires and four dams, five matings,
// two male and three female groups, one trait and one two-allele marker, backup sires for the
// dams of female groups 1 and 3. Every file is compared byte for byte.
#include <cmath>

#include "reports/reports_fixture.hpp"

namespace {

using rptest::blanks;
using rptest::file_of;

class HandPlan : public rptest::ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    rptest::build(rptest::hand_plan());
    rptest::hand_settings();
  }
};

// Scores (strategy 0, coancestry weight -2, progeny terms weighted 0): the plan 8.5300; sire 1's
// matings moved to sire 2 give 8.6925 (sire 2 then over his maxuse of 2) and to sire 4 7.9200;
// sire 2's moved to sire 1 give 8.3475 (over-use) and to sire 4 7.7425. Pc of sire 2 in a row of
// sire 1: 100 x (8.6925 - 7.92) / (8.53 - 7.92) = 126.6.
const std::string kSire1Backups = "         7  11  12.2500      8.6925   126.6 1   "
                                  "        14  11   4.0000      7.9200     0.0 0   ";
const std::string kSire2Backups = "         3  11  10.5000      8.3475    76.8 1   "
                                  "        14  11   4.0000      7.7425     0.0 0   ";
const std::string kSlot = " 0 0 0 0 0 0 ";

std::string slots(int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += kSlot;
  return s;
}

TEST_F(HandPlan, SummaryRecords) {
  kv::printmatings(genes());
  const std::string want = file_of({
      "                 Male candidates:     4",
      "               Female candidates:     4",
      "                  Selected sires:     3",
      "                   Selected dams:     4",
      "                    Matings used:     5",
      "                Balance Strategy:     0",
      "                  DE Generations:   120",
      "   Generations since last change:    35",
      "                         Fitness:     8.5300000000",
      "                  Target degrees:     30.000000",
      "                Achieved degrees:     27.500000",
      "  Effective weight on Coancestry:                -2.000000",
      "               Target Coancestry:      0.062500",
      "             Achieved Coancestry:      0.122500",
      " Weighting on Mean Progeny Index:      1.000000",
      "     Achieved Mean Progeny Index:      8.775000",
      "  Achieved Std Dev Progeny Index:      1.318143",
      "      Lowest selected male index:      8.000000",
      "    Lowest selected female index:      5.500000",
      "     Weighting on Progeny Mean F:      0.000000",
      "         Achieved Progeny Mean F:      0.062500",
      "                 Random mating F:      0.040000",
      "                     MaxF weight:      0.000000",
      "                  MaxF threshold:      0.100000",
      "              Maximum F achieved:      0.125000",
      " Proportion of matings over MaxF:      0.200000",
      "        MaxF component criterion:      0.000000",
  });
  EXPECT_EQ(kvtest::slurp("OutSummary.txt"), want);
}

TEST_F(HandPlan, SireUseRecords) {
  kv::printmatings(genes());
  const std::string want = file_of({
      blanks(26) + "    trait  sire mean  dam mean prog mean",
      blanks(26) + "Weight  :      1.750     0.300     1.025",
      "  Sire     Grp  index grandsire  maxuse uses  Group1 Group2 Group3 A     B     ",
      // sire 1: dams 5 (group 1) and 9 (group 3); sire 2: dams 5 and 17 (group 1); sire 3: 20
      "         3  11  10.50           1     2     2      1      0      1  1.00  0.00",
      "         7  11  12.25           1     2     2      2      0      0  0.50  0.50",
      "        12  12   8.00  ?              2     1      0      1      0  0.00  1.00",
      blanks(24) + "   TOTAL:" + blanks(6) + "     5      3      1      1",
  });
  EXPECT_EQ(kvtest::slurp("OutSireUse.txt"), want);
}

TEST_F(HandPlan, GroupRecords) {
  kv::printmatings(genes());
  const std::string want = file_of({
      "                                --------------------Index-------------------   ------------- p1(Mk1      ) as % --------",
      " Sex   Group   nCands nMatings  CandMean     SelMean       StDev         GSD    CandMean     SelMean       StDev   Delta(p1)         SubGroups",
      "   1       1       3       4      8.9167     11.3750      4.3469      0.5655     75.0000     75.0000     25.0000      0.0000      11",
      "   1       2       1       1      8.0000      8.0000      0.0000      0.0000      0.0000      0.0000      0.0000      0.0000      12",
      "   2       1       2       3      6.6250      6.4167      0.8839     -0.2357     37.5000     41.6667     17.6777      4.1667      21",
      "   2       2       1       1      5.5000      5.5000      0.0000      0.0000      0.0000      0.0000      0.0000      0.0000      22",
      "   2       3       1       1      9.5000      9.5000      0.0000      0.0000    100.0000    100.0000      0.0000      0.0000      23",
  });
  EXPECT_EQ(kvtest::slurp("OutGroups.txt"), want);
  EXPECT_FALSE(kvtest::exists("Console.txt"));
}

TEST_F(HandPlan, MatingRecordsWithBackups) {
  kv::printmatings(genes());
  std::string heading = "  SireID     DamID    GrpS GrpD    IndexS    IndexD    F ";
  for (int r = 2; r <= 10; ++r) {
    for (const char* l : {"-ID", "-HS", "-In", "-Cr", "-Pc", "-Br"}) heading += (r < 10 ? "  " : " ") + std::to_string(r) + l;
    heading += " ";
  }
  heading += " Mk1     A   A    Mk1     A   B    Mk1     B   A    Mk1     B   B   ";
  const std::string want = file_of({
      heading,
      // sorted by sire, then dam: (3,5) (3,9) (7,5) (7,17) (12,20)
      "         3          5   11   21   10.5000    6.0000 0.1250 " + kSire1Backups + slots(7) +
          " 0.500  0.500  0.000  0.000 ",
      "         3          9   11   23   10.5000    9.5000 0.0000 " + kSire1Backups + slots(7) +
          " 1.000  0.000  0.000  0.000 ",
      "         7          5   11   21   12.2500    6.0000 0.1250 " + kSire2Backups + slots(7) +
          " 0.250  0.250  0.250  0.250 ",
      "         7         17   11   21   12.2500    7.2500 0.0625 " + kSire2Backups + slots(7) +
          " 0.125  0.375  0.125  0.375 ",
      // female group 2 lists no backups: nine empty slots
      "        12         20   12   22    8.0000    5.5000 0.0000 " + slots(9) + " 0.000  0.000  0.000  1.000 ",
  });
  EXPECT_EQ(kvtest::slurp("OutMatingsDLL.txt"), want);
}

TEST_F(HandPlan, MarkerRecords) {
  kv::printmatings(genes());
  const std::string want = file_of({
      " Number of Biallelic Markers:      1",
      " ",
      " Marker   Genotype   Frequency",
      "    1    A   A        0.3750",
      "    1    A   B        0.2250",
      "    1    B   A        0.0750",
      "    1    B   B        0.3250",
      " ",
      " Marker    Allele    Frequency",
      "    1      A          0.5250",
      "    1      B          0.4750",
  });
  EXPECT_EQ(kvtest::slurp("OutMarkers.txt"), want);
}

// Summary rows -3..0 of EBV hold the counts and means of the plan's parents, a parent once per
// mating; sire 3's missing value is left out; rows -6..-4 and column 0 are as before.
TEST_F(HandPlan, ParentRowsOfBreedingValues) {
  auto& c = kv::common;
  c.EBV(-6, 1) = 0.75f;
  c.EBV(-5, 1) = -500.0f;
  c.EBV(-4, 1) = 1.625f;
  c.EBV(-1, 0) = 3.0f;
  kv::printmatings(genes());
  EXPECT_EQ(c.EBV(-3, 1), 4.0f);
  EXPECT_EQ(c.EBV(-2, 1), 5.0f);
  EXPECT_EQ(c.EBV(-1, 1), 1.75f);
  EXPECT_EQ(c.EBV(0, 1), 1.5f / 5.0f);
  for (int r = -3; r <= 0; ++r) EXPECT_EQ(c.EBV(r, 0), 0.0f);
  EXPECT_EQ(c.EBV(-6, 1), 0.75f);
  EXPECT_EQ(c.EBV(-5, 1), -500.0f);
  EXPECT_EQ(c.EBV(-4, 1), 1.625f);
}

// The plan itself is unchanged by the backup scoring; the statistics of the fitness describe
// the last variation scored: sire 2's mating with dam 17 moved to sire 4.
TEST_F(HandPlan, PlanKeptAndStatisticsOfTheLastVariation) {
  auto& c = kv::common;
  kv::printmatings(genes());
  const int sires[] = {2, 1, 2, 3, 1}, dams[] = {3, 2, 1, 4, 1};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(c.Selsire(i), sires[i - 1]);
    EXPECT_EQ(c.Seldam(i), dams[i - 1]);
  }
  const int uses[] = {2, 2, 1, 0, 2, 1, 1, 1};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(c.nUSE(k), uses[k - 1]) << k;
  // uses 2 1 1 1 | 2 1 1 1: xG = (21 + 12.25 + 8 + 4 + 12 + 9.5 + 7.25 + 5.5) / 10
  EXPECT_EQ(c.xG, 7.95f);
  EXPECT_EQ(c.xAx, 0.2075f);
  // progeny F of the varied plan: 0.125 (3,5) 0 (3,9) 0.125 (7,5) 0 (12,20) and 0.125 (14,17)
  EXPECT_EQ(c.MeanF, static_cast<float>(0.375 / 5));
  EXPECT_EQ(c.MaxF, 0.125f);
  EXPECT_EQ(c.PropFAbove, static_cast<float>(3 / 5.0));
}

// The files are the same whether the backups are scored by updating the plan's sums or by
// scoring every variation with the fitness.
TEST_F(HandPlan, LiteralScoringWritesTheSameFiles) {
  const char* files[] = {"OutSummary.txt", "OutSireUse.txt", "OutGroups.txt", "OutMatingsDLL.txt", "OutMarkers.txt"};
  kv::printmatings(genes());
  std::vector<std::string> fast;
  for (const char* f : files) fast.push_back(kvtest::slurp(f));
  kv::release_shared_arrays();
  rptest::build(rptest::hand_plan());
  rptest::hand_settings();
  kv::fast_backup_scoring = false;
  kv::printmatings(genes());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(kvtest::slurp(files[k]), fast[k]) << files[k];
}

}  // namespace
