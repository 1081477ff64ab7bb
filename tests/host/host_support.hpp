// Running the built kovarin-host from the tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace hosttest {

namespace fs = std::filesystem;

struct Result {
  int status = -1;     // exit status (128 + signal when killed)
  std::string output;  // standard output and standard error together
};

// Runs kovarin-host with the arguments (each quoted for the shell) in the current directory.
Result host(const std::vector<std::string>& args);

fs::path example(const std::string& name);
fs::path build_dir();

// Whether the library beside the program exports the name.
bool kovarin_exports(const char* name);
bool quindrel_exports(const char* name);

// Fields of the non-empty lines of a text file.
std::vector<std::vector<std::string>> rows(const fs::path& p);
// The "Name value" lines of a data set's settings.txt by name (comment lines left out).
std::map<std::string, std::string> settings(const fs::path& settingsFile);
// Copies a directory's files into a new directory.
void copy_dir(const fs::path& from, const fs::path& to);
// Replaces the first occurrence of a text in a file (the test fails when it is absent).
void replace_in(const fs::path& p, const std::string& from, const std::string& to);

}  // namespace hosttest
