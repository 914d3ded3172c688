// The host's "DumpType" setting: which extra dump an unhandled exception at the Normal level
// gets (1 full, 2 data, anything else none).
#pragma once

namespace tessel::diagnostics {

int dump_type_option();

}  // namespace tessel::diagnostics
