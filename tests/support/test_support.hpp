// Shared test helpers: each test runs in its own temporary directory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// Creates a fresh temporary directory, makes it current, and removes it afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path dir_;
  std::filesystem::path old_;
};

// Whole file as bytes ("" when absent).
std::string slurp(const std::filesystem::path& p);
// Records of a file split at CR LF (a trailing empty piece dropped).
std::vector<std::string> records(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);
bool exists(const std::filesystem::path& p);

}  // namespace kvtest
