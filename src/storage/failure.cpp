// The mapping from structured-storage results to failure kinds, the same for ole32's codes and
// for Tessel's own compound file.
#include "storage/failure.h"

namespace tessel::storage {

Failure failure_of(HRESULT hr, bool opening) {
  if (SUCCEEDED(hr)) return Failure::None;
  switch (static_cast<unsigned long>(hr)) {
    case static_cast<unsigned long>(STG_E_FILENOTFOUND):
      // An open file whose path has gone (commit) against a name that never was (open).
      return opening ? Failure::NotFound : Failure::Moved;
    case static_cast<unsigned long>(STG_E_PATHNOTFOUND): return Failure::NotFound;
    case static_cast<unsigned long>(STG_E_SHAREVIOLATION):
    case static_cast<unsigned long>(STG_E_LOCKVIOLATION): return Failure::Locked;
    case static_cast<unsigned long>(STG_E_ACCESSDENIED): return Failure::AccessDenied;
    // Windows answers "already exists" for an open of bytes that are no storage object.
    case static_cast<unsigned long>(STG_E_FILEALREADYEXISTS):
      return opening ? Failure::NotCompoundFile : Failure::Other;
    case static_cast<unsigned long>(STG_E_OLDFORMAT): return Failure::NotCompoundFile;
    case static_cast<unsigned long>(STG_E_INVALIDHEADER):
    case static_cast<unsigned long>(STG_E_DOCFILECORRUPT): return Failure::Damaged;
    case static_cast<unsigned long>(STG_E_INSUFFICIENTMEMORY):
    case static_cast<unsigned long>(E_OUTOFMEMORY): return Failure::OutOfMemory;
    case static_cast<unsigned long>(STG_E_MEDIUMFULL): return Failure::DiskFull;
    default: return Failure::Other;
  }
}

}  // namespace tessel::storage
