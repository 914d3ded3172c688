// The members of IQvFiler as the POSIX type information presents them; the same names,
// dispatch identifiers, parameters and help strings as resources/TesselLib.idl.
#pragma once

#include "platform/type_info.h"

namespace tessel::host {

const platform::DispatchInterface& filer_dispatch_interface();

}  // namespace tessel::host
