// ZIP archives written to a file, a caller's handle or a block of memory, with deflated or
// stored entries and optional traditional PKWARE encryption.
//
// Handles are the system's: a Win32 HANDLE on Windows, a file descriptor carried in the pointer
// on POSIX ((void*)(intptr_t)fd); (void*)-1 is the invalid handle. Entry names are wide text,
// stored in the ANSI code page (flag bit 11 declares a name that is UTF-8 and not plain ASCII,
// as every non-ASCII name is on POSIX). Backslashes in names become slashes. ZR_ARGS refuses a
// name the code page cannot hold exactly, one that an entry already has, and one that would
// be extracted outside the archive's folder: absolute ("/x", "\\x"), with a drive letter
// ("C:\\x", "c:x") or with a ".." component. Each
// function that takes an HZIP returns a result code and keeps it as the last result, which
// FormatZipMessageZ(1, ...) turns into text.
//
// Past the 32-bit and 16-bit fields of the classic layout the writer uses ZIP64 (PKWARE APPNOTE
// 4.5), which the original writer of this interface never did: an entry whose sizes may pass
// 4 GiB gets zip64 extra fields in its local and central headers (decided from the input's
// size before the data is written, so an entry within about 1 MiB of 4 GiB gets them too), an
// entry whose local header lies past 4 GiB gets its offset in a zip64 field, and an archive of
// more than 65535 entries or with its central directory past 4 GiB ends with the zip64 end
// record and locator. An archive within those limits is laid out exactly as before. What
// stays refused: an input of unknown size (a pipe given no size) that passes 4 GiB, since its
// local header is written before anything is known (ZR_ARGS), and a memory archive beyond its
// block (ZR_MEMSIZE).
#pragma once

#include <tessel/export.h>
#include <tessel/win32.h>

// The handle of an archive being written.
struct HZIP__;
typedef HZIP__* HZIP;

typedef DWORD ZRESULT;

constexpr ZRESULT ZR_OK = 0x00000000;
constexpr ZRESULT ZR_NODUPH = 0x00000100;
constexpr ZRESULT ZR_NOFILE = 0x00000200;
constexpr ZRESULT ZR_NOALLOC = 0x00000300;
constexpr ZRESULT ZR_WRITE = 0x00000400;
constexpr ZRESULT ZR_NOTFOUND = 0x00000500;
constexpr ZRESULT ZR_MORE = 0x00000600;
constexpr ZRESULT ZR_CORRUPT = 0x00000700;
constexpr ZRESULT ZR_READ = 0x00000800;
constexpr ZRESULT ZR_ARGS = 0x00010000;
constexpr ZRESULT ZR_NOTMMAP = 0x00020000;
constexpr ZRESULT ZR_MEMSIZE = 0x00030000;
constexpr ZRESULT ZR_FAILED = 0x00040000;
constexpr ZRESULT ZR_ENDED = 0x00050000;
constexpr ZRESULT ZR_MISSIZE = 0x00060000;
constexpr ZRESULT ZR_PARTIALUNZ = 0x00070000;
constexpr ZRESULT ZR_ZMODE = 0x00080000;
constexpr ZRESULT ZR_NOTINITED = 0x01000000;
constexpr ZRESULT ZR_SEEK = 0x02000000;
constexpr ZRESULT ZR_NOCHANGE = 0x04000000;
constexpr ZRESULT ZR_FLATE = 0x05000000;

// An archive in memory: in the caller's block of `size` bytes, or, when `buffer` is null, in a
// block of `size` bytes that the writer maps and keeps until CloseZipZ. At most size - 1 bytes
// are used. Null on failure, with the reason in the last result.
TESSEL_API HZIP CreateZip(void* buffer, unsigned size, const char* password);
// An archive in a new file (an existing one is replaced).
TESSEL_API HZIP CreateZip(const wchar_t* fileName, const char* password);
// An archive written at the handle's current position; the handle stays the caller's.
TESSEL_API HZIP CreateZipHandle(void* handle, const char* password);

// Adds the named file.
TESSEL_API ZRESULT ZipAdd(HZIP hz, const wchar_t* zipName, const wchar_t* fileName);
// Adds `size` bytes from memory.
TESSEL_API ZRESULT ZipAdd(HZIP hz, const wchar_t* zipName, void* buffer, unsigned size);
// Adds what can be read from the handle (from its start when it can seek); the handle stays
// open. `size` is the input's size when the handle cannot seek.
TESSEL_API ZRESULT ZipAddHandle(HZIP hz, const wchar_t* zipName, void* handle);
TESSEL_API ZRESULT ZipAddHandle(HZIP hz, const wchar_t* zipName, void* handle, unsigned size);
// Adds an empty folder entry ("dir" becomes "dir/").
TESSEL_API ZRESULT ZipAddFolder(HZIP hz, const wchar_t* zipName);

// Ends the archive if not yet ended and gives its memory block and the bytes used; ZR_NOTMMAP
// for an archive that is not in memory. The block stays valid until CloseZipZ.
TESSEL_API ZRESULT ZipGetMemory(HZIP hz, void** buffer, unsigned long* size);
// Ends the archive if not yet ended and frees everything. The handle is gone afterwards.
TESSEL_API ZRESULT CloseZipZ(HZIP hz);

// Deflates the entries of 4 MiB and more added from now on in pieces on up to `threads`
// threads (0: one per core), each piece primed with the 32 KiB before it, so that the entry is
// still one deflate stream a little larger than a single-threaded one; memory grows by about
// 1.4 MiB per thread (two pieces of 256 KiB in and out, and a zlib state) while such an entry
// is written. 1, the default, keeps everything on the
// caller's thread and the archive exactly as it always was. Encrypted entries are deflated in
// pieces too (encryption runs on the caller's thread, in order).
TESSEL_API ZRESULT ZipSetThreadsZ(HZIP hz, unsigned threads);

TESSEL_API bool IsZipHandleZ(HZIP hz);

// The message of `code` (1: the last result), cut to fit `size` bytes with its terminating
// zero; returns the message's full length.
TESSEL_API unsigned FormatZipMessageZ(unsigned long code, char* buffer, unsigned size);

// The system's own error code behind the last result (GetLastError() on Windows, errno on
// POSIX): why a file could not be created, opened, read or written. 0 when the last result is
// ZR_OK or came from no failed system call (a bad argument, a full memory block).
TESSEL_API unsigned long GetZipSystemErrorZ();
