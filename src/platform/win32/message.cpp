// Errors on Windows: GetLastError, FormatMessageW and MessageBoxW.
#include "platform/message.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

// Passes the thread's last error through, turns codes into system text and shows an error box.
unsigned long last_error() { return GetLastError(); }
void set_last_error(unsigned long code) { SetLastError(static_cast<DWORD>(code)); }

std::wstring system_error_message(unsigned long code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                           static_cast<DWORD>(code), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPWSTR>(&text), 0, nullptr);
  // A code without a system message gives an empty string. The line break that ends system
  // messages is kept, unlike in last_error_text.
  std::wstring out = n > 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
  if (text != nullptr) LocalFree(text);
  return out;
}

void show_error_box_default(const std::wstring& text) {
  // Blocks the calling thread until the user closes the box.
  MessageBoxW(nullptr, text.c_str(), L"", MB_ICONERROR);
}

}  // namespace tessel::platform
