// Whether the library's start-up made everything it needs; when not, the module refuses to
// load (Windows) and its COM entry points answer E_UNEXPECTED.
#pragma once

namespace tessel::module {

bool module_ready();

}  // namespace tessel::module
