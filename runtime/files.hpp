// Files of the current directory. Every name is `DataPath` without its trailing blanks followed
// by the bare name ("./" here; blank gives bare names). Records end in CR LF. A file that cannot
// be opened, written or deleted ends the process with an input/output error message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/bounded_array.hpp"

namespace kv {

// Prefix of every file name: the mate-selection intake sets "./"; blank means bare names.
extern Text<400> DataPath;

std::string file_name(std::string_view bare);
bool file_exists(std::string_view bare);
// Deletes the file if it exists; returns whether it did exist. Failure to delete is fatal
// unless `fatal_on_failure` is false, in which case false is returned.
bool delete_file(std::string_view bare, bool fatal_on_failure = true);
// Rewrites the file with the given records.
void rewrite_records(std::string_view bare, const std::vector<std::string>& records);
void rewrite_record(std::string_view bare, std::string_view record);
void append_record(std::string_view bare, std::string_view record);
// Reads every record (line) of a file, CR LF or LF ended; false if it cannot be opened.
bool read_records(std::string_view bare, std::vector<std::string>& records);

// A file held open for writing many records (buffered); closed by close() or the destructor.
class RecordFile {
 public:
  enum class Mode { Rewrite, Append };
  RecordFile(std::string_view bare, Mode mode);
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  void write(std::string_view record);
  void close();

 private:
  std::string path_;
  std::FILE* f_ = nullptr;
};

}  // namespace kv
