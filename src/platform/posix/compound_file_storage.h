// POSIX compound file: IStorage over a document on any medium. StgOpenStorage and
// StgCreateDocfile use it on files; tests and the fuzzer use it on memory.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/compound_file_format.h"

namespace tessel::platform::cfb {

// Reads the compound file on `medium` and gives its root storage. `mode` is an STGM_* set
// (access and STGM_TRANSACTED count); `name` is what the root's Stat reports.
HRESULT open_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                     IStorage** storage);
// Writes a new, empty compound file to `medium` (which should be empty) and gives its root.
HRESULT create_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                       IStorage** storage);

}  // namespace tessel::platform::cfb
