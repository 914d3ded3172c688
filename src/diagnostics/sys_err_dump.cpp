// The crash dump writer: minidumps, the report, and their archive. Names are built in fixed
// buffers and the minidump is written before anything that allocates, since the caller may
// be a crash handler on a damaged heap.
#include <tessel/sys_err_dump.h>
#include <tessel/zip.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <system_error>
#include <thread>

#include "diagnostics/crash_report.h"
#include "diagnostics/dump_option.h"
#include "diagnostics/minidump_call.h"
#include "diagnostics/path_buffer.h"
#include "platform/clock.h"
#include "platform/minidump.h"
#include "platform/folder_tree.h"
#include "platform/fs.h"
#include "platform/private_file.h"
#include "platform/thread.h"

using tessel::diagnostics::PathBuffer;
namespace platform = tessel::platform;
namespace diagnostics = tessel::diagnostics;

ULONG CQvSysErrDump::m_ulErrCount = 0;

namespace {

std::atomic_ref<ULONG> error_count() { return std::atomic_ref<ULONG>(CQvSysErrDump::m_ulErrCount); }

// 0 to 99, as rand() % 100 would give, from a generator that takes no lock: the C library's
// rand() may hold one that the crashed thread owned.
unsigned long random_percent() {
  static std::atomic<std::uint64_t> state{0};
  std::uint64_t x = state.load(std::memory_order_relaxed);
  std::uint64_t next;
  do {
    next = x;
    if (next == 0) {
      platform::LocalTime t = platform::local_time();
      next = 0x9E3779B97F4A7C15ull ^ (static_cast<std::uint64_t>(t.millisecond) << 32) ^
             (static_cast<std::uint64_t>(t.second) << 16) ^ platform::current_thread_id();
    }
    next ^= next << 13;
    next ^= next >> 7;
    next ^= next << 17;
  } while (!state.compare_exchange_weak(x, next, std::memory_order_relaxed));
  return static_cast<unsigned long>((next >> 33) % 100);
}

// "%04d-%02d-%02d-%02d-%02d-%02d-%02d-%02d": the local time to the millisecond and 0-99.
PathBuffer stamp() {
  platform::LocalTime t = platform::local_time();
  PathBuffer s;
  const int fields[] = {t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond};
  for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i) {
    if (i != 0) s.append(L"-");
    s.append_number(static_cast<unsigned long>(fields[i]), i == 0 ? 4 : 2);
  }
  s.append(L"-").append_number(random_percent(), 2);
  return s;
}

PathBuffer diagnostics_folder() {
  return PathBuffer(platform::diagnostics_folder().c_str());
}

struct DumpRequest {
  void* handle;
  std::uint32_t type;
  std::uint32_t thread_id;
  bool result;
};

// Without exception information the dump shows the caller as it is, so it is written from a
// thread of its own while the caller waits.
bool write_from_own_thread(DumpRequest& request) {
  try {
    std::thread writer = platform::start_thread([&request] {
      request.result = diagnostics::write_minidump_file(request.handle, request.type, nullptr,
                                                        request.thread_id);
    });
    writer.join();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

CQvSysErrDump::CQvSysErrDump() = default;
CQvSysErrDump::CQvSysErrDump(const CQvSysErrDump&) = default;
CQvSysErrDump& CQvSysErrDump::operator=(const CQvSysErrDump&) = default;
CQvSysErrDump::~CQvSysErrDump() = default;

unsigned long CQvSysErrDump::GetErrCount() { return error_count().load(); }

unsigned long CQvSysErrDump::IncreaseErrCount() { return error_count().fetch_add(1); }

int CQvSysErrDump::GetDefDumpPath(unsigned long size, wchar_t* buffer) {
  if (buffer == nullptr || size == 0) return 1;
  std::wstring folder = platform::diagnostics_folder();
  std::size_t n = folder.size() < size - 1 ? folder.size() : size - 1;
  folder.copy(buffer, n);
  buffer[n] = 0;
  return 1;
}

int CQvSysErrDump::DumpExceptionInfoFile(EXCEPTION_POINTERS* pointers, EDumpLevel level,
                                         const wchar_t* path) {
  if (path == nullptr || *path == 0) return 0;
  PathBuffer target(path);
  if (target.overflowed()) return 0;
  if (!platform::create_folder_tree(target.folder_part().c_str())) return 0;
  platform::PrivateFile file;
  if (!file.create(target.c_str(), platform::PrivateFile::Sharing::Exclusive)) return 0;

  DumpRequest request{file.native_handle(), diagnostics::minidump_type(level),
                      platform::current_thread_id(), false};
  if (pointers != nullptr || !write_from_own_thread(request))
    request.result = diagnostics::write_minidump_file(request.handle, request.type, pointers,
                                                      request.thread_id);
  // A dump that failed leaves no file rather than a broken one.
  if (!request.result) return 0;
  return file.commit() ? 1 : 0;
}

void CQvSysErrDump::DumpVEHInfoFile(EXCEPTION_POINTERS* pointers) {
  PathBuffer folder = diagnostics_folder();
  platform::create_directory(folder.c_str());
  PathBuffer path(folder);
  path.append(L"CrashDmp").append(stamp()).append(L"-VEH.dmp");
  if (path.overflowed()) return;
  DumpExceptionInfoFile(pointers, Data, path.c_str());
}

void CQvSysErrDump::DumpLogFile(EExceptionType type, EDumpLevel level, const wchar_t* path) {
  if (path == nullptr || *path == 0) return;
  try {
    diagnostics::write_report(path, type, level);
  } catch (...) {
    // Out of memory while gathering the facts: the report is not written.
  }
}

void CQvSysErrDump::DumpSysError(EXCEPTION_POINTERS* pointers, EExceptionType type,
                                 EDumpLevel level, bool countError, const wchar_t* folder,
                                 const wchar_t* archiveName, wchar_t* archivePathOut) {
  PathBuffer base = folder != nullptr ? PathBuffer(folder) : diagnostics_folder();
  if (!base.overflowed()) platform::create_directory(base.c_str());
  if (countError) IncreaseErrCount();
  const wchar_t* primary = GetErrCount() == 1 ? L"-Primary" : L"";
  PathBuffer s = stamp();

  PathBuffer dump_name, report_name;
  dump_name.append(L"CrashDmp").append(s).append(primary).append(L".dmp");
  report_name.append(L"ErrorInfo").append(s).append(primary).append(L".log");
  PathBuffer dump_path(base), report_path(base), archive_path(base);
  dump_path.append(dump_name);
  report_path.append(report_name);
  if (archiveName != nullptr)
    archive_path.append(archiveName);
  else
    archive_path.append(L"QuilletCrashInfo").append(s).append(primary).append(L".zip");
  // A name that does not fit in its buffer would land somewhere else: nothing is written.
  bool names_fit = !base.overflowed() && !dump_path.overflowed() && !report_path.overflowed() &&
                   !archive_path.overflowed();

  if (names_fit) {
    DumpExceptionInfoFile(pointers, level, dump_path.c_str());
    if (type == Unhandled && level == Normal) {
      int extra = diagnostics::dump_type_option();
      if (extra == 1 || extra == 2) {
        PathBuffer extra_path(base);
        extra_path.append(L"CrashDmp").append(s).append(primary).append(extra == 1 ? L"-Full.dmp"
                                                                                   : L"-Data.dmp");
        if (!extra_path.overflowed())
          DumpExceptionInfoFile(pointers, static_cast<EDumpLevel>(extra), extra_path.c_str());
      }
    }
    DumpLogFile(type, level, report_path.c_str());

    // The archive is made under a name of its own and takes its real name only once it is
    // complete, so a failure leaves no broken archive and keeps the loose files.
    platform::PrivateFile archive;
    bool packed = false;
    if (archive.create(archive_path.c_str(), platform::PrivateFile::Sharing::Exclusive)) {
      HZIP zip = CreateZipHandle(archive.native_handle(), nullptr);
      if (zip != nullptr) {
        ZRESULT added_report = ZipAdd(zip, report_name.c_str(), report_path.c_str());
        ZRESULT added_dump = ZipAdd(zip, dump_name.c_str(), dump_path.c_str());
        ZRESULT closed = CloseZipZ(zip);
        packed = added_report == ZR_OK && added_dump == ZR_OK && closed == ZR_OK &&
                 archive.commit();
      }
    }
    if (packed) {
      platform::remove_file(dump_path.c_str());
      platform::remove_file(report_path.c_str());
    }
  }

  if (archivePathOut != nullptr) {
    if (names_fit)
      archive_path.copy_to(archivePathOut, PathBuffer::kCapacity);
    else
      archivePathOut[0] = 0;
  }
}
