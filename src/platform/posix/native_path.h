// POSIX backend only: the byte form of a wide path.
#pragma once

#include <string>

namespace tessel::platform {
std::string native_path(const std::wstring& path);
}
