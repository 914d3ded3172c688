// The record an HZIP points to: a kind (2 for a zip writer) and the writer itself.
#pragma once

#include <cstdint>

#include <tessel/zip.h>

namespace tessel::zip {
class ArchiveWriter;
constexpr std::uint32_t kZipWriterKind = 2;

// The writer behind a handle, or null for a null or foreign handle (for the library's tools).
ArchiveWriter* writer_of(HZIP hz);
}  // namespace tessel::zip

struct HZIP__ {
  std::uint32_t kind;
  tessel::zip::ArchiveWriter* writer;
};
static_assert(sizeof(void*) != 8 || sizeof(HZIP__) == 16, "the handle record is 16 bytes");
