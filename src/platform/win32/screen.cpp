// LOGPIXELSX of the desktop's window device context (a null window is the whole screen).
#include "platform/screen.h"
#include "platform/win32/windows.h"

namespace tessel::platform {

int screen_dpi_x() {
  HDC dc = GetWindowDC(nullptr);
  if (dc == nullptr) return 96;
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(nullptr, dc);
  return dpi > 0 ? dpi : 96;
}

}  // namespace tessel::platform
