// POSIX backend only: the MDMP file structures Tessel writes (little-endian, 4-byte packing),
// with the Linux extension stream numbers that LLDB and the Breakpad processor read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessel::platform::mdmp {

// Lays out the records of a dump so that a filled struct can go to disk byte for byte. A reader
// starts at Header, follows StreamDirectoryRva to an array of NumberOfStreams Directory entries,
// and reaches each stream through the entry's LocationDescriptor. An Rva is a byte offset from the
// start of the file, not an address in the dumped process. The assertions at the end pin the
// layout at compile time, because a shifted field would otherwise go unnoticed until a reader
// misread it.
constexpr std::uint32_t kSignature = 0x504D444D;  // "MDMP"
constexpr std::uint32_t kVersion = 0xA793;

enum StreamType : std::uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMemory64ListStream = 9,
  kCommentStreamA = 10,
  kMiscInfoStream = 15,
  kLinuxProcStatus = 0x47670004,
  kLinuxMaps = 0x47670009,
};

// Stored little-endian, the bytes in the file are 4C 45 70 42, the reverse of the order the
// letters are read in here.
constexpr std::uint32_t kCodeViewElf = 0x4270454C;  // "BpEL", then the GNU build-id bytes
constexpr std::uint16_t kArchitectureAmd64 = 9;
constexpr std::uint32_t kPlatformLinux = 0x8201;
// Bit for MiscInfo::Flags1 that marks ProcessId as valid; it does not cover the three time fields.
constexpr std::uint32_t kMiscProcessId = 0x1;

#pragma pack(push, 4)

// Both fields are 32 bits wide, so the data must start within the first 4 GiB of the file.
struct LocationDescriptor {
  std::uint32_t DataSize;
  std::uint32_t Rva;
};

struct Header {
  std::uint32_t Signature;
  std::uint32_t Version;
  std::uint32_t NumberOfStreams;
  std::uint32_t StreamDirectoryRva;
  std::uint32_t CheckSum;
  std::uint32_t TimeDateStamp;
  std::uint64_t Flags;
};

struct Directory {
  std::uint32_t StreamType;
  LocationDescriptor Location;
};

struct MemoryDescriptor {
  std::uint64_t StartOfMemoryRange;
  LocationDescriptor Memory;
};

// Has no Rva: the bytes of the ranges lie back to back, in list order, from one base offset. After
// ranges of 0x1000 and 0x2000 bytes the third begins at base + 0x3000, so data written in another
// order would be credited to the wrong addresses.
struct MemoryDescriptor64 {
  std::uint64_t StartOfMemoryRange;
  std::uint64_t DataSize;
};

struct Thread {
  std::uint32_t ThreadId;
  std::uint32_t SuspendCount;
  std::uint32_t PriorityClass;
  std::uint32_t Priority;
  std::uint64_t Teb;
  MemoryDescriptor Stack;
  LocationDescriptor ThreadContext;
};

struct FixedFileInfo {
  std::uint32_t words[13];
};

struct Module {
  std::uint64_t BaseOfImage;
  std::uint32_t SizeOfImage;
  std::uint32_t CheckSum;
  std::uint32_t TimeDateStamp;
  std::uint32_t ModuleNameRva;
  FixedFileInfo VersionInfo;
  LocationDescriptor CvRecord;
  LocationDescriptor MiscRecord;
  // The fields before this one end at 92, which is not a multiple of 8. Without the 4-byte packing
  // it would move to 96 and Module would grow from 108 to 112 bytes, putting later entries of a
  // module array in the wrong place.
  std::uint64_t Reserved0;
  std::uint64_t Reserved1;
};

struct ExceptionInfo {
  std::uint32_t ExceptionCode;
  std::uint32_t ExceptionFlags;
  // Address of a chained record in the dumped process; the field of the same name in
  // ExceptionStream is the embedded struct itself.
  std::uint64_t ExceptionRecord;
  std::uint64_t ExceptionAddress;
  std::uint32_t NumberParameters;
  // Packing adds no padding here, so this field is what keeps ExceptionInformation at offset 32
  // instead of 28.
  std::uint32_t UnusedAlignment;
  std::uint64_t ExceptionInformation[15];
};

struct ExceptionStream {
  std::uint32_t ThreadId;
  std::uint32_t Alignment;
  ExceptionInfo ExceptionRecord;
  LocationDescriptor ThreadContext;
};

struct SystemInfo {
  std::uint16_t ProcessorArchitecture;
  std::uint16_t ProcessorLevel;
  std::uint16_t ProcessorRevision;
  std::uint8_t NumberOfProcessors;
  std::uint8_t ProductType;
  std::uint32_t MajorVersion;
  std::uint32_t MinorVersion;
  std::uint32_t BuildNumber;
  std::uint32_t PlatformId;
  std::uint32_t CSDVersionRva;
  std::uint16_t SuiteMask;
  std::uint16_t Reserved2;
  std::uint32_t VendorId[3];
  std::uint32_t VersionInformation;
  std::uint32_t FeatureInformation;
  std::uint32_t AMDExtendedCpuFeatures;
};

struct MiscInfo {
  // Size of this struct, 24 for the layout here; readers use it to tell which fields are present.
  std::uint32_t SizeOfInfo;
  std::uint32_t Flags1;
  std::uint32_t ProcessId;
  std::uint32_t ProcessCreateTime;
  std::uint32_t ProcessUserTime;
  std::uint32_t ProcessKernelTime;
};

#pragma pack(pop)

static_assert(sizeof(LocationDescriptor) == 8);
static_assert(sizeof(Header) == 32);
static_assert(offsetof(Header, NumberOfStreams) == 8);
static_assert(offsetof(Header, StreamDirectoryRva) == 12);
static_assert(offsetof(Header, TimeDateStamp) == 20);
static_assert(offsetof(Header, Flags) == 24);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(MemoryDescriptor) == 16);
static_assert(offsetof(MemoryDescriptor, Memory) == 8);
static_assert(sizeof(MemoryDescriptor64) == 16);
static_assert(sizeof(Thread) == 48);
static_assert(offsetof(Thread, Teb) == 16);
static_assert(offsetof(Thread, Stack) == 24);
static_assert(offsetof(Thread, ThreadContext) == 40);
static_assert(sizeof(FixedFileInfo) == 52);
static_assert(sizeof(Module) == 108);
static_assert(offsetof(Module, SizeOfImage) == 8);
static_assert(offsetof(Module, ModuleNameRva) == 20);
static_assert(offsetof(Module, VersionInfo) == 24);
static_assert(offsetof(Module, CvRecord) == 76);
static_assert(offsetof(Module, MiscRecord) == 84);
static_assert(offsetof(Module, Reserved0) == 92);
static_assert(sizeof(ExceptionInfo) == 152);
static_assert(offsetof(ExceptionInfo, ExceptionAddress) == 16);
static_assert(offsetof(ExceptionInfo, NumberParameters) == 24);
static_assert(offsetof(ExceptionInfo, ExceptionInformation) == 32);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(offsetof(ExceptionStream, ExceptionRecord) == 8);
static_assert(offsetof(ExceptionStream, ThreadContext) == 160);
static_assert(sizeof(SystemInfo) == 56);
static_assert(offsetof(SystemInfo, NumberOfProcessors) == 6);
static_assert(offsetof(SystemInfo, MajorVersion) == 8);
static_assert(offsetof(SystemInfo, PlatformId) == 20);
static_assert(offsetof(SystemInfo, CSDVersionRva) == 24);
static_assert(offsetof(SystemInfo, VendorId) == 32);
static_assert(offsetof(SystemInfo, VersionInformation) == 44);
static_assert(sizeof(MiscInfo) == 24);

}  // namespace tessel::platform::mdmp
