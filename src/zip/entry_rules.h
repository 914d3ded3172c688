// The rules that depend on an entry alone: its method by name, and whether its bytes are a
// Windows executable (for the owner-execute bit of its attributes).
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace tessel::zip {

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
