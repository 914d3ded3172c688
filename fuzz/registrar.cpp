// Registry scripts from outside bytes (taken as UTF-8): parsed, registered and unregistered
// over the in-process registry, which starts empty for every input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "module/registrar.h"
#include "platform/posix/registry_tree.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::wstring script = tessel::platform::from_utf8(
      std::string_view(reinterpret_cast<const char*>(data), size));
  std::vector<tessel::module::RegistrarReplacement> replacements = {
      {L"MODULE", L"/opt/tessel/lib/libtessel.so"},
      {L"APPID", L"{563C6665-FB33-4AFF-9F93-33D4FA435B81}"},
  };
  tessel::platform::posix::registry_clear();
  if (SUCCEEDED(tessel::module::run_registrar_script(script, true, replacements)))
    tessel::module::run_registrar_script(script, false, replacements);
  tessel::platform::posix::registry_clear();
  return 0;
}
