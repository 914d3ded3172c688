// The integer option lookup: the one way the library reads a named integer setting, from the
// configuration-option object the host deposited with CQvGlobalData::SetCfgInternalOption.
#include "host/option_lookup.h"

#include <tessel/global_data.h>
#include <tessel/host_components.h>
#include <tessel/win32.h>

#include <string>

#include "platform/crt.h"
#include "platform/text.h"

namespace tessel::host {

int option_text_value(const char16_t* text, std::size_t units, int defaultValue) {
  if (text == nullptr || units == 0) return defaultValue;
  const std::wstring wide = tessel::platform::from_utf16(std::u16string_view(text, units));
  return tessel::platform::wtoi(wide.c_str());
}

int GetIntOption(const wchar_t* name, int defaultValue) {
  if (name == nullptr) return defaultValue;
  // Borrowed: the global data keeps its reference and hands out none.
  IUnknown* object = CQvGlobalData::GetCfgInternalOption();
  if (object == nullptr) return defaultValue;
  IQvCfgInternalOption* option = nullptr;
  if (FAILED(object->QueryInterface(IID_IQvCfgInternalOption, reinterpret_cast<void**>(&option))) ||
      option == nullptr)
    return defaultValue;
  BSTR value = nullptr;
  const HRESULT hr = option->GetInternalOption(name, &value);
  int result = defaultValue;
  if (SUCCEEDED(hr) && value != nullptr)
    result = option_text_value(reinterpret_cast<const char16_t*>(value), SysStringLen(value),
                               defaultValue);
  // A failing call may still have left a text behind; it is the caller's to free either way.
  SysFreeString(value);
  option->Release();
  return result;
}

}  // namespace tessel::host
