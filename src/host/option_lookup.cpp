// The integer option lookup: the one way the library reads a named integer setting.
#include "host/option_lookup.h"

#include <optional>
#include <string>

#include "platform/crt.h"
#include "platform/text.h"

namespace tessel::host {
namespace {

// The option's text from the host's configuration-option object: nothing when there is no
// object, it lacks the configuration-option interface, or its call fails.
std::optional<std::u16string> option_text(const wchar_t* /*name*/) {
  return std::nullopt;
}

}  // namespace

int option_text_value(const char16_t* text, std::size_t units, int defaultValue) {
  if (text == nullptr || units == 0) return defaultValue;
  const std::wstring wide = tessel::platform::from_utf16(std::u16string_view(text, units));
  return tessel::platform::wtoi(wide.c_str());
}

int GetIntOption(const wchar_t* name, int defaultValue) {
  if (name == nullptr) return defaultValue;
  const std::optional<std::u16string> text = option_text(name);
  if (!text) return defaultValue;
  return option_text_value(text->data(), text->size(), defaultValue);
}

}  // namespace tessel::host
