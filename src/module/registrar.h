// The registrar: runs registry scripts in the language of ATL's .rgs files over the
// platform's registry.
//
//   HKCR
//   {
//     NoRemove CLSID                      never removed on unregistration
//     {
//       ForceRemove {GUID} = s 'Name'     replaced whole on registration, removed whole after
//       {
//         InprocServer32 = s '%MODULE%'   %NAME% from the replacement table, %% is a '%'
//         {
//           val ThreadingModel = s 'Apartment'    a named value, not a key
//         }
//       }
//     }
//     Delete 'Old.Name'                   removed on registration
//   }
//
// Roots: HKCR, HKCU, HKLM, HKU, HKCC and their HKEY_ names. Value types: s (string), d
// (DWORD, decimal or 0x hex), b (hex byte pairs), m (strings separated by \0). Names are
// quoted with ' (a doubled '' stands for one) or run to the next blank. Keywords and root
// names ignore case. Replacements expand inside a name or value, so their text can never
// end a quoted name or start a new statement.
//
// A script is parsed whole before anything is written: a malformed one changes nothing.
#pragma once

#include <tessel/win32.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace tessel::module {

struct RegistrarReplacement {
  std::wstring name;
  std::wstring value;
};

struct RegistrarValue {
  platform::RegistryType type = platform::RegistryType::None;
  std::vector<std::uint8_t> data;
};

struct RegistrarKey {
  enum class Kind { Key, ForceRemove, NoRemove, Value, Delete };
  Kind kind = Kind::Key;
  std::wstring name;
  bool has_value = false;
  RegistrarValue value;  // the key's default value, or the named value itself
  std::vector<RegistrarKey> children;
};

struct RegistrarRoot {
  platform::RegistryRoot root;
  std::vector<RegistrarKey> keys;
};

// Limits: scripts up to 1 MiB, keys nested 32 deep, data up to 64 KiB per value.
inline constexpr std::size_t kMaxScriptLength = 1u << 20;
inline constexpr int kMaxKeyDepth = 32;
inline constexpr std::size_t kMaxValueBytes = 64u * 1024;

// The registrar's result for a malformed script (DISP_E_EXCEPTION, as ATL's registrar gives).
inline constexpr HRESULT kRegistrarSyntaxError = static_cast<HRESULT>(0x80020009u);

// Parses `script` with the replacements applied. On failure `error` says what and where
// ("line 3: ...").
bool parse_registrar_script(std::wstring_view script,
                            const std::vector<RegistrarReplacement>& replacements,
                            std::vector<RegistrarRoot>& out, std::wstring& error);

// Parses and runs `script`: registration when `do_register`, else unregistration. Returns
// S_OK, kRegistrarSyntaxError, or the first registry failure as an HRESULT (and stops there).
HRESULT run_registrar_script(std::wstring_view script, bool do_register,
                             const std::vector<RegistrarReplacement>& replacements);

}  // namespace tessel::module
