// The target-independent half of the file services: the rules that are the same everywhere
// (joining paths, the diagnostics folder), whole-file reads and writes, and File over the
// handle functions.
#include "platform/fs.h"

namespace tessel::platform {

std::wstring path_join(std::wstring_view folder, std::wstring_view name) {
  std::wstring out(folder);
  if (!out.empty() && !is_path_separator(out.back()) && !name.empty() &&
      !is_path_separator(name.front()))
    out += path_separator();
  if (!out.empty() && is_path_separator(out.back()) && !name.empty() &&
      is_path_separator(name.front()))
    name.remove_prefix(1);
  out += name;
  return out;
}

// The temporary folder joined with "quillet_dbg"; without one, the fixed folder of the target
// (a folder on drive C on Windows, /tmp elsewhere).
std::wstring diagnostics_folder() {
  std::wstring base = temp_folder();
  if (base.empty()) base = fallback_diagnostics_parent();
  std::wstring folder = path_join(base, L"quillet_dbg");
  folder += path_separator();
  return folder;
}

bool write_file(const std::wstring& path, std::string_view bytes) {
  File f;
  if (!f.open(path, File::Mode::CreateTruncate)) return false;
  bool ok = f.write(bytes.data(), bytes.size());
  return sync_handle(f.native_handle()) && ok;
}

bool read_file(const std::wstring& path, std::string& out) {
  File f;
  if (!f.open(path, File::Mode::Read)) return false;
  out.clear();
  char buffer[65536];
  for (;;) {
    std::int64_t n = f.read(buffer, sizeof buffer);
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

File::~File() { close(); }

bool File::open(const std::wstring& path, Mode mode) {
  close();
  handle_ = open_file_handle(path, mode);
  return is_open();
}

void File::close() {
  if (is_open()) close_handle(handle_);
  handle_ = invalid_handle();
}

std::int64_t File::read(void* buffer, std::size_t size) { return read_handle(handle_, buffer, size); }

bool File::write(const void* buffer, std::size_t size) {
  return write_handle(handle_, buffer, size) == size;
}

bool File::seek(std::int64_t offset) {
  return offset >= 0 && seek_handle(handle_, static_cast<std::uint64_t>(offset));
}

std::int64_t File::size() const {
  HandleInfo info;
  if (!handle_info(handle_, info)) return -1;
  return static_cast<std::int64_t>(info.size);
}

bool File::truncate(std::int64_t size) {
  return size >= 0 && truncate_handle(handle_, static_cast<std::uint64_t>(size));
}

bool File::flush() {
  if (sync_handle(handle_)) return true;
  HandleInfo info;
  return handle_info(handle_, info) && !info.regular;
}

File::File(File&& other) noexcept : handle_(other.handle_) { other.handle_ = invalid_handle(); }

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = invalid_handle();
  }
  return *this;
}

}  // namespace tessel::platform
