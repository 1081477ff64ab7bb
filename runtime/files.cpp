#include "runtime/files.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/fatal.hpp"

namespace kv {

Text<400> DataPath;

std::string file_name(std::string_view bare) {
  std::string s(DataPath.trimmed());
  s.append(bare);
  return s;
}

static std::FILE* open_or_stop(const std::string& path, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (!f) layer_stop("Input/output error: cannot open file " + path + ": " + std::strerror(errno));
  return f;
}

static void write_or_stop(std::FILE* f, std::string_view record, const std::string& path) {
  if (std::fwrite(record.data(), 1, record.size(), f) != record.size() || std::fputs("\r\n", f) == EOF)
    layer_stop("Input/output error: cannot write file " + path);
}

static void close_or_stop(std::FILE* f, const std::string& path) {
  if (std::fclose(f) != 0) layer_stop("Input/output error: cannot close file " + path);
}

bool file_exists(std::string_view bare) {
  struct stat st;
  return ::stat(file_name(bare).c_str(), &st) == 0;
}

bool delete_file(std::string_view bare, bool fatal_on_failure) {
  std::string path = file_name(bare);
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  if (fatal_on_failure) layer_stop("Input/output error: cannot delete file " + path + ": " + std::strerror(errno));
  return false;
}

void rewrite_records(std::string_view bare, const std::vector<std::string>& records) {
  std::string path = file_name(bare);
  std::FILE* f = open_or_stop(path, "wb");
  for (const auto& r : records) write_or_stop(f, r, path);
  close_or_stop(f, path);
}

void rewrite_record(std::string_view bare, std::string_view record) {
  std::string path = file_name(bare);
  std::FILE* f = open_or_stop(path, "wb");
  write_or_stop(f, record, path);
  close_or_stop(f, path);
}

void append_record(std::string_view bare, std::string_view record) {
  std::string path = file_name(bare);
  std::FILE* f = open_or_stop(path, "ab");
  write_or_stop(f, record, path);
  close_or_stop(f, path);
}

bool read_records(std::string_view bare, std::vector<std::string>& records) {
  records.clear();
  std::string path = file_name(bare);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string all;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t e = all.find('\n', pos);
    std::size_t end = e == std::string::npos ? all.size() : e;
    std::size_t len = end - pos;
    if (len > 0 && all[pos + len - 1] == '\r') --len;
    records.emplace_back(all, pos, len);
    if (e == std::string::npos) break;
    pos = e + 1;
  }
  return true;
}

RecordFile::RecordFile(std::string_view bare, Mode mode) : path_(file_name(bare)) {
  f_ = open_or_stop(path_, mode == Mode::Rewrite ? "wb" : "ab");
  std::setvbuf(f_, nullptr, _IOFBF, 1 << 16);
}

RecordFile::~RecordFile() { close(); }

void RecordFile::write(std::string_view record) { write_or_stop(f_, record, path_); }

void RecordFile::close() {
  if (f_) {
    std::FILE* f = f_;
    f_ = nullptr;
    close_or_stop(f, path_);
  }
}

}  // namespace kv
