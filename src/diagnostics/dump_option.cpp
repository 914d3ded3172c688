// "DumpType" from the host's configuration-option object.
#include "diagnostics/dump_option.h"

namespace tessel::diagnostics {

int dump_type_option() { return 0; }

}  // namespace tessel::diagnostics
