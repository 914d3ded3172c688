// Loaded modules: every ELF file that is mapped from its first byte, with the extent of its
// loadable segments, its writable segments and its GNU build-id, read from memory.
#include <elf.h>

#include <cstring>

#include "platform/posix/minidump_job.h"

namespace tessel::platform::minidump {
namespace {

// Turns the parsed mappings into a table of modules. collect_modules picks mappings that could
// start an ELF file and hands each to read_elf, which checks the headers in memory, derives load
// bias and extent, and passes note segments to find_build_id. Headers and notes are both staged in
// job.scratch, overwriting what an earlier step left there. The mappings must already be parsed,
// in ascending address order.
constexpr std::uint64_t kPage = 4096;
constexpr std::uint16_t kMaxHeaders = 64;
constexpr std::uint32_t kMaxNotes = 4096;

std::uint64_t page_down(std::uint64_t v) { return v & ~(kPage - 1); }
std::uint64_t page_up(std::uint64_t v) { return (v + kPage - 1) & ~(kPage - 1); }

}  // namespace

// Walks notes laid out as a 12-byte header, name and descriptor, the last two each padded to 4
// bytes. With name_size 4 and desc_size 20 at offset 0, the name is at 12, the descriptor at 16
// and the next note at 36.
void find_build_id(const unsigned char* bytes, std::size_t size, ModuleInfo& module) {
  std::size_t at = 0;
  while (at + 12 <= size) {
    std::uint32_t name_size, desc_size, type;
    std::memcpy(&name_size, bytes + at, 4);
    std::memcpy(&desc_size, bytes + at + 4, 4);
    std::memcpy(&type, bytes + at + 8, 4);
    std::size_t name_at = at + 12;
    std::size_t desc_at = name_at + ((static_cast<std::size_t>(name_size) + 3) & ~std::size_t{3});
    std::size_t next = desc_at + ((static_cast<std::size_t>(desc_size) + 3) & ~std::size_t{3});
    // Sizes come from mapped memory, so they are checked before name or descriptor is touched; a
    // note cut off by the buffer's end stops the walk.
    if (name_size > size || desc_size > size || next > size) return;
    if (type == NT_GNU_BUILD_ID && name_size == 4 && std::memcmp(bytes + name_at, "GNU", 4) == 0 &&
        desc_size > 0 && desc_size <= sizeof module.build_id) {
      std::memcpy(module.build_id, bytes + desc_at, desc_size);
      module.build_id_size = desc_size;
      return;
    }
    at = next;
  }
}

namespace {

// Fills `module` from the ELF headers at `base`; false when no x86-64 ELF file starts there.
bool read_elf(Job& job, std::uint64_t base, ModuleInfo& module) {
  Elf64_Ehdr header;
  if (!peek(job, base, &header, sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_machine != EM_X86_64 || (header.e_type != ET_DYN && header.e_type != ET_EXEC) ||
      header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
      header.e_phnum > kMaxHeaders || header.e_phoff > kPage * 16)
    return false;
  auto* headers = reinterpret_cast<Elf64_Phdr*>(job.scratch);
  if (!peek(job, base + header.e_phoff, headers, header.e_phnum * sizeof(Elf64_Phdr)))
    return false;

  std::uint64_t low = ~std::uint64_t{0}, high = 0;
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    const Elf64_Phdr& p = headers[i];
    if (p.p_type != PT_LOAD) continue;
    if (page_down(p.p_vaddr) < low) low = page_down(p.p_vaddr);
    if (p.p_vaddr + p.p_memsz > high) high = p.p_vaddr + p.p_memsz;
  }
  if (high <= low) return false;
  // ET_EXEC addresses are already absolute; ET_DYN ones shift so that the lowest page lands on
  // base. With low 0 and high 0x5234, an ET_DYN size becomes 0x6000.
  std::uint64_t bias = header.e_type == ET_DYN ? base - low : 0;
  module.base = base;
  module.size = page_up(bias + high) - base;

  // At most 64 headers of 56 bytes, 3584 in all, sit at the start of scratch, so notes placed 8192
  // bytes in cannot overwrite headers this loop still reads.
  unsigned char* notes = reinterpret_cast<unsigned char*>(job.scratch) + kPage * 2;
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    const Elf64_Phdr& p = headers[i];
    if (p.p_type == PT_LOAD && (p.p_flags & PF_W) != 0 && module.writable_count < 8) {
      module.writable[module.writable_count][0] = bias + p.p_vaddr;
      module.writable[module.writable_count][1] = bias + p.p_vaddr + p.p_memsz;
      ++module.writable_count;
    }
    if (p.p_type == PT_NOTE && module.build_id_size == 0 && p.p_memsz > 0) {
      std::size_t size = p.p_memsz > kMaxNotes ? kMaxNotes : static_cast<std::size_t>(p.p_memsz);
      if (peek(job, bias + p.p_vaddr, notes, size)) find_build_id(notes, size, module);
    }
  }
  return true;
}

}  // namespace

void collect_modules(Job& job) {
  for (std::size_t i = 0; i < job.mapping_count && job.module_count < job.module_capacity; ++i) {
    const Mapping& m = job.mappings[i];
    if (m.offset != 0 || m.path_size == 0 || job.maps_text[m.path_at] != '/' || m.inode == 0)
      continue;
    if (job.module_count > 0) {
      const ModuleInfo& last = job.modules[job.module_count - 1];
      if (m.start < last.base + last.size) continue;  // inside the previous module
    }
    ModuleInfo& module = job.modules[job.module_count];
    // read_elf needs build_id_size and writable_count to start at zero. The slot is counted only
    // after success, so a rejected mapping leaves it for the next candidate.
    module = ModuleInfo{};
    if (!read_elf(job, m.start, module)) continue;
    module.path_at = m.path_at;
    module.path_size = m.path_size;
    ++job.module_count;
  }
  // An extent may not reach into the next module.
  for (std::size_t i = 0; i + 1 < job.module_count; ++i) {
    ModuleInfo& module = job.modules[i];
    std::uint64_t next = job.modules[i + 1].base;
    if (module.base + module.size > next) module.size = next - module.base;
  }
}

}  // namespace tessel::platform::minidump
