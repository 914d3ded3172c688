// Tessel's own compound file ([MS-CFB] version 3): IStorage and IStream over a document on
// any medium. On POSIX the structured-storage calls (StgOpenStorage, StgCreateDocfile) are
// these; on Windows they are ole32's, and these stand beside them.
#pragma once

#include <memory>
#include <string>

#include "storage/format.h"

namespace tessel::storage {

// Reads the compound file on `medium` and gives its root storage. `mode` is an STGM_* set
// (access and STGM_TRANSACTED count); `name` is what the root's Stat reports.
HRESULT open_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                     IStorage** storage);
// Writes a new, empty compound file to `medium` (which should be empty) and gives its root.
HRESULT create_storage(std::unique_ptr<Medium> medium, DWORD mode, std::u16string name,
                       IStorage** storage);

// StgOpenStorage and StgCreateDocfile over files, with the same arguments, rules and results.
HRESULT open_file(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                  DWORD reserved, IStorage** storage);
HRESULT create_file(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** storage);

}  // namespace tessel::storage
