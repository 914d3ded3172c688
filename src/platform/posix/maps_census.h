// The address-space census taken from the text of /proc/PID/maps, kept apart from reading the
// file so that any maps text can be counted.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/system_info.h"

namespace tessel::platform {

// Counts the mappings below `limit` (a mapping across it counts up to it) and the gaps
// between them as free. A file with an executable mapping is a loaded module: all its
// mappings count as image, other files' as mapped. Anonymous memory and the kernel's named
// areas ([heap], [stack], ...) are private, [vdso] and [vvar] image. A mapping with no access
// at all is reserved, any other committed. Lines that do not parse are skipped.
//   "1000-3000 r-xp 0 08:01 5 /lib/a.so" => committed image 0x2000, free 0x1000 below it
AddressCensus census_of_maps(std::string_view maps, std::uint64_t limit);

// The sum of the mappings' sizes below `limit`.
std::uint64_t mapped_bytes(std::string_view maps, std::uint64_t limit);

}  // namespace tessel::platform
