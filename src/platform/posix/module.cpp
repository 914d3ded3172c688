// The library's folder from dladdr, and the string table compiled in (Windows keeps it as a
// resource of the DLL).
#include <dlfcn.h>

#include "platform/module.h"
#include "platform/posix/native_path.h"
#include "platform/text.h"
#include "platform/string_table.h"

namespace tessel::platform {

std::wstring library_folder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&library_folder), &info) == 0 ||
      info.dli_fname == nullptr)
    return {};
  std::string file = info.dli_fname;
  std::size_t slash = file.rfind('/');
  if (slash == std::string::npos) return {};
  return from_native_path(file.substr(0, slash == 0 ? 1 : slash));
}

bool load_string(unsigned id, std::wstring& out) {
  for (const auto& entry : kStringTable) {
    if (entry.id == id) {
      out = entry.text;
      return true;
    }
  }
  return false;
}

}  // namespace tessel::platform
