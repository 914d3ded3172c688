// Code-page conversions over WideCharToMultiByte and MultiByteToWideChar.
#include "platform/text.h"
#include "platform/win32/windows.h"

namespace tessel::platform {
namespace {

// Converts between wide text and code-page bytes. narrow and widen call the system twice, first
// without a buffer to learn the length and then to fill a string of that length; a failed first
// call gives an empty string. The ANSI functions return that result as it is, while to_code_page
// also checks for substituted characters.
std::string narrow(UINT cp, std::wstring_view text, DWORD flags, BOOL* used_default) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, used_default);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, used_default);
  return out;
}

std::wstring widen(UINT cp, std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  int n = MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    MultiByteToWideChar(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

}  // namespace

std::string to_ansi(std::wstring_view text) { return narrow(CP_ACP, text, 0, nullptr); }
std::wstring from_ansi(std::string_view text) { return widen(CP_ACP, text, 0); }
unsigned ansi_code_page() { return GetACP(); }

bool to_code_page(unsigned code_page, std::wstring_view text, std::string& out) {
  BOOL used_default = FALSE;
  bool utf = code_page == CP_UTF8 || code_page == 1200;
  // For CP_UTF8 the system accepts neither this flag nor a used-default pointer. Elsewhere the
  // flag keeps look-alike characters from passing as converted.
  out = narrow(code_page, text, utf ? 0 : WC_NO_BEST_FIT_CHARS, utf ? nullptr : &used_default);
  if (used_default) {
    // Keep what converted before the first character the code page lacks.
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
      BOOL bad = FALSE;
      std::string piece = narrow(code_page, text.substr(i, 1), WC_NO_BEST_FIT_CHARS, &bad);
      if (bad) break;
      kept += piece;
    }
    out = kept;
    return false;
  }
  return true;
}

bool from_code_page(unsigned code_page, std::string_view bytes, std::wstring& out) {
  out = widen(code_page, bytes, 0);
  // Empty input is a success; an empty result from other input means the conversion failed.
  return !bytes.empty() ? !out.empty() : true;
}

}  // namespace tessel::platform
