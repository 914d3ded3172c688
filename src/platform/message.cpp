// The replaceable error-box handler, shared by both backends.
#include <atomic>

#include "platform/message.h"

namespace tessel::platform {

void show_error_box_default(const std::wstring& text);

namespace {
std::atomic<ErrorBoxHandler> g_handler{nullptr};
}

ErrorBoxHandler set_error_box_handler(ErrorBoxHandler handler) { return g_handler.exchange(handler); }

void show_error_box(const std::wstring& text) {
  if (ErrorBoxHandler h = g_handler.load()) {
    h(text.c_str());
    return;
  }
  show_error_box_default(text);
}

}  // namespace tessel::platform
