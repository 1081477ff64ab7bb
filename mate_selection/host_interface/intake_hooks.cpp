// Weak stand-ins for routines of other subsystems that the intake calls: until the real ones
// are linked in, these calls do nothing.
#include "mate_selection/host_interface/intake_hooks.hpp"

namespace kv {

__attribute__((weak)) void getmaxfs(ConsoleCallback) {}
__attribute__((weak)) void glent_inbreeding() {}
__attribute__((weak)) void vask_inbreeding() {}
__attribute__((weak)) void histogramsprepare(ConsoleCallback) {}

}  // namespace kv
