// Processor time and sleeping, the two clock services the libraries need.
#pragma once

namespace kv {

// Processor time of the process in seconds.
float cpu_seconds();
// Puts another processor clock in place of the process's own (nullptr restores it), so that
// timed progress lines can be driven without spending the time.
using CpuClock = float (*)();
void set_cpu_clock(CpuClock clock);
// Sleeps for whole seconds.
void sleep_seconds(int seconds);
// Puts another sleeper in place of the process's own (nullptr restores it), so that waits of
// whole seconds can be followed without spending them.
using Sleeper = void (*)(int seconds);
void set_sleeper(Sleeper sleeper);

}  // namespace kv
