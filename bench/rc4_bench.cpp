// CQvEncoderRC4 against the bare cipher work it must do (MD5 of the 64-byte key block, RC4 key
// set-up and key stream through Nettle), for texts of a few sizes. bench/rc4.sh prints the ratio.
#include <benchmark/benchmark.h>
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <tessel/encoder.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Deterministic text without trailing white space: 'A' to 'Z' repeated.
CStringW text_of(std::size_t units) {
  std::wstring s;
  for (std::size_t i = 0; i < units; ++i) s += static_cast<wchar_t>(L'A' + i % 26);
  return CStringW(s);
}

void BM_EncoderRC4(benchmark::State& state) {
  const std::size_t units = static_cast<std::size_t>(state.range(0));
  CQvEncoderRC4 encoder(CStringW(L"benchmark pass phrase"));
  CStringW text = text_of(units), out;
  for (auto _ : state) {
    encoder.Encode(text, out);
    benchmark::DoNotOptimize(out.GetString());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units * 2));
}

// The floor: the same digest and cipher over the same bytes, nothing else.
void BM_NettleBaseline(benchmark::State& state) {
  const std::size_t units = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> block(64, 0), data(units * 2);
  const std::u16string pass = u"benchmark pass phrase";
  for (std::size_t i = 0; i < pass.size(); ++i) {
    block[2 * i] = static_cast<std::uint8_t>(pass[i] & 0xFF);
    block[2 * i + 1] = static_cast<std::uint8_t>(pass[i] >> 8);
  }
  for (std::size_t i = 0; i < units; ++i) data[2 * i] = static_cast<std::uint8_t>('A' + i % 26);
  for (auto _ : state) {
    md5_ctx md5;
    std::uint8_t key[MD5_DIGEST_SIZE];
    md5_init(&md5);
    md5_update(&md5, block.size(), block.data());
    md5_digest(&md5, sizeof key, key);
    arcfour_ctx rc4;
    arcfour_set_key(&rc4, sizeof key, key);
    std::vector<std::uint8_t> copy = data;
    arcfour_crypt(&rc4, copy.size(), copy.data(), copy.data());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * units * 2));
}

BENCHMARK(BM_EncoderRC4)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);
BENCHMARK(BM_NettleBaseline)->Arg(16)->Arg(256)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();
