// mkdir of each missing component, on a UTF-8 copy of the path kept on the stack.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/folder_tree.h"

namespace tessel::platform {
namespace {

// Encodes the wide path as UTF-8 into a fixed stack buffer, then cuts that buffer at one separator
// after another to create the missing parents from the top down. An empty or null path counts as
// done.
constexpr std::size_t kMax = 4096;

bool is_directory(const char* path) {
  struct stat st{};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool create_folder_tree(const wchar_t* folder) {
  if (folder == nullptr || *folder == 0) return true;
  char path[kMax];
  std::size_t n = 0;
  for (const wchar_t* p = folder; *p != 0; ++p) {
    std::uint32_t c = static_cast<std::uint32_t>(*p);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    unsigned char bytes[4];
    std::size_t len = 0;
    if (c < 0x80) {
      bytes[len++] = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      // U+00E9 becomes C3 A9: 0xC0 | 3, then 0x80 | 0x29.
      bytes[len++] = static_cast<unsigned char>(0xC0 | c >> 6);
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      bytes[len++] = static_cast<unsigned char>(0xE0 | c >> 12);
      bytes[len++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      bytes[len++] = static_cast<unsigned char>(0xF0 | c >> 18);
      bytes[len++] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      bytes[len++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
    // Keeps one byte free for the final zero, so the longest path is 4095 bytes.
    if (n + len >= kMax) return false;
    for (std::size_t i = 0; i < len; ++i) path[n++] = static_cast<char>(bytes[i]);
  }
  path[n] = 0;
  if (is_directory(path)) return true;
  // Each prefix that ends before a separator, then the whole path.
  for (std::size_t i = 1; i <= n; ++i) {
    // "/a/b" is cut at 2 and 4, giving "/a" and "/a/b"; starting at 1 skips the empty prefix
    // before the root.
    if (i < n && path[i] != '/') continue;
    char saved = path[i];
    path[i] = 0;
    if (::mkdir(path, 0700) != 0 && errno != EEXIST) {
      path[i] = saved;
      return false;
    }
    path[i] = saved;
  }
  // EEXIST is also what mkdir reports for a plain file of that name, so the end result is checked
  // here.
  return is_directory(path);
}

}  // namespace tessel::platform
