#include "runtime/platform.hpp"

#include <ctime>
#include <unistd.h>

namespace kv {

namespace {
CpuClock replaced_clock = nullptr;
Sleeper replaced_sleeper = nullptr;
}

void set_cpu_clock(CpuClock clock) { replaced_clock = clock; }

float cpu_seconds() {
  if (replaced_clock != nullptr) return replaced_clock();
  timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return 0.0f;
  return static_cast<float>(static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec));
}

void set_sleeper(Sleeper sleeper) { replaced_sleeper = sleeper; }

void sleep_seconds(int seconds) {
  if (replaced_sleeper != nullptr) {
    replaced_sleeper(seconds);
    return;
  }
  if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
}

}  // namespace kv
