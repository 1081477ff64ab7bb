// The benchmark programs' main: the benchmarks run in a fresh temporary directory (the
// libraries write their console and error files into the current directory), removed at the
// end, so a run never leaves files where it was started.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kvbench {

inline int main_in_temp_dir(int argc, char** argv) {
  std::string dir = (std::filesystem::temp_directory_path() / "kvbench-XXXXXX").string();
  if (!::mkdtemp(dir.data())) return 1;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  return 0;
}

}  // namespace kvbench
