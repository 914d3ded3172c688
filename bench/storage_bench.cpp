// The workbook's compound file calls on a 30 MB "Workbook" stream: write a new file, save over
// an existing one, load. bench/storage.sh sets these beside copying a file of the same size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/storage.h"

namespace {

// 31,457,280 bytes, which fits the ULONG counts that Write and Read take.
constexpr std::size_t kSize = 30u << 20;
// STGM_CREATE replaces an existing file, so every pass of BM_WriteNewFile starts from an empty
// one. Neither mode asks for transactions, so writes go in directly and no Commit is needed.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpen = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

std::u16string bench_file() {
  const char* work = std::getenv("TESSEL_BENCH_WORK");
  std::filesystem::path dir = work != nullptr ? work : std::filesystem::temp_directory_path();
  return (dir / "storage-bench.xls").u16string();
}

const std::string& content() {
  static const std::string bytes = [] {
    std::string b(kSize, '\0');
    std::uint32_t x = 1;
    // Bits 16 to 23 of a linear congruential generator, whose lowest bits repeat after short
    // periods. The fixed seed gives the same bytes in every run; the first is 0xC6.
    for (char& c : b) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
    return b;
  }();
  return bytes;
}

// The root stays the caller's, while the stream is released here on every path that opened it. A
// short write counts as failure. When opening an existing stream of the same size, the bytes are
// overwritten in place from position 0.
bool write_workbook(IStorage* root, DWORD mode, bool create) {
  IStream* s = nullptr;
  HRESULT hr = create ? root->CreateStream(OLESTR("Workbook"), mode, 0, 0, &s)
                      : root->OpenStream(OLESTR("Workbook"), nullptr, mode, 0, &s);
  if (FAILED(hr)) return false;
  ULONG written = 0;
  hr = s->Write(content().data(), static_cast<ULONG>(kSize), &written);
  s->Release();
  return SUCCEEDED(hr) && written == kSize;
}

void BM_WriteNewFile(benchmark::State& state) {
  const std::u16string file = bench_file();
  for (auto _ : state) {
    IStorage* root = nullptr;
    if (FAILED(StgCreateDocfile(file.c_str(), kCreate, 0, &root)) || !write_workbook(root, kCreate, true)) {
      state.SkipWithError("write failed");
      return;
    }
    // Releasing the root closes the file inside the timed loop, so that work is measured too.
    root->Release();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_SaveOverFile(benchmark::State& state) {
  const std::u16string file = bench_file();
  for (auto _ : state) {
    IStorage* root = nullptr;
    if (FAILED(StgOpenStorage(file.c_str(), nullptr, kOpen, nullptr, 0, &root)) ||
        !write_workbook(root, kOpen, false)) {
      state.SkipWithError("save failed");
      return;
    }
    root->Release();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_LoadFile(benchmark::State& state) {
  const std::u16string file = bench_file();
  std::string buffer(kSize, '\0');
  for (auto _ : state) {
    IStorage* root = nullptr;
    IStream* s = nullptr;
    STATSTG st{};
    ULONG got = 0;
    // The steps must run in this order, as each uses what the one before produced; the first
    // failure stops the chain. STATFLAG_NONAME spares a name that would have to be freed.
    if (FAILED(StgOpenStorage(file.c_str(), nullptr, kOpen, nullptr, 0, &root)) ||
        FAILED(root->OpenStream(OLESTR("Workbook"), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s)) ||
        FAILED(s->Stat(&st, STATFLAG_NONAME)) ||
        FAILED(s->Read(buffer.data(), static_cast<ULONG>(st.cbSize.QuadPart), &got)) || got != kSize) {
      state.SkipWithError("load failed");
      return;
    }
    s->Release();
    root->Release();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// The order of registration matters: the first benchmark makes the file that the other two open.
// Run alone without a file left from before, those report an error.
BENCHMARK(BM_WriteNewFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveOverFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
