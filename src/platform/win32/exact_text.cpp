// Exact ANSI conversion on Windows: WideCharToMultiByte without best-fit substitutes, asked to
// tell when it had to fall back to the default character.
#include "platform/exact_text.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

bool to_ansi_exact(std::wstring_view text, std::string& out) {
  out.clear();
  if (text.empty()) return true;
  if (text.size() > 0x7FFFFFFF) return false;
  const int length = static_cast<int>(text.size());
  // A UTF-8 system code page takes neither flag nor default character; it reports unpaired
  // surrogates as invalid instead.
  const bool utf8 = GetACP() == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* used = utf8 ? nullptr : &used_default;
  int need = WideCharToMultiByte(CP_ACP, flags, text.data(), length, nullptr, 0, nullptr, used);
  if (need <= 0 || used_default) return false;
  out.resize(static_cast<std::size_t>(need));
  int got = WideCharToMultiByte(CP_ACP, flags, text.data(), length, out.data(), need, nullptr,
                                used);
  return got == need && !used_default;
}

}  // namespace tessel::platform
