// Writing beside a file and renaming over it: the old file survives until the new one is
// complete, and a failure leaves only what was there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/handle.h"
#include "platform/output_file.h"
#include "support/peer.h"

namespace {

namespace fs = std::filesystem;
using tessel::platform::OutputFile;

constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

std::wstring wide(const fs::path& p) { return p.wstring(); }

void write(OutputFile& out, const std::string& bytes) {
  ASSERT_EQ(bytes.size(), tessel::platform::write_handle(out.handle(), bytes.data(), bytes.size()));
}

// The files of `dir` that a writer left beside its targets.
std::size_t temporaries(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.path().filename().string().find(".tessel-") != std::string::npos;
  return n;
}

TEST(OutputFile, ReplacesTheTargetOnlyWhenCommitted) {
  const fs::path dir = tessel_test::scratch_dir("replace");
  const fs::path target = dir / "out.bin";
  tessel_test::write_bytes(target, "old");
  std::string error;
  {
    OutputFile out;
    ASSERT_TRUE(out.open(wide(target), error)) << error;
    EXPECT_FALSE(out.in_place());
    write(out, "new bytes");
    // Until the commit, readers see the old file; the new one lies beside it.
    EXPECT_EQ("old", tessel_test::read_bytes(target));
    EXPECT_EQ(1u, temporaries(dir));
    ASSERT_TRUE(out.commit(error)) << error;
  }
  EXPECT_EQ("new bytes", tessel_test::read_bytes(target));
  EXPECT_EQ(0u, temporaries(dir));
  {
    OutputFile out;
    ASSERT_TRUE(out.open(wide(target), error)) << error;
    write(out, "never committed");
  }  // dropped: the destructor discards
  EXPECT_EQ("new bytes", tessel_test::read_bytes(target));
  EXPECT_EQ(0u, temporaries(dir));
}

TEST(OutputFile, WritersByNameGetAClosedFileBesideTheTarget) {
  const fs::path dir = tessel_test::scratch_dir("by-name");
  const fs::path target = dir / "book.xls";
  std::string error;
  OutputFile out;
  std::wstring path;
  ASSERT_TRUE(out.open_path(wide(target), path, error)) << error;
  EXPECT_EQ(dir, fs::path(path).parent_path());
  tessel_test::write_bytes(fs::path(path), "written by name");
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_EQ("written by name", tessel_test::read_bytes(target));
  EXPECT_EQ(0u, temporaries(dir));
}

TEST(OutputFile, FailuresNameTheTargetAndTheReason) {
  const fs::path dir = tessel_test::scratch_dir("failures");
  fs::create_directories(dir / "folder");
  std::string error;
  OutputFile out;
  EXPECT_FALSE(out.open(wide(dir / "folder"), error));
  EXPECT_NE(std::string::npos, error.find("is a folder")) << error;
  EXPECT_FALSE(out.open(wide(dir / "missing" / "x.zip"), error));
  EXPECT_NE(std::string::npos, error.find("cannot write '")) << error;
  EXPECT_NE(std::string::npos, error.find("x.zip': ")) << error;
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(OutputFile, DevicesAreWrittenInPlaceAndKept) {
  // A null device by the name each system gives it.
  const std::wstring device = kWindows ? L"NUL" : L"/dev/null";
  std::string error;
  OutputFile out;
  ASSERT_TRUE(out.open(device, error)) << error;
  EXPECT_TRUE(out.in_place());
  write(out, "discarded by the device");
  ASSERT_TRUE(out.commit(error)) << error;
  std::wstring path;
  ASSERT_TRUE(out.open_path(device, path, error)) << error;
  EXPECT_NE(device, path);  // a staging file, copied into the device at the commit
  tessel_test::write_bytes(fs::path(path), "staged");
  ASSERT_TRUE(out.commit(error)) << error;
  EXPECT_FALSE(fs::exists(fs::path(path)));
  if (!kWindows) {
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
}

}  // namespace
