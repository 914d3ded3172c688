// CQvPathInfo: the 8-bit operations as text alone, and GetFullPath against real folders.
#include <gtest/gtest.h>

#include <tessel/path_info.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs.h"
#include "support/peer.h"

namespace {

// Checks path handling in two groups: tables of literal backslash paths for the operations that
// work on text alone, and a scratch folder tree for GetFullPath. The text operations return a
// pointer into a buffer held by the CQvPathInfo object, so a result has to be compared or passed
// on before the next call on that object replaces it. GetFullPath is static, writes into the
// caller's buffer and returns 1 or 0. Its tests build paths with the target's own separator, and
// this constant selects the one expectation that needs a drive.
constexpr bool kWindows = std::string_view(TESSEL_TEST_PLATFORM) == "windows";

// The order must match the name table in op_name, which is indexed by the enumerator's value.
enum class Op { Drive, Directory, Name, Title, Extension, Folder };

struct SplitCase {
  Op op;
  const char* path;
  const char* expected;
};

// The result points into p's buffer and lasts until the next call on p. The switch has no default,
// so a compiler can warn when an enumerator is added without a case.
const char* apply(CQvPathInfo& p, Op op, const char* path) {
  switch (op) {
    case Op::Drive: return p.getDrive(path);
    case Op::Directory: return p.getDirectory(path);
    case Op::Name: return p.getName(path);
    case Op::Title: return p.getTitle(path);
    case Op::Extension: return p.getExtention(path);
    case Op::Folder: return p.getFolder(path);
  }
  return nullptr;
}

const char* op_name(Op op) {
  static const char* const names[] = {"getDrive", "getDirectory", "getName",
                                      "getTitle", "getExtention", "getFolder"};
  return names[static_cast<int>(op)];
}

// Name, title and extension look only at what follows the last backslash, so the dot in "C:\a.b\c"
// starts no extension. The last dot divides title from extension: "b.tar.gz" gives "b.tar" and
// "gz". The folder is the part between the last two backslashes, and is empty when there is only
// one.
TEST(PathInfoSplit, TakesPathsApartByBackslashOnly) {
  const SplitCase cases[] = {
      {Op::Drive, "C:\\a\\b.txt", "C"},
      {Op::Drive, "\\a\\b", ""},
      {Op::Drive, ":x", ""},
      {Op::Drive, "", ""},
      {Op::Drive, "ab:c:\\d", "b"},  // the character before the first colon
      {Op::Directory, "C:\\a\\b.txt", "C:\\a\\"},
      {Op::Directory, "C:\\a\\", "C:\\a\\"},
      {Op::Directory, "b.txt", ""},
      {Op::Directory, "", ""},
      {Op::Directory, "C:/a/b.txt", ""},
      {Op::Directory, "\\\\srv\\share\\f", "\\\\srv\\share\\"},
      {Op::Name, "C:\\a\\b.txt", "b.txt"},
      {Op::Name, "C:\\a\\", ""},
      {Op::Name, "C:/a/b.txt", "C:/a/b.txt"},
      {Op::Name, "b.txt", "b.txt"},
      // Bytes, not characters: the second byte of this Shift-JIS character is a backslash.
      {Op::Name, "C:\\\x95\x5C" "b.txt", "b.txt"},
      {Op::Title, "C:\\a\\b.tar.gz", "b.tar"},
      {Op::Title, "C:\\a\\.cfg", ""},
      {Op::Title, "C:\\a.b\\c", "c"},
      {Op::Title, "C:\\a\\", ""},
      {Op::Extension, "C:\\a\\b.tar.gz", "gz"},
      {Op::Extension, "C:\\a.b\\c", ""},
      {Op::Extension, "C:\\a\\.cfg", "cfg"},
      {Op::Extension, "C:\\a\\b.", ""},
      {Op::Folder, "C:\\a\\b\\c.txt", "b"},
      {Op::Folder, "C:\\c.txt", ""},
      {Op::Folder, "C:\\a\\b\\", "b"},
      {Op::Folder, "\\\\c.txt", ""},  // two separators with nothing between them
      {Op::Folder, "c.txt", ""},
  };
  // One object serves all the cases, so an expected empty string also shows that nothing is left
  // over from the case before.
  CQvPathInfo p;
  for (const SplitCase& c : cases)
    EXPECT_STREQ(c.expected, apply(p, c.op, c.path)) << op_name(c.op) << "(\"" << c.path << "\")";
}

// Leading dots of the new extension are dropped and one dot is put in, so "..dwg" and "dwg" give
// the same path, while a dot inside, as in "x.y", stays. A path whose title is empty gives an
// empty result.
TEST(PathInfoSplit, ReplacesTheExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* expected;
  };
  const Case cases[] = {
      {"C:\\a\\b.txt", ".dwg", "C:\\a\\b.dwg"},
      {"C:\\a\\b.txt", "..dwg", "C:\\a\\b.dwg"},
      {"C:\\a\\b.txt", "dwg", "C:\\a\\b.dwg"},
      {"C:\\a\\b.txt", "", "C:\\a\\b."},
      {"C:\\a\\b.txt", "...", "C:\\a\\b."},
      {"C:\\a\\", "dwg", ""},
      {"C:\\a\\.cfg", "dwg", ""},
      {"b", "x.y", "b.x.y"},
  };
  CQvPathInfo p;
  for (const Case& c : cases)
    EXPECT_STREQ(c.expected, p.getPathAs(c.path, c.extension))
        << "getPathAs(\"" << c.path << "\", \"" << c.extension << "\")";
}

// The base is the path of a file, not of a folder: what follows its last backslash does not count.
struct ConvertCase {
  const char* path;
  const char* base;
  const char* expected;
};

// For "..\x\y.txt" against "C:\a\b\c.dwg", the base folder is C:\a\b, the leading ".." takes off
// b, and x\y.txt is appended. Against "C:\a\c.dwg", two leading ".." take off a and then the
// drive, leaving "y.txt"; a third has nothing left to remove. A leading backslash does not mean
// the root here.
TEST(PathInfoConvert, MakesPathsAbsoluteAgainstTheBaseDirectory) {
  const ConvertCase cases[] = {
      {"..\\x\\y.txt", "C:\\a\\b\\c.dwg", "C:\\a\\x\\y.txt"},
      {"y.txt", "C:\\a\\b\\c.dwg", "C:\\a\\b\\y.txt"},
      {".\\y.txt", "C:\\a\\b\\c.dwg", "C:\\a\\b\\y.txt"},
      {"x\\", "C:\\a\\c.dwg", "C:\\a\\x\\"},
      {"a\\..\\y.txt", "C:\\b\\c.dwg", "C:\\b\\a\\..\\y.txt"},  // only leading ".." climb
      {"..\\..\\y.txt", "C:\\a\\c.dwg", "y.txt"},             // climbing past the drive
      {"..\\..\\..\\y.txt", "C:\\a\\c.dwg", "y.txt"},
      {"y.txt", "c.dwg", ""},                                  // base without directory
      {"", "C:\\a\\c.dwg", ""},
      {"D:\\y.txt", "C:\\a\\c.dwg", "D:\\y.txt"},              // a colon anywhere: unchanged
      {"x:y", "C:\\a\\c.dwg", "x:y"},
      {"x\\\\y.txt", "C:\\a\\\\c.dwg", "C:\\a\\x\\y.txt"},     // doubled separators vanish
      {"\\x\\y.txt", "C:\\a\\c.dwg", "C:\\a\\x\\y.txt"},
      {"y.txt", ".\\a\\c.dwg", "a\\y.txt"},
  };
  CQvPathInfo p;
  for (const ConvertCase& c : cases)
    EXPECT_STREQ(c.expected, p.getAbsPath(c.path, c.base))
        << "getAbsPath(\"" << c.path << "\", \"" << c.base << "\")";
}

// Folders are compared part by part from the front, and each base folder left over becomes one
// "..". For "C:\a\b\c.txt" against "C:\a\d\e.dwg", C: and a are shared and d is left over, which
// gives "..\b\c.txt". Comparing whole parts keeps "ab" from matching "a". With nothing in common
// the path comes back unchanged.
TEST(PathInfoConvert, MakesPathsRelativeToTheBaseDirectory) {
  const ConvertCase cases[] = {
      {"C:\\a\\b\\c.txt", "C:\\a\\d\\e.dwg", "..\\b\\c.txt"},
      {"C:\\a\\c.txt", "C:\\a\\x.dwg", "c.txt"},
      {"D:\\a\\c.txt", "C:\\a\\x.dwg", "D:\\a\\c.txt"},
      {"C:\\a\\", "C:\\a\\x.dwg", ".\\"},
      {"c:\\A\\c.txt", "C:\\a\\b\\x.dwg", "..\\c.txt"},
      {"C:\\a\\c.txt", "C:\\a\\b\\d\\x.dwg", "..\\..\\c.txt"},
      {"a\\c.txt", "C:\\x.dwg", "a\\c.txt"},
      {"C:\\a\\\\b\\c.txt", "C:\\a\\x.dwg", "b\\c.txt"},
      {"C:\\ab\\c.txt", "C:\\a\\x.dwg", "..\\ab\\c.txt"},       // same prefix, other folder
      {"C:\\a\\c.txt", "x.dwg", ""},                            // base without directory
      {"C:\\\xC4\\c.txt", "C:\\\xE4\\x.dwg", "..\\\xC4\\c.txt"},  // only ASCII folds case
  };
  CQvPathInfo p;
  for (const ConvertCase& c : cases)
    EXPECT_STREQ(c.expected, p.getRelPath(c.path, c.base))
        << "getRelPath(\"" << c.path << "\", \"" << c.base << "\")";
}

TEST(PathInfoBuffer, EachCallReplacesTheLastResult) {
  CQvPathInfo p;
  const char* dir = p.getDirectory("C:\\a\\b\\c.txt");
  EXPECT_STREQ("C:\\a\\b\\", dir);
  // A returned pointer may be handed back in: the argument is read before the buffer changes.
  EXPECT_STREQ("b", p.getFolder(dir));
  // The base argument lies in the very buffer that receives the result. Writing the result before
  // the base has been read would spoil it.
  EXPECT_STREQ("C:\\a\\x\\", p.getAbsPath("x\\", p.getDirectory("C:\\a\\c.dwg")));
  // From the inside out, the results are "c.tar.gz", "c.tar" and "c", each read from the buffer it
  // is about to replace.
  EXPECT_STREQ("c", p.getTitle(p.getTitle(p.getName("C:\\a\\c.tar.gz"))));

  // This pointer stays in p's buffer while the copy is used. If the copy shared that buffer, the
  // text would turn into "C:\".
  const char* mine = p.getName("C:\\a\\b.txt");
  CQvPathInfo copy(p);
  EXPECT_STREQ("C:\\", copy.getDirectory("C:\\x"));
  EXPECT_STREQ("b.txt", mine);  // objects do not share their buffers
}

// ---- GetFullPath ----------------------------------------------------------------------------

std::wstring native(const std::filesystem::path& p) {
  return std::filesystem::path(p).make_preferred().wstring();
}

// Joins components with the target's separator.
std::wstring joined(std::initializer_list<std::wstring_view> parts) {
  // The flag, rather than a test for empty output, decides on the separator, so an empty first
  // part yields a leading one: "", "top", "x.dwg" start at the root.
  std::wstring out;
  bool first = true;
  for (std::wstring_view part : parts) {
    if (!first) out += tessel::platform::path_separator();
    out += part;
    first = false;
  }
  return out;
}

struct FullPathFixture : ::testing::Test {
  void SetUp() override {
    // The root is made absolute because the expected paths built from it are compared with
    // GetFullPath's absolute results.
    root = std::filesystem::absolute(tessel_test::scratch_dir("full"));
    std::filesystem::create_directories(root / "proj" / "sub");
    std::filesystem::create_directories(root / "lib");
    // Only the folders are created. The reference file itself does not exist, so the lookups must
    // work from its folder alone.
    reference = native(root / "proj" / "file.dwg");
  }

  // A failure comes back as a marker text that matches no expected path, so a plain comparison
  // reports it. The buffer exceeds the 259-character limit, so its size is not what makes a call
  // fail.
  std::wstring full(const std::wstring& ref, const std::wstring& path, int* rc = nullptr) {
    wchar_t buffer[300];
    int r = CQvPathInfo::GetFullPath(ref.c_str(), path.c_str(), buffer, 300);
    if (rc != nullptr) *rc = r;
    return r == 1 ? std::wstring(buffer) : std::wstring(L"<failed>");
  }

  std::filesystem::path root;
  std::wstring reference;
};

// Unlike getAbsPath, a ".." in the middle is resolved too: going into sub and back out leaves
// proj/y.dwg. The files named here do not exist, so a result does not depend on finding them.
TEST_F(FullPathFixture, ResolvesAgainstTheReferenceDirectory) {
  struct Case {
    std::wstring path;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {joined({L"..", L"lib", L"x.dwg"}), root / "lib" / "x.dwg"},
      {L"x.dwg", root / "proj" / "x.dwg"},
      {joined({L".", L"sub", L"..", L"y.dwg"}), root / "proj" / "y.dwg"},
      {joined({L"sub", L"."}), root / "proj" / "sub"},
      {native(root / "lib" / "." / "z.dwg"), root / "lib" / "z.dwg"},  // absolute path kept
  };
  // The current directory belongs to the whole process, so it is recorded first and compared after
  // all the cases.
  std::wstring cwd = tessel::platform::current_directory();
  for (const Case& c : cases)
    EXPECT_EQ(native(c.expected), full(reference, c.path))
        << tessel_test::host_path(std::filesystem::path(c.path));
  EXPECT_EQ(cwd, tessel::platform::current_directory()) << "the current directory moved";
}

TEST_F(FullPathFixture, FallsBackToTheCurrentDirectoryWhenTheReferenceFolderIsMissing) {
  std::wstring cwd = tessel::platform::current_directory();
  std::wstring missing = native(root / "missing" / "file.dwg");
  EXPECT_EQ(tessel::platform::path_join(cwd, L"x.dwg"), full(missing, L"x.dwg"));
  // A reference without a folder is a file in the current directory.
  EXPECT_EQ(tessel::platform::path_join(cwd, L"x.dwg"), full(L"file.dwg", L"x.dwg"));
  EXPECT_EQ(cwd, tessel::platform::current_directory());
}

TEST_F(FullPathFixture, RelativeReferenceIsTakenFromTheCurrentDirectory) {
  std::filesystem::path relative = std::filesystem::relative(root / "proj" / "file.dwg");
  // An empty result means that no relative path exists, as between two drives on Windows; the rest
  // of the test would then prove nothing.
  ASSERT_FALSE(relative.empty());
  ASSERT_TRUE(relative.is_relative());
  EXPECT_EQ(native(root / "lib" / "x.dwg"), full(native(relative), joined({L"..", L"lib", L"x.dwg"})));
}

TEST_F(FullPathFixture, LeadingSeparatorTakesTheRootOfTheReference) {
  std::wstring path = joined({L"", L"top", L"x.dwg"});
  std::wstring expected = path;
  // The first two characters of the root are its drive letter and colon, which the result must
  // take over from the reference.
  if (kWindows) expected = native(root).substr(0, 2) + path;  // the reference's drive
  EXPECT_EQ(expected, full(reference, path));
}

// Each call has a single bad argument and otherwise valid ones, so each check has to hold by
// itself. The buffer must keep its text through all four failures.
TEST_F(FullPathFixture, NullArgumentsAndEmptyPathFail) {
  wchar_t buffer[300] = L"untouched";
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(nullptr, L"x", buffer, 300));
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), nullptr, buffer, 300));
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), L"x", nullptr, 300));
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), L"", buffer, 300));
  EXPECT_STREQ(L"untouched", buffer);
}

TEST_F(FullPathFixture, ResultMustFitTheBufferAndTheLengthLimit) {
  std::wstring expected = native(root / "proj" / "x.dwg");
  // The size is counted in characters and includes the terminating zero.
  const unsigned exact = static_cast<unsigned>(expected.size() + 1);
  // The filler makes any stray write visible, both after a refused call and beyond the stated
  // size.
  std::wstring buffer(400, L'#');

  // One character short of room for the terminating zero: nothing is written.
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), L"x.dwg", buffer.data(), exact - 1));
  EXPECT_EQ(std::wstring(400, L'#'), buffer);
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), L"x.dwg", buffer.data(), 0));
  EXPECT_EQ(std::wstring(400, L'#'), buffer);

  ASSERT_EQ(1, CQvPathInfo::GetFullPath(reference.c_str(), L"x.dwg", buffer.data(), exact));
  EXPECT_EQ(expected, std::wstring(buffer.c_str()));
  // The terminating zero goes to index exact - 1, so this is the first element outside the size
  // that was passed.
  EXPECT_EQ(L'#', buffer[exact]) << "wrote past the size it was given";

  // 259 characters at most, whatever the buffer.
  std::wstring name(259, L'n');
  // The name alone has 259 characters, so the folder in front of it pushes the full path over the
  // limit.
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), name.c_str(), buffer.data(), 400));
  // Taking the 5 characters of "x.dwg" off the expected path leaves the folder with its separator.
  // If that is 40 long, 219 letters bring the total to exactly 259. This needs a scratch folder
  // shorter than the limit, since the subtraction is unsigned.
  std::wstring fits(259 - (expected.size() - 5), L'n');
  ASSERT_EQ(1, CQvPathInfo::GetFullPath(reference.c_str(), fits.c_str(), buffer.data(), 400));
  EXPECT_EQ(259u, std::wstring(buffer.c_str()).size());
  // One letter more makes 260, which is refused although the buffer has room for 400.
  std::wstring too_long = fits + L"n";
  EXPECT_EQ(0, CQvPathInfo::GetFullPath(reference.c_str(), too_long.c_str(), buffer.data(), 400));
}

TEST_F(FullPathFixture, ReferenceDirectoryLongerThan255CharactersFails) {
  // The folder need not exist: the length alone is refused, before any fallback.
  std::wstring dir = native(root) + tessel::platform::path_separator();
  while (dir.size() < 290) dir += L"d";
  dir += tessel::platform::path_separator();
  wchar_t buffer[300] = L"untouched";
  EXPECT_EQ(0, CQvPathInfo::GetFullPath((dir + L"f.dwg").c_str(), L"x", buffer, 300));
  EXPECT_STREQ(L"untouched", buffer);
}

}  // namespace
