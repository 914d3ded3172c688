// The filer on a stream of a compound file: values saved there are the bytes olefile reads
// back from the file, and a filer on the reopened stream loads them again.
#include <gtest/gtest.h>

#include <filesystem>
#include <type_traits>

#include "host/filer_support.h"
#include "platform/storage.h"
#include "support/peer.h"

namespace filer_test {
namespace {

// A fixed series of values goes through a filer into a stream of a new compound file, is checked
// there by an independent reader, and is then loaded by a second filer from the reopened file.
// kExpected holds the bytes for all three stages, so the order of the Save calls, of its rows and
// of the Load calls must stay the same. The path helper yields whichever character type the
// storage functions take on the target.
template <class Char = OLECHAR>
std::basic_string<Char> ole_path(const std::filesystem::path& path) {
  // Char is a template parameter so that the branch not taken is discarded. In a plain function
  // both returns would be compiled, and one of them would not convert to the return type.
  if constexpr (std::is_same_v<Char, char16_t>)
    return path.u16string();
  else
    return path.wstring();
}

// Turns "2A 00" into "2A00", the form that Python's hex().upper() gives, so the two can be
// compared as one command argument.
std::string packed_hex(const Bytes& bytes) {
  std::string out;
  for (char c : to_hex(bytes))
    if (c != ' ') out.push_back(c);
  return out;
}

// The rows add up to 4 + 10 + 8 + 4 + 4 = 30 bytes. A null string is a zero length alone, with no
// terminator after it.
constexpr const char* kExpected =
    "2A 00 00 00"                          // SaveLong(42)
    "06 00 00 00 48 00 69 00 00 00"        // SaveString("Hi")
    "00 00 00 00 00 00 F8 3F"              // SaveDouble(1.5)
    "00 00 00 00"                          // SaveString(null)
    "89 67 45 23";                         // SaveSIZE_T(0x123456789)

TEST(FilerCompoundFile, SavedValuesAreTheStreamBytes) {
  const auto file = tessel_test::scratch_dir("filer_compound") / "values.bin";
  const auto name = ole("FilerData");
  {
    // The block ends before the file is read back because storage and stream are opened
    // share-exclusive; holding them longer could keep the next opener out.
    Ref<IStorage> storage;
    ASSERT_EQ(StgCreateDocfile(ole_path(file).c_str(),
                               STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                               storage.out()),
              S_OK);
    Ref<IStream> stream;
    ASSERT_EQ(storage->CreateStream(name.c_str(), STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                    stream.out()),
              S_OK);
    Ref<IQvFiler> f(make_filer(stream.get()));
    BSTR hi = SysAllocString(ole("Hi").c_str());
    f->SaveLong(42);
    f->SaveString(hi);
    f->SaveDouble(1.5);
    f->SaveString(nullptr);
    // Only the low 32 bits reach the stream, so 0x123456789 is stored as 0x23456789. Where
    // ULONG_PTR has 32 bits, the cast has already dropped the top digit.
    f->SaveSIZE_T(static_cast<ULONG_PTR>(0x123456789ULL));
    SysFreeString(hi);
    LONG_PTR detached = 0;
    f->Detach(&detached);
    EXPECT_EQ(detached, reinterpret_cast<LONG_PTR>(stream.get()));
    ASSERT_EQ(stream->Commit(0), S_OK);
    stream.reset();
    ASSERT_EQ(storage->Commit(0), S_OK);
  }

  // sys.exit with a text prints it and ends with a failing status, so a mismatch shows the bytes
  // olefile found.
  tessel_test::expect_peer_ok(
      std::string(tessel_test::python()) +
          " -c \"import olefile,sys; d=olefile.OleFileIO(sys.argv[1]).openstream('FilerData')"
          ".read(); sys.exit(0 if d.hex().upper()==sys.argv[2] else 'olefile read '+d.hex())\" " +
          tessel_test::shell_quote(tessel_test::host_path(file)) + " " +
          packed_hex(hex(kExpected)),
      "olefile reads the filer's bytes");

  Ref<IStorage> storage;
  ASSERT_EQ(StgOpenStorage(ole_path(file).c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE,
                           nullptr, 0, storage.out()),
            S_OK);
  Ref<IStream> stream;
  ASSERT_EQ(storage->OpenStream(name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                stream.out()),
            S_OK);
  Ref<IQvFiler> f(make_filer(stream.get()));
  LONG l = 0;
  // none starts as a non-null value so that the later null check proves LoadString stored a null,
  // rather than left the variable alone.
  BSTR text = nullptr, none = reinterpret_cast<BSTR>(1);
  double d = 0;
  ULONG_PTR z = 0;
  f->LoadLong(&l);
  f->LoadString(&text);
  f->LoadDouble(&d);
  f->LoadString(&none);
  f->LoadSIZE_T(&z);
  EXPECT_EQ(l, 42);
  EXPECT_EQ(text_of(text), ole("Hi"));
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(z, 0x23456789u);
  SysFreeString(text);
  BSTR past_end = reinterpret_cast<BSTR>(1);
  f->LoadString(&past_end);  // nothing left: null, and the position stays at the end
  EXPECT_EQ(past_end, nullptr);
  EXPECT_EQ(position_of(stream.get()), hex(kExpected).size());
}

}  // namespace
}  // namespace filer_test
