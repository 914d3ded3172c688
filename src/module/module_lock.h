// The module's lock count: every live COM object of the library and every locked class
// factory holds one, and the library may be unloaded only while it is zero.
#pragma once

namespace tessel::module {

void lock();
void unlock();
long lock_count();

}  // namespace tessel::module
