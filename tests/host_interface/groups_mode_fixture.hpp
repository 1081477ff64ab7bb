// Intake in groups mode: a host data set of 30 animals whose candidates are added by sex and
// sub-group code, with the group file written by the test.
#pragma once

#include "host_interface/groups_file.hpp"
#include "host_interface/intake_fixture.hpp"

namespace kvtest {

class GroupsModeTest : public IntakeTest {
 protected:
  void SetUp() override {
    IntakeTest::SetUp();
    groups_mode();
  }
  // `n` candidates of one sex in sub-group `code`, each with status `status`.
  void add(int n, int sex, int code, int status = 5) {
    for (int k = 0; k < n; ++k) host.add(0, 0, sex, status, 1.0f, code);
  }
  // A new data set: the last one released, the host's data and "Console.txt" cleared.
  void reset() {
    DeAllocate_();
    host = HostData();
    groups_mode();
    kv::delete_file("Console.txt");
  }

 private:
  void groups_mode() {
    host.ints[7] = 1;  // groups mode
    host.ints[8] = 30;
  }
};

}  // namespace kvtest
