// The target-independent half of the file services: whole-file reads and File's ownership.
#include "platform/fs.h"

namespace tessel::platform {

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
