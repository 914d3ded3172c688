// The screen's horizontal resolution in dots per inch: GetDeviceCaps(LOGPIXELSX) of the
// desktop's device context on Windows; 96 on POSIX, which has no screen of its own to ask.
#pragma once

namespace tessel::platform {

int screen_dpi_x();

}  // namespace tessel::platform
