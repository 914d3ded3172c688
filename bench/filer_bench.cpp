// The stream filer writing and reading 1,000,000 mixed values on a memory stream, against the
// floor: the same IStream::Write and Read calls of the same sizes, made directly. The filer is
// called through its vtable and through IDispatch::Invoke. bench/filer.sh prints the ratios.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include <tessel/filer.h>

#include "host/stream_filer.h"

namespace {

// Six kinds do not divide 1,000,000 evenly: 166,666 full cycles leave four values over, so kinds 0
// to 3 occur once more than kinds 4 and 5.
constexpr int kValues = 1000000;
// The cycle of values: long, double, a 12-unit string, size_t, int, 16 raw bytes.
constexpr int kKinds = 6;
const OLECHAR kText[] = {'s', 'h', 'o', 'r', 't', ' ', 's', 't', 'r', 'i', 'n', 'g', 0};
// Text alone, without the terminator: 24 bytes with two-byte units. The floor's prefix adds 2 and
// stores 26.
constexpr ULONG kTextBytes = 12 * sizeof(OLECHAR);

// TRUE ties the memory block to the stream, so the last Release frees both. The caller owns the
// returned reference.
IStream* new_stream() {
  IStream* s = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &s))) std::abort();
  return s;
}

void rewind(IStream* s) {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  s->Seek(zero, STREAM_SEEK_SET, nullptr);
}

// Attach takes the stream's pointer as an integer. The filer is the caller's to release, and the
// benchmarks release it before the stream, so the stream outlives it.
IQvFiler* new_filer(IStream* s) {
  IQvFiler* f = nullptr;
  if (FAILED(CreateStreamFiler(nullptr, IID_IQvFiler, reinterpret_cast<void**>(&f)))) std::abort();
  f->Attach(reinterpret_cast<LONG_PTR>(s));
  return f;
}

// Position alone decides a value's kind. The switch in BM_FilerRead must keep this order of cases,
// or loads would be matched with values of another type.
void write_with_filer(IQvFiler* f, BSTR text) {
  unsigned char raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: f->SaveLong(i); break;
      case 1: f->SaveDouble(i * 0.5); break;
      case 2: f->SaveString(text); break;
      case 3: f->SaveSIZE_T(static_cast<ULONG_PTR>(i)); break;
      case 4: f->SaveInt(-i); break;
      case 5: f->SaveBuffer(reinterpret_cast<LONG_PTR>(raw), sizeof raw); break;
    }
  }
}

// One cycle takes 4 + 8 + 30 + 4 + 4 + 16 = 66 bytes, and a whole pass 11,000,002. The read floors
// depend on exactly this layout.
void write_floor(IStream* s) {
  unsigned char raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // 24 bytes of text plus the two-byte terminator. The same number serves as the stored prefix and
  // as the count of bytes taken from kText, whose 13 units include the final zero.
  const std::uint32_t length = kTextBytes + 2;
  for (int i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: { LONG v = i; s->Write(&v, 4, nullptr); break; }
      case 1: { double v = i * 0.5; s->Write(&v, 8, nullptr); break; }
      case 2: {
        ULONG n = 0;
        s->Write(&length, 4, &n);
        s->Write(kText, length, nullptr);
        break;
      }
      // Four bytes are stored for the size_t kind, which is enough because i stays below
      // 1,000,000.
      case 3: { std::uint32_t v = static_cast<std::uint32_t>(i); s->Write(&v, 4, nullptr); break; }
      case 4: { int v = -i; s->Write(&v, 4, nullptr); break; }
      case 5: s->Write(raw, sizeof raw, nullptr); break;
    }
  }
}

// Writes start over on the same stream, which keeps its memory: the time is the calls'.
void empty(IStream* s) {
  // SetSize leaves the seek pointer where it was, so the rewind after it is needed: without it the
  // next pass would start writing at the old end, behind a gap.
  ULARGE_INTEGER zero{};
  s->SetSize(zero);
  rewind(s);
}

void BM_FilerWrite(benchmark::State& state) {
  BSTR text = SysAllocString(kText);
  IStream* s = new_stream();
  IQvFiler* f = new_filer(s);
  for (auto _ : state) {
    empty(s);
    write_with_filer(f, text);
  }
  f->Release();
  s->Release();
  SysFreeString(text);
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_FloorWrite(benchmark::State& state) {
  IStream* s = new_stream();
  for (auto _ : state) {
    empty(s);
    write_floor(s);
  }
  s->Release();
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The stream is filled once, untimed, and each pass rewinds it directly, behind the filer's back.
// This relies on the filer reading from the stream's own position; read-ahead kept inside the
// filer would make the second pass wrong.
void BM_FilerRead(benchmark::State& state) {
  IStream* s = new_stream();
  BSTR text = SysAllocString(kText);
  IQvFiler* f = new_filer(s);
  write_with_filer(f, text);
  for (auto _ : state) {
    rewind(s);
    unsigned char raw[16];
    // LoadBuffer takes a pointer to the integer that holds the buffer's address, so the address
    // needs a variable of its own.
    LONG_PTR address = reinterpret_cast<LONG_PTR>(raw);
    std::uint64_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      switch (i % kKinds) {
        case 0: { LONG v; f->LoadLong(&v); sum += static_cast<std::uint64_t>(v); break; }
        case 1: { double v; f->LoadDouble(&v); sum += static_cast<std::uint64_t>(v); break; }
        // Each loaded string belongs to the caller and is freed here, so its allocation and
        // release are part of the time. Starting from null keeps the length and free calls valid
        // if no string is delivered.
        case 2: { BSTR t = nullptr; f->LoadString(&t); sum += SysStringLen(t); SysFreeString(t); break; }
        case 3: { ULONG_PTR v; f->LoadSIZE_T(&v); sum += v; break; }
        case 4: { int v; f->LoadInt(&v); sum += static_cast<std::uint64_t>(v); break; }
        case 5: f->LoadBuffer(&address, sizeof raw); sum += raw[3]; break;
      }
    }
    // The sum exists to keep the loaded values in use. It is not comparable between benchmarks: a
    // string adds 12 here, but its stored length of 26 in BM_FloorRead.
    benchmark::DoNotOptimize(sum);
  }
  f->Release();
  s->Release();
  SysFreeString(text);
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The floor of reading: the reads a string load makes (prefix, text, terminator) into a
// buffer of the caller's, and nothing else.
void BM_FloorRead(benchmark::State& state) {
  IStream* s = new_stream();
  write_floor(s);
  for (auto _ : state) {
    rewind(s);
    unsigned char raw[16];
    OLECHAR text[64];
    std::uint64_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      switch (i % kKinds) {
        case 0: { LONG v; s->Read(&v, 4, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 1: { double v; s->Read(&v, 8, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 2: {
          std::uint32_t length = 0;
          ULONG got = 0;
          s->Read(&length, 4, &got);
          // With a prefix of 26 this reads 24 bytes of text, well within the buffer's 64 units.
          // The two bytes of the terminator must still be read, or the next value would start two
          // bytes early.
          s->Read(text, length - 2, &got);
          unsigned char end[2];
          s->Read(end, 2, &got);
          sum += length;
          break;
        }
        case 3: { std::uint32_t v; s->Read(&v, 4, nullptr); sum += v; break; }
        case 4: { int v; s->Read(&v, 4, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 5: s->Read(raw, sizeof raw, nullptr); sum += raw[3]; break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  s->Release();
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The read floor plus what a string load must hand its caller: a string of its own.
void BM_FloorReadOwningStrings(benchmark::State& state) {
  IStream* s = new_stream();
  write_floor(s);
  for (auto _ : state) {
    rewind(s);
    unsigned char raw[16];
    std::uint64_t sum = 0;
    for (int i = 0; i < kValues; ++i) {
      switch (i % kKinds) {
        case 0: { LONG v; s->Read(&v, 4, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 1: { double v; s->Read(&v, 8, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 2: {
          std::uint32_t length = 0;
          ULONG got = 0;
          s->Read(&length, 4, &got);
          // Asking for 24 bytes also reserves two for a terminator, so the following read of all
          // 26 fits exactly and brings text and terminator in one call, where BM_FloorRead makes
          // two.
          BSTR text = SysAllocStringByteLen(nullptr, length - 2);
          s->Read(text, length, &got);
          sum += SysStringLen(text);
          SysFreeString(text);
          break;
        }
        case 3: { std::uint32_t v; s->Read(&v, 4, nullptr); sum += v; break; }
        case 4: { int v; s->Read(&v, 4, nullptr); sum += static_cast<std::uint64_t>(v); break; }
        case 5: s->Read(raw, sizeof raw, nullptr); sum += raw[3]; break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  s->Release();
  state.SetItemsProcessed(state.iterations() * kValues);
}

// The same values through IDispatch::Invoke, names resolved once beforehand.
void BM_DispatchWriteRead(benchmark::State& state) {
  IStream* s = new_stream();
  IQvFiler* f = new_filer(s);
  // The five saves come first and the five loads follow in the same order of kinds, so kind k is
  // saved through ids[k] and loaded through ids[5 + k].
  const char* names[] = {"SaveLong", "SaveDouble", "SaveString", "SaveSIZE_T", "SaveInt",
                         "LoadLong", "LoadDouble", "LoadString", "LoadSIZE_T", "LoadInt"};
  DISPID ids[10];
  for (int i = 0; i < 10; ++i) {
    // The names are plain ASCII, so widening them character by character is enough. GetIDsOfNames
    // wants a pointer to non-const text, hence the local copy.
    std::basic_string<OLECHAR> n(names[i], names[i] + std::strlen(names[i]));
    LPOLESTR p = n.data();
    if (FAILED(f->GetIDsOfNames(IID_NULL, &p, 1, LOCALE_USER_DEFAULT, &ids[i]))) std::abort();
  }
  BSTR text = SysAllocString(kText);
  // Each pass makes 200,000 calls, not 1,000,000, so compare this benchmark with the others by
  // items per second and not by time per pass.
  constexpr int kCalls = 100000;  // per direction; five kinds without the buffer
  for (auto _ : state) {
    empty(s);
    for (int i = 0; i < kCalls; ++i) {
      VARIANT arg;
      VariantInit(&arg);
      switch (i % 5) {
        case 0: arg.vt = VT_I4; arg.lVal = i; break;
        case 1: arg.vt = VT_R8; arg.dblVal = i * 0.5; break;
        // The variant only borrows text. It must not be cleared after the call, since that would
        // free the string that later calls and passes still use.
        case 2: arg.vt = VT_BSTR; arg.bstrVal = text; break;
        case 3: arg.vt = VT_UI8; arg.ullVal = static_cast<ULONGLONG>(i); break;
        case 4: arg.vt = VT_INT; arg.intVal = -i; break;
      }
      DISPPARAMS params = {&arg, nullptr, 1, 0};
      f->Invoke(ids[i % 5], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                nullptr, nullptr);
    }
    // Loading starts at the first saved value and repeats the i % 5 cycle, so each load meets the
    // kind that was saved there.
    rewind(s);
    for (int i = 0; i < kCalls; ++i) {
      DISPPARAMS none = {nullptr, nullptr, 0, 0};
      VARIANT result;
      VariantInit(&result);
      f->Invoke(ids[5 + i % 5], IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &none, &result,
                nullptr, nullptr);
      // A loaded string arrives in a result the caller owns; clearing frees it. For the numeric
      // kinds it only resets the variant.
      VariantClear(&result);
    }
  }
  SysFreeString(text);
  f->Release();
  s->Release();
  state.SetItemsProcessed(state.iterations() * 2 * kCalls);
}

BENCHMARK(BM_FilerWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilerRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReadOwningStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DispatchWriteRead)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
