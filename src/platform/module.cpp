// The installation-root rule, the same on every target; the backends find the binary.
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/module.h"

namespace tessel::platform {

//   TESSEL_ROOT=/opt/t/ => "/opt/t"   TESSEL_ROOT=/ => "/"   TESSEL_ROOT=C:\ => "C:\"
//   TESSEL_ROOT unset or empty => the folder of the library binary
std::wstring installation_root() {
  std::optional<std::wstring> env = environment_variable(L"TESSEL_ROOT");
  if (!env || env->empty()) return library_folder();
  std::wstring root = std::move(*env);
  auto is_drive_root = [&] { return root.size() == 3 && root[1] == L':'; };
  while (root.size() > 1 && is_path_separator(root.back()) && !is_drive_root()) root.pop_back();
  return root;
}

}  // namespace tessel::platform
