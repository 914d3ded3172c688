// POSIX has no desktop device context: the library runs headless there, at the standard 96.
#include "platform/screen.h"

namespace tessel::platform {

int screen_dpi_x() { return 96; }

}  // namespace tessel::platform
