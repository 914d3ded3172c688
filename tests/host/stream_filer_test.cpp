// The stream filer through its vtable: the byte layouts in both directions, LoadString on
// hostile streams, short numeric loads, a missing stream, null out-pointers, the interfaces
// it answers, aggregation and the module lock.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "host/filer_support.h"
#include "module/module_lock.h"

namespace filer_test {
namespace {

// The explicit length keeps embedded zero units, and an empty string gives an allocated BSTR of
// length 0, not null. The caller frees the result.
BSTR bstr(const OleString& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// One save and the bytes it writes, which loading reads back to the same value.
struct Layout {
  // Each row is used twice: save must write exactly these bytes to an empty stream, and check_load
  // must read them from a fresh one. A fault shared by both directions therefore cannot hide.
  const char* name;
  std::function<void(IQvFiler*)> save;
  const char* bytes;
  std::function<void(IQvFiler*)> check_load;
};

TEST(StreamFiler, LayoutsInBothDirections) {
  // Listed unit by unit, because a literal converted through a plain pointer would end at the
  // zero.
  const OleString embedded = {'A', 'B', 0, 'C'};
  const OleString wide = {0x00E9, 0x20AC, 0xD834, 0xDD1E};  // é € and U+1D11E as a pair
  const Layout cases[] = {
      {"null string", [](IQvFiler* f) { f->SaveString(nullptr); }, "00 00 00 00",
       [](IQvFiler* f) {
         // An invalid non-null start shows that LoadString writes the null. A prefix of 0 means
         // null, whereas an empty string has a prefix of 2.
         BSTR s = reinterpret_cast<BSTR>(1);
         EXPECT_EQ(f->LoadString(&s), S_OK);
         EXPECT_EQ(s, nullptr);
       }},
      {"empty string", [](IQvFiler* f) { BSTR s = bstr({}); f->SaveString(s); SysFreeString(s); },
       "02 00 00 00 00 00",
       [](IQvFiler* f) {
         BSTR s = nullptr;
         EXPECT_EQ(f->LoadString(&s), S_OK);
         ASSERT_NE(s, nullptr);
         EXPECT_EQ(SysStringLen(s), 0u);
         SysFreeString(s);
       }},
      {"one letter", [](IQvFiler* f) { BSTR s = bstr(ole("A")); f->SaveString(s); SysFreeString(s); },
       "04 00 00 00 41 00 00 00",
       [](IQvFiler* f) {
         // The prefix counts bytes and includes the two-byte terminator, so one letter gives 2 + 2
         // = 4.
         BSTR s = nullptr;
         f->LoadString(&s);
         EXPECT_EQ(text_of(s), ole("A"));
         SysFreeString(s);
       }},
      {"text cut at a zero unit",
       [&](IQvFiler* f) { BSTR s = bstr(embedded); f->SaveString(s); SysFreeString(s); },
       "06 00 00 00 41 00 42 00 00 00",
       [](IQvFiler* f) {
         // Four units went in, but saving stops at the zero: A and B take 4 bytes, the terminator
         // 2, and the prefix is 6. The C is lost.
         BSTR s = nullptr;
         f->LoadString(&s);
         EXPECT_EQ(text_of(s), ole("AB"));
         SysFreeString(s);
       }},
      {"UTF-16 units as they are",
       [&](IQvFiler* f) { BSTR s = bstr(wide); f->SaveString(s); SysFreeString(s); },
       "0A 00 00 00 E9 00 AC 20 34 D8 1E DD 00 00",
       [&](IQvFiler* f) {
         // The surrogate pair is two ordinary units here, so the prefix is 4 * 2 + 2 = 10, or 0A.
         BSTR s = nullptr;
         f->LoadString(&s);
         EXPECT_EQ(text_of(s), wide);
         SysFreeString(s);
       }},
      {"size_t keeps its low 32 bits",
       [](IQvFiler* f) { f->SaveSIZE_T(static_cast<ULONG_PTR>(0x123456789ULL)); }, "89 67 45 23",
       [](IQvFiler* f) {
         // All bits start set, so where ULONG_PTR has 64 bits the result also shows that the upper
         // half is cleared and not left over.
         ULONG_PTR v = ~ULONG_PTR{0};
         EXPECT_EQ(f->LoadSIZE_T(&v), S_OK);
         EXPECT_EQ(v, 0x23456789u);
       }},
      {"long -1", [](IQvFiler* f) { f->SaveLong(-1); }, "FF FF FF FF",
       [](IQvFiler* f) {
         LONG v = 0;
         EXPECT_EQ(f->LoadLong(&v), S_OK);
         EXPECT_EQ(v, -1);
       }},
      {"int", [](IQvFiler* f) { f->SaveInt(0x01020304); }, "04 03 02 01",
       [](IQvFiler* f) {
         int v = 0;
         EXPECT_EQ(f->LoadInt(&v), S_OK);
         EXPECT_EQ(v, 0x01020304);
       }},
      {"double 1.0", [](IQvFiler* f) { f->SaveDouble(1.0); }, "00 00 00 00 00 00 F0 3F",
       [](IQvFiler* f) {
         double v = 0;
         EXPECT_EQ(f->LoadDouble(&v), S_OK);
         EXPECT_EQ(v, 1.0);
       }},
      {"buffer",
       [](IQvFiler* f) {
         // A buffer is written raw with no length in front, so the reader must know the size. The
         // zero byte in the middle shows that it is not treated as text.
         const unsigned char raw[] = {0xDE, 0xAD, 0x00, 0xBE, 0xEF};
         EXPECT_EQ(f->SaveBuffer(reinterpret_cast<LONG_PTR>(raw), sizeof raw), S_OK);
       },
       "DE AD 00 BE EF",
       [](IQvFiler* f) {
         unsigned char got[5] = {};
         // LoadBuffer takes the address of a variable that holds the buffer's address. It fills
         // the buffer and leaves the variable unchanged.
         LONG_PTR address = reinterpret_cast<LONG_PTR>(got);
         EXPECT_EQ(f->LoadBuffer(&address, sizeof got), S_OK);
         EXPECT_EQ(address, reinterpret_cast<LONG_PTR>(got));
         EXPECT_EQ(to_hex(Bytes(reinterpret_cast<char*>(got), 5)), "DE AD 00 BE EF");
       }},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.name);
    // The stream is declared before the filer so that the filer is destroyed first; it borrows the
    // stream and takes no reference of its own.
    Ref<IStream> out(stream_with({}));
    Ref<IQvFiler> saver(make_filer(out.get()));
    c.save(saver.get());
    // The expected text goes through hex and back, so both sides have the same spacing and letter
    // case.
    EXPECT_EQ(to_hex(contents(out.get())), to_hex(hex(c.bytes)));

    Ref<IStream> in(stream_with(hex(c.bytes)));
    Ref<IQvFiler> loader(make_filer(in.get()));
    c.check_load(loader.get());
    // Ending exactly at the last byte shows that a load takes its whole record and nothing beyond
    // it, which is what lets values follow each other in one stream.
    EXPECT_EQ(position_of(in.get()), hex(c.bytes).size());
  }
}

TEST(StreamFiler, MixedValuesReadBackInOrder) {
  Ref<IStream> s(stream_with({}));
  Ref<IQvFiler> f(make_filer(s.get()));
  BSTR hello = bstr(ole("hello"));
  f->SaveLong(7);
  f->SaveString(hello);
  f->SaveDouble(-2.5);
  f->SaveString(nullptr);
  f->SaveSIZE_T(99);
  f->SaveInt(-3);
  SysFreeString(hello);
  // The 12 is the text of "hello" with its terminator, 5 * 2 + 2, after its 4-byte prefix. The
  // null string is a prefix alone, and the total is 40.
  EXPECT_EQ(contents(s.get()).size(), 4 + 4 + 12 + 8 + 4 + 4 + 4u);

  LARGE_INTEGER start;
  // Reading and writing share one position, which stands at the end after the saves, so it has to
  // go back to the start.
  start.QuadPart = 0;
  s->Seek(start, STREAM_SEEK_SET, nullptr);
  // Nothing in the stream marks the type of a value, so the loads must follow the order of the
  // saves exactly.
  LONG l = 0;
  BSTR text = nullptr, none = reinterpret_cast<BSTR>(1);
  double d = 0;
  ULONG_PTR z = 0;
  int i = 0;
  f->LoadLong(&l);
  f->LoadString(&text);
  f->LoadDouble(&d);
  f->LoadString(&none);
  f->LoadSIZE_T(&z);
  f->LoadInt(&i);
  EXPECT_EQ(l, 7);
  EXPECT_EQ(text_of(text), ole("hello"));
  EXPECT_EQ(d, -2.5);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(z, 99u);
  EXPECT_EQ(i, -3);
  SysFreeString(text);
}

// A failed LoadString yields null and puts the stream back before the length prefix.
TEST(StreamFiler, LoadStringRejectsHostileStreams) {
  struct Case {
    const char* name;
    Bytes bytes;
    // Where the load begins. The last case starts at 2, which tells a return to the starting point
    // apart from a return to the start of the stream.
    std::size_t start;
  } cases[] = {
      {"empty stream", Bytes(), 0},
      {"short length prefix", hex("04 00"), 0},
      {"length 1", hex("01 00 00 00 41 00 00 00"), 0},
      {"length 0x100001", hex("01 00 10 00") + Bytes(0x100000, '\0'), 0},
      {"length 0xFFFFFFFF", hex("FF FF FF FF 41 00"), 0},
      {"truncated text", hex("06 00 00 00 41 00"), 0},
      {"text without terminator", hex("04 00 00 00 41 00"), 0},
      {"half a terminator", hex("04 00 00 00 41 00 00"), 0},
      {"nonzero terminator", hex("04 00 00 00 41 00 42 00"), 0},
      {"after other data", hex("AA BB 06 00 00 00 41 00"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<IStream> s(stream_with(c.bytes, c.start));
    Ref<IQvFiler> f(make_filer(s.get()));
    BSTR out = reinterpret_cast<BSTR>(1);
    // The result is S_OK even for a rejected string. A caller can tell it from a saved null by the
    // position: a saved null moves the stream on by 4 bytes, a rejection by none.
    EXPECT_EQ(f->LoadString(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(position_of(s.get()), c.start);
  }
}

TEST(StreamFiler, LoadStringAcceptsTheLargestAndOddLengths) {
  // 0x100000 bytes: 0x7FFFF units of 'a' and the terminator.
  Bytes big = hex("00 00 10 00");
  // 0x7FFFF units take 0xFFFFE bytes, and the terminator brings that to 0x100000, the largest
  // length accepted here.
  for (int i = 0; i < 0x7FFFF; ++i) big += hex("61 00");
  big += hex("00 00");
  Ref<IStream> s(stream_with(big));
  Ref<IQvFiler> f(make_filer(s.get()));
  BSTR out = nullptr;
  EXPECT_EQ(f->LoadString(&out), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(SysStringLen(out), 0x7FFFFu);
  // The last unit of the text, so the far end was filled and not just allocated.
  EXPECT_EQ(out[0x7FFFE], 'a');
  SysFreeString(out);
  EXPECT_EQ(position_of(s.get()), big.size());

  // An odd length gives a string of an odd byte count.
  Ref<IStream> odd(stream_with(hex("03 00 00 00 41 00 00")));
  Ref<IQvFiler> g(make_filer(odd.get()));
  out = nullptr;
  EXPECT_EQ(g->LoadString(&out), S_OK);
  ASSERT_NE(out, nullptr);
  // Counted in bytes because SysStringLen would round the single byte down to 0 units. The prefix
  // 3 less the 2-byte terminator leaves 1.
  EXPECT_EQ(SysStringByteLen(out), 1u);
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(out)[0], 0x41);
  SysFreeString(out);
  EXPECT_EQ(position_of(odd.get()), 7u);
}

TEST(StreamFiler, LoadStringOverAFailingStream) {
  // The length is refused before any text is read: one Read call only.
  int calls = 0;
  // The prefix reads 0x100001, one above the limit. Failure is set at 100 bytes, beyond the end of
  // the data, so the refusal comes from the length and not from the stream.
  Ref<IStream> big(failing_stream(hex("01 00 10 00 41 00 00 00"), 100, &calls));
  Ref<IQvFiler> f(make_filer(big.get()));
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(f->LoadString(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(position_of(big.get()), 0u);

  // Reads that fail in the prefix, in the text and in the terminator.
  for (std::size_t fail_after : {2u, 4u, 6u, 8u}) {
    SCOPED_TRACE(fail_after);
    Ref<IStream> s(failing_stream(hex("06 00 00 00 41 00 42 00 00 00"), fail_after));
    Ref<IQvFiler> g(make_filer(s.get()));
    out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(g->LoadString(&out), S_OK);
    EXPECT_EQ(out, nullptr);
    // A read error is handled like bad data: the position goes back to the start, and the caller
    // sees S_OK with a null string.
    EXPECT_EQ(position_of(s.get()), 0u);
  }
}

// Write failures are not reported; a string's text follows only a length that was written.
TEST(StreamFiler, FailedWritesAreNotReported) {
  BSTR a = bstr(ole("A"));
  struct Case {
    std::size_t room;
    const char* bytes;
  } cases[] = {{2, ""}, {4, "04 00 00 00"}, {7, "04 00 00 00"}, {8, "04 00 00 00 41 00 00 00"}};
  // Room 7 would hold the prefix and the letter, 6 bytes, yet just the prefix arrives. So the text
  // and its terminator go out as one 4-byte write, which either fits or leaves nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    Ref<IStream> s(failing_stream({}, SIZE_MAX, nullptr, c.room));
    Ref<IQvFiler> f(make_filer(s.get()));
    EXPECT_EQ(f->SaveString(a), S_OK);
    EXPECT_EQ(to_hex(contents(s.get())), to_hex(hex(c.bytes)));
  }
  SysFreeString(a);
  Ref<IStream> full(failing_stream({}, SIZE_MAX, nullptr, 0));
  Ref<IQvFiler> f(make_filer(full.get()));
  // Success here does not mean that anything was stored. A caller that needs to know has to look
  // at the stream.
  EXPECT_EQ(f->SaveDouble(1.0), S_OK);
  EXPECT_EQ(f->SaveSIZE_T(1), S_OK);
  EXPECT_EQ(contents(full.get()).size(), 0u);
}

TEST(StreamFiler, ShortNumericLoadsKeepWhatDidNotArrive) {
  Ref<IStream> s(stream_with(hex("AA BB")));
  Ref<IQvFiler> f(make_filer(s.get()));
  LONG l = 0x11111111;
  EXPECT_EQ(f->LoadLong(&l), S_OK);
  // The two bytes land in the low half of the little-endian value, and the upper half keeps its
  // earlier 0x1111. A short load can thus give a mix of old and new.
  EXPECT_EQ(static_cast<std::uint32_t>(l), 0x1111BBAAu);

  Ref<IStream> t(stream_with(hex("AA BB")));
  Ref<IQvFiler> g(make_filer(t.get()));
  // Unlike LoadLong, this load does not keep the old bits: the bytes missing from the stream come
  // out as zero.
  ULONG_PTR z = ~ULONG_PTR{0};
  EXPECT_EQ(g->LoadSIZE_T(&z), S_OK);
  EXPECT_EQ(z, 0xBBAAu);  // the bytes that arrived, zero-extended
  int i = 5;
  EXPECT_EQ(g->LoadInt(&i), S_OK);  // nothing left
  EXPECT_EQ(i, 5);
  double d = 0;
  // A known pattern in all eight bytes makes visible which ones the load replaced.
  std::memset(&d, 0x22, sizeof d);
  Ref<IStream> u(stream_with(hex("01 02 03")));
  Ref<IQvFiler> h(make_filer(u.get()));
  EXPECT_EQ(h->LoadDouble(&d), S_OK);
  unsigned char raw[8];
  std::memcpy(raw, &d, 8);
  EXPECT_EQ(to_hex(Bytes(reinterpret_cast<char*>(raw), 8)), "01 02 03 22 22 22 22 22");
}

TEST(StreamFiler, WithoutAStream) {
  Ref<IQvFiler> f(make_filer());
  BSTR text = bstr(ole("x"));
  // Saving a string, loading a string and detaching succeed without a stream, so S_OK from these
  // does not prove that one is attached.
  EXPECT_EQ(f->SaveString(text), S_OK);
  SysFreeString(text);
  BSTR out = reinterpret_cast<BSTR>(1);
  EXPECT_EQ(f->LoadString(&out), S_OK);
  EXPECT_EQ(out, nullptr);
  LONG_PTR attached = 1;
  EXPECT_EQ(f->Detach(&attached), S_OK);
  EXPECT_EQ(attached, 0);

  // The other methods need a stream: they say so and touch nothing.
  EXPECT_EQ(f->SaveDouble(1), E_UNEXPECTED);
  EXPECT_EQ(f->SaveLong(1), E_UNEXPECTED);
  EXPECT_EQ(f->SaveInt(1), E_UNEXPECTED);
  char raw[2] = {1, 2};
  EXPECT_EQ(f->SaveBuffer(reinterpret_cast<LONG_PTR>(raw), 2), E_UNEXPECTED);
  EXPECT_EQ(f->SaveSIZE_T(1), E_UNEXPECTED);
  double d = 3;
  LONG l = 4;
  int i = 5;
  ULONG_PTR z = 6;
  // The buffer is a real one, so that the later E_UNEXPECTED can only be about the missing stream.
  LONG_PTR address = reinterpret_cast<LONG_PTR>(raw);
  EXPECT_EQ(f->LoadDouble(&d), E_UNEXPECTED);
  EXPECT_EQ(f->LoadLong(&l), E_UNEXPECTED);
  EXPECT_EQ(f->LoadInt(&i), E_UNEXPECTED);
  EXPECT_EQ(f->LoadSIZE_T(&z), E_UNEXPECTED);
  EXPECT_EQ(f->LoadBuffer(&address, 2), E_UNEXPECTED);
  EXPECT_EQ(d, 3);
  EXPECT_EQ(l, 4);
  EXPECT_EQ(i, 5);
  EXPECT_EQ(z, 6u);
  EXPECT_EQ(raw[0], 1);
}

TEST(StreamFiler, NullOutPointersAreRefused) {
  // There are enough bytes for a load to succeed, so the unmoved position checked below shows that
  // the pointer is tested before the stream is read.
  Ref<IStream> s(stream_with(hex("00 00 00 00 00 00 00 00")));
  Ref<IQvFiler> f(make_filer(s.get()));
  EXPECT_EQ(f->LoadDouble(nullptr), E_POINTER);
  EXPECT_EQ(f->LoadLong(nullptr), E_POINTER);
  EXPECT_EQ(f->LoadInt(nullptr), E_POINTER);
  EXPECT_EQ(f->LoadSIZE_T(nullptr), E_POINTER);
  EXPECT_EQ(f->LoadString(nullptr), E_POINTER);
  EXPECT_EQ(f->LoadBuffer(nullptr, 4), E_POINTER);
  // LoadBuffer can be given null in two ways, as the outer pointer or as the address it holds.
  // Both are refused.
  LONG_PTR no_buffer = 0;
  EXPECT_EQ(f->LoadBuffer(&no_buffer, 4), E_POINTER);
  EXPECT_EQ(f->SaveBuffer(0, 4), E_POINTER);
  EXPECT_EQ(f->Detach(nullptr), E_POINTER);
  EXPECT_EQ(f->GetTypeInfoCount(nullptr), E_POINTER);
  EXPECT_EQ(position_of(s.get()), 0u);  // nothing was read
  EXPECT_EQ(f->SaveBuffer(0, 0), S_OK);  // nothing to write
}

TEST(StreamFiler, AttachAndDetachBorrowTheStream) {
  Ref<IStream> s(stream_with({}));
  // The baseline is measured, not assumed, because the stream's own count is up to its
  // implementation.
  const ULONG before = references(s.get());
  Ref<IQvFiler> f(make_filer());
  EXPECT_EQ(f->Attach(reinterpret_cast<LONG_PTR>(s.get())), S_OK);
  EXPECT_EQ(references(s.get()), before);
  Ref<IStream> other(stream_with({}));
  // The first stream is not released when it is replaced, since the filer never took a reference
  // to it.
  EXPECT_EQ(f->Attach(reinterpret_cast<LONG_PTR>(other.get())), S_OK);  // replaces the first
  LONG_PTR got = 0;
  EXPECT_EQ(f->Detach(&got), S_OK);
  EXPECT_EQ(got, reinterpret_cast<LONG_PTR>(other.get()));
  EXPECT_EQ(f->Attach(reinterpret_cast<LONG_PTR>(s.get())), S_OK);
  // As the filer holds no reference, whoever attaches a stream must keep it alive for as long as
  // the filer may use it.
  f.reset();  // destroying the filer leaves the stream alone
  EXPECT_EQ(references(s.get()), before);
  EXPECT_EQ(references(other.get()), before);
}

TEST(StreamFiler, AnswersItsThreeInterfacesWithOneIdentity) {
  Ref<IQvFiler> f(make_filer());
  Ref<IUnknown> unknown, unknown_again;
  Ref<IDispatch> dispatch;
  ASSERT_EQ(f->QueryInterface(IID_IUnknown, unknown.void_out()), S_OK);
  ASSERT_EQ(f->QueryInterface(IID_IDispatch, dispatch.void_out()), S_OK);
  ASSERT_EQ(dispatch->QueryInterface(IID_IUnknown, unknown_again.void_out()), S_OK);
  // COM identity: asking for IUnknown through different interfaces of one object must give the
  // same pointer.
  EXPECT_EQ(unknown.get(), unknown_again.get());
  EXPECT_EQ(static_cast<void*>(dispatch.get()), static_cast<void*>(f.get()));
  // A refused interface must also clear the output, so that a caller who ignores the result is not
  // left with a stale pointer.
  for (const IID* iid : {&IID_IStream, &IID_IClassFactory, &IID_ITypeInfo, &IID_NULL}) {
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->QueryInterface(*iid, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
  }
  EXPECT_EQ(f->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

// An outer object that counts its references and records what it is asked for.
class Outer final : public IUnknown {
public:
  // It refuses each request but records it, which shows whether a query reached the outer object
  // or was answered by the inner one.
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    asked.push_back(iid);
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHOD_(ULONG, AddRef)() override { return ++refs; }
  // Reaching zero deletes nothing, because the object lives on the test's stack.
  STDMETHOD_(ULONG, Release)() override { return --refs; }
  ULONG refs = 1;
  std::vector<IID> asked;
};

TEST(StreamFiler, AggregatedFilerDelegatesToItsOuterObject) {
  Outer outer;
  void* p = reinterpret_cast<void*>(1);
  // While being aggregated, an object may be asked for IUnknown alone, as the outer object needs
  // the inner unknown to control its lifetime.
  EXPECT_EQ(CreateStreamFiler(&outer, IID_IQvFiler, &p), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CreateStreamFiler(&outer, IID_IUnknown, nullptr), E_POINTER);

  const long locks = tessel::module::lock_count();
  Ref<IUnknown> inner;
  ASSERT_EQ(CreateStreamFiler(&outer, IID_IUnknown, inner.void_out()), S_OK);
  EXPECT_EQ(tessel::module::lock_count(), locks + 1);
  EXPECT_EQ(outer.refs, 1u);  // the inner unknown counts for itself

  IQvFiler* filer = nullptr;
  ASSERT_EQ(inner->QueryInterface(IID_IQvFiler, reinterpret_cast<void**>(&filer)), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // a reference through the interface is the outer object's
  void* stream = nullptr;
  // A query through the filer's own interface is passed to the outer object, even for an interface
  // that the filer itself would refuse.
  EXPECT_EQ(filer->QueryInterface(IID_IStream, &stream), E_NOINTERFACE);
  ASSERT_EQ(outer.asked.size(), 1u);
  EXPECT_TRUE(outer.asked[0] == IID_IStream);
  // This gives back the outer object's reference, 2 to 1. The filer itself is kept alive by the
  // inner unknown.
  filer->Release();
  EXPECT_EQ(outer.refs, 1u);

  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(inner->QueryInterface(IID_IStream, &none), E_NOINTERFACE);  // not delegated
  EXPECT_EQ(none, nullptr);
  // Releasing the inner unknown destroys the filer, so it has to happen before the lock count is
  // read again.
  inner.reset();
  EXPECT_EQ(tessel::module::lock_count(), locks);
}

TEST(StreamFiler, HoldsTheModuleLockWhileItLives) {
  // Counts are compared with this starting value, so the test does not depend on what else may
  // hold the module.
  const long locks = tessel::module::lock_count();
  Ref<IQvFiler> a(make_filer());
  Ref<IDispatch> b;
  ASSERT_EQ(CreateStreamFiler(nullptr, IID_IDispatch, b.void_out()), S_OK);
  EXPECT_EQ(tessel::module::lock_count(), locks + 2);
  void* p = reinterpret_cast<void*>(1);
  // Nothing is returned to release here, so a failed creation has to give up its module lock by
  // itself.
  EXPECT_EQ(CreateStreamFiler(nullptr, IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(tessel::module::lock_count(), locks + 2);  // the refused object is gone
  a.reset();
  b.reset();
  EXPECT_EQ(tessel::module::lock_count(), locks);
}

}  // namespace
}  // namespace filer_test
