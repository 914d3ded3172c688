// "DumpType" through the library's integer option lookup.
#include "diagnostics/dump_option.h"

#include "host/option_lookup.h"

namespace tessel::diagnostics {

int dump_type_option() { return host::GetIntOption(L"DumpType", 0); }

}  // namespace tessel::diagnostics
