// Why a structured-storage call failed, in the terms a caller can act on.
#pragma once

#include "platform/storage.h"

namespace tessel::storage {

enum class Failure {
  None,
  NotFound,         // no such file or folder
  Locked,           // another opener holds the file
  AccessDenied,     // read-only file or medium, or no permission
  NotCompoundFile,  // the bytes are not a compound file at all
  Damaged,          // a compound file whose structure is broken
  OutOfMemory,
  DiskFull,
  Moved,            // the open file's path no longer names it (deleted or renamed away)
  Other,
};

//   S_OK => None   STG_E_FILENOTFOUND => NotFound   STG_E_SHAREVIOLATION => Locked
//   STG_E_FILEALREADYEXISTS (from an open) => NotCompoundFile   STG_E_DOCFILECORRUPT => Damaged
Failure failure_of(HRESULT hr, bool opening);

}  // namespace tessel::storage
