// The exported functions of the zip writer: handle checks, the last result, messages.
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include <tessel/zip.h>

#include "zip/handle_record.h"
#include "zip/result.h"
#include "zip/writer.h"

namespace tessel::zip {
namespace {

// The three creation functions end here. On success the handle takes ownership of the writer,
// which CloseZipZ later deletes. A null writer gives a null handle, and the factory's own result
// is what gets recorded.
HZIP make_handle(std::unique_ptr<ArchiveWriter> writer, ZRESULT result,
                 unsigned long system_error = 0) {
  HZIP hz = nullptr;
  if (writer != nullptr) {
    // The unique_ptr keeps the writer until release(), so when this allocation fails the writer is
    // destroyed on return and the caller gets null with ZR_NOALLOC.
    hz = new (std::nothrow) HZIP__{kZipWriterKind, writer.get()};
    if (hz == nullptr)
      result = ZR_NOALLOC;
    else
      writer.release();
  }
  set_last_result(result, system_error);
  return hz;
}

// ZR_OK with the writer, or the code for a null or foreign handle.
ZRESULT check(HZIP hz, ArchiveWriter*& writer) {
  // Null must be ruled out before the kind is read through the pointer. On either failure `writer`
  // is left as the caller set it.
  if (hz == nullptr) return ZR_ARGS;
  if (hz->kind != kZipWriterKind || hz->writer == nullptr) return ZR_ZMODE;
  writer = hz->writer;
  return ZR_OK;
}

// Callers pass the operation's result as an argument, so the operation has already run when
// system_error() is read here. Without a writer the recorded system error becomes 0.
ZRESULT finish(ZRESULT result, const ArchiveWriter* writer = nullptr) {
  set_last_result(result, writer != nullptr ? writer->system_error() : 0);
  return result;
}

}  // namespace

// Unlike the exported functions, this leaves the last result alone.
ArchiveWriter* writer_of(HZIP hz) {
  ArchiveWriter* w = nullptr;
  return check(hz, w) == ZR_OK ? w : nullptr;
}

}  // namespace tessel::zip

using tessel::zip::ArchiveWriter;
using tessel::zip::check;
using tessel::zip::finish;

HZIP CreateZip(void* buffer, unsigned size, const char* password) {
  ZRESULT result = ZR_OK;
  auto writer = ArchiveWriter::in_memory(buffer, size, password, result);
  return tessel::zip::make_handle(std::move(writer), result);
}

HZIP CreateZip(const wchar_t* fileName, const char* password) {
  ZRESULT result = ZR_OK;
  unsigned long system_error = 0;
  auto writer = ArchiveWriter::to_file(fileName, password, result, system_error);
  return tessel::zip::make_handle(std::move(writer), result, system_error);
}

HZIP CreateZipHandle(void* handle, const char* password) {
  ZRESULT result = ZR_OK;
  auto writer = ArchiveWriter::to_handle(handle, password, result);
  return tessel::zip::make_handle(std::move(writer), result);
}

ZRESULT ZipAdd(HZIP hz, const wchar_t* zipName, const wchar_t* fileName) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  return finish(w->add_file(zipName, fileName), w);
}

ZRESULT ZipAdd(HZIP hz, const wchar_t* zipName, void* buffer, unsigned size) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  return finish(w->add_memory(zipName, buffer, size), w);
}

ZRESULT ZipAddHandle(HZIP hz, const wchar_t* zipName, void* handle) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  return finish(w->add_handle(zipName, handle, nullptr), w);
}

ZRESULT ZipAddHandle(HZIP hz, const wchar_t* zipName, void* handle, unsigned size) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  // The size goes by address, so a given size of 0 stays distinct from the null that the overload
  // without a size passes.
  return finish(w->add_handle(zipName, handle, &size), w);
}

ZRESULT ZipAddFolder(HZIP hz, const wchar_t* zipName) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  return finish(w->add_folder(zipName), w);
}

// Asking for the memory ends the archive first. Both out pointers are optional, and they are
// filled in even when end() fails.
ZRESULT ZipGetMemory(HZIP hz, void** buffer, unsigned long* size) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) {
    // Only a null handle clears the outputs; one of the wrong kind leaves them untouched.
    if (hz == nullptr) {
      if (buffer != nullptr) *buffer = nullptr;
      if (size != nullptr) *size = 0;
    }
    return finish(r);
  }
  r = w->end();
  const tessel::zip::Output& out = w->output();
  if (buffer != nullptr) *buffer = out.in_memory() ? out.memory() : nullptr;
  if (size != nullptr) *size = static_cast<unsigned long>(out.bytes_written());
  // A failed end outranks the complaint about the kind of output.
  if (r == ZR_OK && !out.in_memory()) r = ZR_NOTMMAP;
  return finish(r, w);
}

// Once the check passes, the writer and handle are destroyed even if end() fails, so the caller
// must not use hz again whatever the result.
ZRESULT CloseZipZ(HZIP hz) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  r = w->end();
  // Read before the writer is deleted, since the last result is recorded after it is gone.
  const unsigned long system_error = w->system_error();
  delete w;
  hz->kind = 0;
  hz->writer = nullptr;
  delete hz;
  tessel::zip::set_last_result(r, system_error);
  return r;
}

ZRESULT ZipSetThreadsZ(HZIP hz, unsigned threads) {
  ArchiveWriter* w = nullptr;
  ZRESULT r = check(hz, w);
  if (r != ZR_OK) return finish(r);
  // More threads than pieces in flight would only wait; a few per core is already plenty.
  constexpr unsigned kMostThreads = 256;
  // hardware_concurrency() may itself return 0 when the count is unknown, and the next line turns
  // that into 1. A request for 1000 becomes 256.
  if (threads == 0) threads = std::thread::hardware_concurrency();
  w->options().threads = threads == 0 ? 1 : threads < kMostThreads ? threads : kMostThreads;
  return finish(ZR_OK);
}

bool IsZipHandleZ(HZIP hz) { return hz != nullptr && hz->kind == tessel::zip::kZipWriterKind; }

unsigned long GetZipSystemErrorZ() { return tessel::zip::last_system_error(); }

// Code 1 stands for the last recorded result. The return value is the full message length without
// the terminator, even when the copy is cut or buffer is null: a 10-character message with size 4
// copies 3 characters and a terminator, and returns 10.
unsigned FormatZipMessageZ(unsigned long code, char* buffer, unsigned size) {
  if (code == 1) code = tessel::zip::last_result();
  const char* message = tessel::zip::result_message(code);
  const std::size_t length = std::strlen(message);
  if (buffer != nullptr && size != 0) {
    std::size_t n = length < size - 1 ? length : size - 1;
    std::memcpy(buffer, message, n);
    buffer[n] = '\0';
  }
  return static_cast<unsigned>(length);
}
