// The Windows runtime's white space: the runtime's own classification.
#include <cwctype>

#include "platform/crt_space.h"

namespace tessel::platform {

bool is_crt_space(char16_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

}  // namespace tessel::platform
