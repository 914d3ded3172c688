// Unpredictable bytes from the system's cryptographic generator.
#pragma once

#include <cstddef>

namespace tessel::platform {

// Fills `size` bytes; false if the system could not provide them.
bool secure_random(void* buffer, std::size_t size);

}  // namespace tessel::platform
