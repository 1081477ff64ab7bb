// kovarin-host: command dispatch.
#include <cstdio>
#include <cstring>

#include "host/host.hpp"

namespace {

const char* const kUsage =
    "usage:\n"
    "  kovarin-host run DATASET [--workdir DIR] [--console-line] [--verbosity N]\n"
    "                           [--stop-after SECONDS] [--last EXPORT] [--library PATH]\n"
    "      load the data set, call VB_to_For_data_, CalcNRM_, GetSibGroups_, Frontier_,\n"
    "      EvolAlgKVcall_ (up to --last) and DeAllocate_ in DIR (default: a new temporary one)\n"
    "  kovarin-host blup DIR [--workdir DIR2] [--lines N] [--library PATH]\n"
    "      run quindrel on a copy of DIR/blup.tmp in DIR2 (default: a new temporary one);\n"
    "      show the solutions and the first and last N rows of breeding values (10; 0: all)\n"
    "  kovarin-host simulate OUT --animals N --generations G --candidates C [--traits T]\n"
    "                           [--markers M] [--alleles A] [--groups] [--seed S] [--discrete]\n"
    "                           [--selfing] [--nfewgens K] [--nrmmem K] [--fillprop P]\n"
    "                           [--blup] [--classes C1,C2,..] [--unfitted K] [--covariates K]\n"
    "                           [--missing P] [--force]\n"
    "      write a simulated breeding population as a data set (and blup.tmp with --blup)\n"
    "      into OUT, which must be absent or empty unless --force replaces the data set in it\n"
    "  kovarin-host request DATASET WORKDIR (--stop | --print)\n"
    "      ask a main run in WORKDIR to stop or to print its best plan (Update.txt, GUIflag)\n"
    "PATH is a directory holding libKovarin.so and libquindrel.so, or the library file;\n"
    "by default the libraries beside this program are used.\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs(kUsage, argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  std::string cmd = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (cmd == "run") return host::cmd_run(args);
    if (cmd == "blup") return host::cmd_blup(args);
    if (cmd == "simulate") return host::cmd_simulate(args);
    if (cmd == "request") return host::cmd_request(args);
    throw host::UsageError("unknown command " + cmd);
  } catch (const host::UsageError& e) {
    std::fprintf(stderr, "kovarin-host: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const host::InputError& e) {
    std::fprintf(stderr, "kovarin-host: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kovarin-host: %s\n", e.what());
    return 3;
  }
}
