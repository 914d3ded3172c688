// Windows COM: the system's runtime finds the library's classes through the registry or a
// manifest, so there is nothing to hook.
#include "platform/com.h"

namespace tessel::platform {

void set_library_class_source(ClassObjectSource) {}

}  // namespace tessel::platform
