// The memory stream of CreateStreamOnHGlobal: the same cases against ole32 on Windows and the
// library's own stream on POSIX.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <tessel/win32.h>

namespace {

// Each test makes an empty stream that frees its memory with its last reference, then checks size,
// position and bytes through the helpers below. The holder owns one reference and releases it at
// scope end, so it must not be copied while it holds a stream: both copies would release it.
// Reading everything back moves the position, so checks of the position have to come before it.
struct StreamRef {
  IStream* p = nullptr;
  ~StreamRef() {
    if (p != nullptr) p->Release();
  }
  IStream* operator->() const { return p; }
};

// Returns the new position. The odd start value exposes a Seek that succeeds without reporting
// one; a move of 0 from STREAM_SEEK_CUR just asks where the stream stands.
ULONGLONG seek(IStream* s, LONGLONG move, DWORD origin) {
  LARGE_INTEGER m;
  m.QuadPart = move;
  ULARGE_INTEGER at;
  at.QuadPart = 0xDEAD;
  EXPECT_EQ(s->Seek(m, origin, &at), S_OK);
  return at.QuadPart;
}

ULONGLONG size_of(IStream* s) {
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
  return st.cbSize.QuadPart;
}

// Rewinds first, whatever the position was, and leaves the stream at its end.
std::string read_all(IStream* s) {
  seek(s, 0, STREAM_SEEK_SET);
  std::string out(static_cast<std::size_t>(size_of(s)), '\0');
  ULONG got = 0;
  EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
  EXPECT_EQ(got, out.size());
  return out;
}

TEST(MemoryStream, WritesGrowAndReadsStopAtTheEnd) {
  StreamRef s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s.p), S_OK);
  EXPECT_EQ(size_of(s.p), 0u);

  std::string big(100000, 'x');
  // Neighbouring bytes differ by 7 modulo 256, so lost or shifted bytes show up in the comparison,
  // which a run of one letter would hide.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ULONG done = 0;
  ASSERT_EQ(s->Write(big.data(), static_cast<ULONG>(big.size()), &done), S_OK);
  EXPECT_EQ(done, big.size());
  EXPECT_EQ(size_of(s.p), big.size());
  EXPECT_EQ(seek(s.p, 0, STREAM_SEEK_CUR), big.size());

  char tail[16];
  // From 99996 a read of 16 finds 4 bytes. A short read is still S_OK, so the count is what tells
  // the caller about the end.
  EXPECT_EQ(seek(s.p, -4, STREAM_SEEK_END), big.size() - 4);
  ASSERT_EQ(s->Read(tail, sizeof tail, &done), S_OK);
  EXPECT_EQ(done, 4u);
  EXPECT_EQ(std::memcmp(tail, big.data() + big.size() - 4, 4), 0);
  ASSERT_EQ(s->Read(tail, sizeof tail, &done), S_OK);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(read_all(s.p), big);
}

TEST(MemoryStream, SeekingPastTheEndThenWriting) {
  StreamRef s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s.p), S_OK);
  ASSERT_EQ(s->Write("ab", 2, nullptr), S_OK);
  // Position 2 plus 3 gives 5, so the one byte written next lands at index 5 and the size becomes
  // 6.
  EXPECT_EQ(seek(s.p, 3, STREAM_SEEK_CUR), 5u);
  EXPECT_EQ(size_of(s.p), 2u);  // a seek alone does not grow the stream
  ASSERT_EQ(s->Write("z", 1, nullptr), S_OK);
  // What the gap holds is not defined on Windows (here it is zeros).
  const std::string all = read_all(s.p);
  ASSERT_EQ(all.size(), 6u);
  EXPECT_EQ(all.substr(0, 2), "ab");
  EXPECT_EQ(all[5], 'z');

  LARGE_INTEGER back;
  // From position 6 this would land at -94, before the start.
  back.QuadPart = -100;
  EXPECT_TRUE(FAILED(s->Seek(back, STREAM_SEEK_CUR, nullptr)));
  EXPECT_EQ(seek(s.p, 0, STREAM_SEEK_CUR), 6u);  // a failed seek leaves the position
}

TEST(MemoryStream, SetSizeKeepsThePosition) {
  StreamRef s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s.p), S_OK);
  ASSERT_EQ(s->Write("0123456789", 10, nullptr), S_OK);
  ULARGE_INTEGER n;
  n.QuadPart = 4;
  ASSERT_EQ(s->SetSize(n), S_OK);
  EXPECT_EQ(size_of(s.p), 4u);
  // The position stays at 10, now beyond the 4 bytes left.
  EXPECT_EQ(seek(s.p, 0, STREAM_SEEK_CUR), 10u);
  EXPECT_EQ(read_all(s.p), "0123");
}

TEST(MemoryStream, ClonesShareBytesNotPositions) {
  StreamRef s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s.p), S_OK);
  ASSERT_EQ(s->Write("hello", 5, nullptr), S_OK);
  StreamRef c;
  ASSERT_EQ(s->Clone(&c.p), S_OK);
  // The clone starts where the original stood, so its write appends at 5 and ends at 11 while the
  // original stays at 5.
  EXPECT_EQ(seek(c.p, 0, STREAM_SEEK_CUR), 5u);
  ASSERT_EQ(c->Write(" world", 6, nullptr), S_OK);
  EXPECT_EQ(seek(s.p, 0, STREAM_SEEK_CUR), 5u);
  EXPECT_EQ(size_of(s.p), 11u);
  s.p->Release();
  // The null also stops the destructor from releasing a second time.
  s.p = nullptr;  // the clone keeps the bytes alive
  EXPECT_EQ(read_all(c.p), "hello world");
}

TEST(MemoryStream, CopyToAnotherStream) {
  StreamRef a, b;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &a.p), S_OK);
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &b.p), S_OK);
  ASSERT_EQ(a->Write("abcdefgh", 8, nullptr), S_OK);
  seek(a.p, 2, STREAM_SEEK_SET);
  ULARGE_INTEGER want, read, written;
  // More than is left: copying starts at position 2 of 8, so both counts are 6.
  want.QuadPart = 100;
  ASSERT_EQ(a->CopyTo(b.p, want, &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 6u);
  EXPECT_EQ(written.QuadPart, 6u);
  EXPECT_EQ(read_all(b.p), "cdefgh");
}

TEST(MemoryStream, AnswersOnlyStreamInterfaces) {
  StreamRef s;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &s.p), S_OK);
  void* p = nullptr;
  for (const IID* iid : {&IID_IUnknown, &IID_ISequentialStream, &IID_IStream}) {
    ASSERT_EQ(s->QueryInterface(*iid, &p), S_OK);
    // Balances the reference the query added. The pointer keeps its old value, so the null check
    // after the loop shows that the failed query cleared it.
    static_cast<IUnknown*>(p)->Release();
  }
  EXPECT_EQ(s->QueryInterface(IID_IDispatch, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
}

}  // namespace
