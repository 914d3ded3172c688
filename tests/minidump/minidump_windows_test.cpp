// The Windows build's minidumps come from dbghelp; under Wine they must open in LLDB on the
// Linux side (deferred peers). (Windows only: structured exceptions and dbghelp are what is
// tested here; the Linux writer has its own suite file.)
#if defined(_WIN32)

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/handle.h"
#include "platform/minidump.h"
#include "support/peer.h"

namespace fs = std::filesystem;
namespace platform = tessel::platform;

namespace {

// The top bits mark an error with an application-defined code, so no system exception shares it.
// The stop reason that LLDB is expected to print repeats this value in lower case, so change both
// together.
constexpr DWORD kTestException = 0xE0000042;
// A vectored handler receives only the exception pointers, so the test passes the file and dump
// type through these globals and reads the outcome from g_written.
void* g_file = nullptr;
std::uint32_t g_type = 0x60;
bool g_written = false;

LONG CALLBACK on_exception(EXCEPTION_POINTERS* pointers) {
  // Any other exception goes on to the next handler, so a real fault in the test program is not
  // swallowed here.
  if (pointers->ExceptionRecord->ExceptionCode != kTestException) return EXCEPTION_CONTINUE_SEARCH;
  g_written = platform::write_minidump(g_file, g_type, pointers, platform::current_thread_id());
  // Resumes right after RaiseException, which the test calls with flags 0, that is, as
  // continuable.
  return EXCEPTION_CONTINUE_EXECUTION;
}

// LLDB on the Linux side loads the dump and prints `expected` (e.g. the stop reason).
void expect_lldb_loads(const fs::path& dump, const std::string& expected, const std::string& what) {
  // The && chain fails at the first step that fails. LLDB's output is kept in a shell variable so
  // that each grep searches all of it.
  std::string command =
      "out=$(PYTHONPATH=/usr/lib/llvm-14/lib/python3.11/dist-packages lldb --batch -o " +
      tessel_test::shell_quote("target create --core " + tessel_test::host_path(dump)) +
      " -o 'thread list' -o 'bt all' -o 'image list' </dev/null 2>&1) && "
      "printf %s \"$out\" | grep -q 'was loaded' && printf %s \"$out\" | grep -q 'test_minidump.exe' && "
      "printf %s \"$out\" | grep -q " + tessel_test::shell_quote(expected);
  tessel_test::expect_peer_ok(command, what);
}

// The stream types listed in the dump's directory.
bool has_stream(const std::string& bytes, std::uint32_t type) {
  // 32 bytes is the size of the MDMP header, which holds the stream count at offset 8 and the
  // directory's offset at 12.
  if (bytes.size() < 32 || bytes.compare(0, 4, "MDMP") != 0) return false;
  std::uint32_t count, at;
  std::memcpy(&count, bytes.data() + 8, 4);
  std::memcpy(&at, bytes.data() + 12, 4);
  // Entry i must end inside the file: with the directory at 32, entry 0 needs 44 bytes. A
  // truncated directory ends the search.
  for (std::uint32_t i = 0; i < count && std::size_t{at} + 12 * (i + 1) <= bytes.size(); ++i) {
    std::uint32_t t;
    std::memcpy(&t, bytes.data() + at + 12 * i, 4);
    if (t == type) return true;
  }
  return false;
}

TEST(WindowsMinidump, DumpOfAnExceptionCarriesItsRecordAndLoadsInLldb) {
  const struct {
    const char* name;
    std::uint32_t type;
  } levels[] = {{"normal", 0x60}, {"data", 0x61}, {"full", 0x26}};
  void* handler = AddVectoredExceptionHandler(1, on_exception);
  ASSERT_NE(nullptr, handler);
  for (const auto& level : levels) {
    SCOPED_TRACE(level.name);
    fs::path dump = tessel_test::scratch_dir(level.name) / "exception.dmp";
    g_file = platform::create_private_file_for_writing(dump.wstring());
    ASSERT_TRUE(platform::is_usable_handle(g_file));
    g_type = level.type;
    g_written = false;
    // The handler runs on this thread inside the call, so g_written is settled on return and the
    // file can be closed before it is read back.
    RaiseException(kTestException, 0, 0, nullptr);
    platform::close_handle(g_file);
    EXPECT_TRUE(g_written);
    std::string bytes = tessel_test::read_bytes(dump);
    EXPECT_TRUE(has_stream(bytes, 6)) << "no exception stream";
    EXPECT_TRUE(has_stream(bytes, 3)) << "no thread list";
    expect_lldb_loads(dump, "stop reason = Exception 0xe0000042",
                      std::string("the ") + level.name + " dump of an exception");
  }
  RemoveVectoredExceptionHandler(handler);
}

TEST(WindowsMinidump, DumpWithoutPointersFromAHelperThreadHasNoException) {
  fs::path dump = tessel_test::scratch_dir("request") / "request.dmp";
  void* file = platform::create_private_file_for_writing(dump.wstring());
  ASSERT_TRUE(platform::is_usable_handle(file));
  bool ok = false;
  std::thread writer([&] { ok = platform::write_minidump(file, 0x60, nullptr, 0); });
  // The join makes ok readable here, and keeps this thread alive as a second one for the dump to
  // list.
  writer.join();
  platform::close_handle(file);
  EXPECT_TRUE(ok);
  std::string bytes = tessel_test::read_bytes(dump);
  EXPECT_TRUE(has_stream(bytes, 3));
  // Finding stream 3 first shows that the directory is readable, so this absence means something.
  EXPECT_FALSE(has_stream(bytes, 6));
  expect_lldb_loads(dump, "thread #2", "a dump made on request");
}

TEST(WindowsMinidump, InvalidHandleFails) {
  EXPECT_FALSE(platform::write_minidump(platform::invalid_file_handle(), 0x60, nullptr, 0));
}

}  // namespace

#endif
