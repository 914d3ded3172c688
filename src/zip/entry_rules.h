// The rules that depend on an entry alone: the name it is stored under, its method by name,
// and whether its bytes are a Windows executable (for the owner-execute bit of its attributes).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tessel::zip {

// Why a name given for an entry cannot be stored.
enum class NameFault {
  None,
  Length,    // empty, or more than 259 characters or bytes
  Absolute,  // begins with a separator: extracted, it would land wherever it names
  Drive,     // begins with a drive letter and ':'
  Parent,    // has a ".." component, which climbs out of the folder it is extracted into
  Encoding,  // has characters the archive's code page cannot hold (an undecodable byte of a
             // file name, or one the ANSI code page lacks)
};

struct EntryName {
  std::wstring text;  // '/' between folders; a folder's name ends with '/'
  std::string bytes;  // as stored: the ANSI code page
  bool utf8 = false;  // the bytes are UTF-8 and not plain ASCII, which flag bit 11 declares
};

// The name an entry is stored under. Backslashes become slashes before any test, so a name
// cannot pass as harmless in one form and be extracted in the other.
//   "dir\\file.txt" => "dir/file.txt"       "dir" (folder) => "dir/"
//   "../evil", "a/../../b", "a/.."     => Parent
//   "/etc/x", "\\abs", "//host/share" => Absolute
//   "C:\\x", "c:x"                    => Drive
//   "a..b", "..a", "./a", "a/./b"      => stored as they are
NameFault make_entry_name(std::wstring_view zip_name, bool folder, EntryName& out);
// Words for a fault, for messages: "it begins with a drive letter", ...
const char* name_fault_text(NameFault fault);

// Stored for names ending in an extension of an already compressed format, ignoring case:
//   "a.zip", "B.ZIP", "x.tar.gz", "p.tgz", "q.Z"  => stored
//   "notes.txt", "README", "dot."                 => deflated
bool stored_by_name(std::wstring_view name);

// Reads up to `size` bytes at `offset` into `buffer`; the count read, or -1.
using ReadAt = std::function<std::int64_t(std::uint64_t offset, void* buffer, std::size_t size)>;

// A file longer than 40 bytes that starts with "MZ" and whose header offset at byte 60 names,
// before the last 52 bytes, one of the signatures "MZ", "NE", "LE" or "PE\0\0".
bool is_executable(std::uint64_t file_size, const ReadAt& read_at);

}  // namespace tessel::zip
