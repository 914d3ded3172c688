// Reading inputs by name or from standard input, and saying why one is not what was expected.
#include "input_file.h"

#include <cstring>
#include <vector>

#include "platform/console.h"
#include "platform/fs.h"
#include "platform/handle.h"
#include "platform/output_file.h"
#include "platform/storage.h"
#include "platform/text.h"
#include "text_io.h"

namespace tessel::cli {
namespace {

using Piece = std::function<void(const char*, std::size_t)>;

// Reads until the end of the data, with 0 as the end and a negative count as a failure. The buffer
// is reused for each block, so piece must take what it needs before it returns. The handle stays
// open for the caller to close.
bool read_all(void* handle, const Piece& piece) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    const std::int64_t n = platform::read_handle(handle, buffer.data(), buffer.size());
    if (n < 0) return false;
    if (n == 0) return true;
    piece(buffer.data(), static_cast<std::size_t>(n));
  }
}

}  // namespace

// On failure bytes may hold the part that was read before the error.
bool read_input(const std::string& path, std::string& bytes, std::string& error) {
  bytes.clear();
  return read_input_pieces(
      path, [&](const char* data, std::size_t size) { bytes.append(data, size); }, error);
}

bool read_input_pieces(const std::string& path, const Piece& piece, std::string& error) {
  if (path == "-") {
    platform::set_binary_stdio();
    if (read_all(platform::standard_input_handle(), piece)) return true;
    error = "cannot read standard input: " + platform::last_error_text();
    return false;
  }
  const std::wstring wide = path_argument(path);
  // Asked first, so that a folder gets a message of its own instead of the system's reason for a
  // failed open.
  if (platform::path_kind(wide) == platform::PathKind::Folder) {
    error = "'" + path + "' is a folder, not a file";
    return false;
  }
  void* handle = platform::open_file_for_reading(wide);
  if (!platform::is_usable_handle(handle)) {
    error = "cannot open '" + path + "': " + platform::last_error_text();
    return false;
  }
  const bool ok = read_all(handle, piece);
  // The error text is taken before the handle is closed, because closing may replace the system's
  // last error.
  if (!ok) error = "cannot read '" + path + "': " + platform::last_error_text();
  platform::close_handle(handle);
  return ok;
}

// Removes just the temporary copy; a file used under its own name has staged_ false and is left
// alone.
NamedInput::~NamedInput() {
  if (staged_) platform::remove_file(path_);
}

bool NamedInput::open(const std::string& path, std::string& error) {
  const std::wstring wide = path_argument(path);
  // "-" is treated like a pipe without asking the file system, and so goes to the copying branch
  // below.
  const platform::PathKind kind = path == "-" ? platform::PathKind::Other : platform::path_kind(wide);
  if (kind == platform::PathKind::Folder) {
    error = "'" + path + "' is a folder, not a file";
    return false;
  }
  if (kind == platform::PathKind::Missing) {
    // If the open succeeds after all, the path is accepted under its own name, since kind is then
    // still not Other.
    void* handle = platform::open_file_for_reading(wide);  // for the system's reason
    if (platform::is_usable_handle(handle)) {
      platform::close_handle(handle);
    } else {
      error = "cannot open '" + path + "': " + platform::last_error_text();
      return false;
    }
  }
  if (kind != platform::PathKind::Other) {
    path_ = wide;
    return true;
  }
  // Standard input, a pipe or a device: its bytes, once, into a file of our own.
  std::string bytes;
  // The whole input is held in memory before it is written out.
  if (!read_input(path, bytes, error)) return false;
  const std::wstring staging =
      platform::temporary_name_beside(platform::path_join(platform::temp_folder(), L"tessel-input"));
  platform::File file;
  if (!file.open(staging, platform::File::Mode::CreateNew) ||
      !file.write(bytes.data(), bytes.size())) {
    error = "cannot copy '" + path + "' to the temporary folder: " + platform::last_error_text();
    file.close();
    platform::remove_file(staging);
    return false;
  }
  // Closed before the path is given out, so that whoever opens it finds the complete copy. staged_
  // is set last, and from then on the destructor removes the file.
  file.close();
  path_ = staging;
  staged_ = true;
  return true;
}

std::string storage_failure(HRESULT hr) {
  switch (hr) {
    case STG_E_FILENOTFOUND: return "not found";
    case STG_E_PATHNOTFOUND: return "no such folder";
    case STG_E_ACCESSDENIED: return "access denied";
    case STG_E_SHAREVIOLATION:
    case STG_E_LOCKVIOLATION: return "locked by another program";
    case STG_E_FILEALREADYEXISTS: return "not a compound file";
    case STG_E_INVALIDHEADER: return "invalid compound file header";
    case STG_E_DOCFILECORRUPT: return "damaged compound file";
    case STG_E_OLDFORMAT: return "compound file of a pre-release format";
    case STG_E_INSUFFICIENTMEMORY: return "not enough memory";
    default: {
      // Codes without words of their own are shown in hex, such as "error 0x80030005", which fits
      // the 32 characters easily.
      char code[32];
      std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
      return code;
    }
  }
}

bool has_compound_signature(const std::string& bytes) {
  static const char kSignature[8] = {'\xD0', '\xCF', '\x11', '\xE0', '\xA1', '\xB1', '\x1A', '\xE1'};
  // The size is tested first so that memcmp does not read past a short input.
  return bytes.size() >= 8 && std::memcmp(bytes.data(), kSignature, 8) == 0;
}

std::string not_a_compound_file(const std::string& head) {
  if (head.empty()) return "is empty";
  // PK 03 04 starts an ordinary ZIP archive and PK 05 06 one without entries. compare takes at
  // most what head holds, so a head of fewer than four bytes does not match.
  if (head.compare(0, 4, "PK\x03\x04") == 0 || head.compare(0, 4, std::string("PK\x05\x06", 4)) == 0)
    return "is a ZIP archive, as Office 2007 and later files (.xlsx) are; Tessel reads Excel "
           "97-2003 workbooks (.xls)";
  return "is not a compound file (it lacks the signature D0 CF 11 E0 A1 B1 1A E1)";
}

}  // namespace tessel::cli
