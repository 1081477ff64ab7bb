// Processor time and sleeping, the two clock services the libraries need.
#pragma once

namespace kv {

// Processor time of the process in seconds.
float cpu_seconds();
// Sleeps for whole seconds.
void sleep_seconds(int seconds);

}  // namespace kv
