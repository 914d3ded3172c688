// POSIX backend only: a wide path and the bytes the system knows it by. A file name is any
// byte string; bytes that are not UTF-8 travel in the wide form as escapes (see
// from_utf8_escaped), so every name read from the system can be opened again.
#pragma once

#include <string>
#include <string_view>

namespace tessel::platform {
// The path's bytes; empty (which names no file, so the call fails) when the path holds text
// that has no byte form, rather than a name that would reach another file.
std::string native_path(const std::wstring& path);
std::wstring from_native_path(std::string_view bytes);
}
