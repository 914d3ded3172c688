// Facts about the library's own binary: where it is installed and its string table.
#pragma once

#include <string>

namespace tessel::platform {

// The installation root with no trailing separator: the environment variable TESSEL_ROOT when
// it is set and not empty, else the folder of the library binary.
std::wstring installation_root();
// The folder of the library binary with no trailing separator; empty when unknown (backend).
std::wstring library_folder();

// Entry `id` of the library's string table; false when there is none.
bool load_string(unsigned id, std::wstring& out);

}  // namespace tessel::platform
