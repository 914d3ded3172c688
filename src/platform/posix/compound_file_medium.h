// POSIX compound file: the file a compound file lives on, held with a lock for as long as it
// is open, as Windows holds a docfile opened with a share mode.
#pragma once

#include <memory>
#include <string>

#include "platform/posix/compound_file_format.h"

namespace tessel::platform::cfb {

enum class FileDisposition { OpenExisting, CreateNew, CreateOrTruncate };

struct FileRequest {
  std::string path;  // native form
  FileDisposition disposition = FileDisposition::OpenExisting;
  bool write = false;
  // Exclusive: no other opener at all. Shared: other shared openers (readers that deny only
  // writers) may have it too. A file held exclusively refuses every other opener.
  bool exclusive = true;
  bool delete_on_close = false;
};

// Opens (or creates) the file and takes its lock. Failures: STG_E_FILENOTFOUND,
// STG_E_PATHNOTFOUND, STG_E_ACCESSDENIED, STG_E_FILEALREADYEXISTS (CreateNew on an existing
// file), STG_E_SHAREVIOLATION (another opener holds it), STG_E_TOOMANYOPENFILES,
// STG_E_INVALIDNAME. An existing file is cut to nothing only after its lock was taken.
HRESULT open_file_medium(const FileRequest& request, std::unique_ptr<Medium>& out);

}  // namespace tessel::platform::cfb
