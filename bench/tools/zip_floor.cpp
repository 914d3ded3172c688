// The floor the zip writer is measured against: the same work with nothing around it. Each
// file is read in 64 KiB pieces, CRC-32'd and raw-deflated at level 1 (or copied), and the
// output written in 16 KiB pieces, optionally through the traditional PKWARE cipher.
//   zip_floor deflate|store|zipcrypto OUT FILE...
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

constexpr std::size_t kIn = 65536;
// Also the read size in store mode, which reads straight into the output buffer and needs no
// second copy.
constexpr std::size_t kOut = 16384;

// The keys evolve with every plaintext byte, so bytes must pass through in file order and each
// file needs a fresh, newly keyed Cipher.
struct Cipher {
  std::uint32_t k0 = 0x12345678u, k1 = 0x23456789u, k2 = 0x34567890u;
  const z_crc_t* table = get_crc_table();
  void update(unsigned char p) {
    k0 = table[(k0 ^ p) & 0xFF] ^ (k0 >> 8);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = table[(k2 ^ (k1 >> 24)) & 0xFF] ^ (k2 >> 8);
  }
  void encrypt(unsigned char* d, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      // At most 65535, so t * (t ^ 1) still fits in 32 unsigned bits.
      std::uint32_t t = (k2 | 2) & 0xFFFF;
      // Saved before d[i] is overwritten, because the keys advance on the plaintext, not the
      // ciphertext.
      unsigned char p = d[i];
      d[i] = static_cast<unsigned char>(p ^ ((t * (t ^ 1)) >> 8));
      update(p);
    }
  }
};

// Encrypts in place, so the caller's buffer no longer holds the plaintext afterwards.
bool put(std::FILE* out, unsigned char* data, std::size_t n, Cipher* cipher) {
  if (cipher != nullptr) cipher->encrypt(data, n);
  return std::fwrite(data, 1, n, out) == n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zip_floor deflate|store|zipcrypto OUT FILE...\n");
    return 2;
  }
  const std::string mode = argv[1];
  const bool store = mode == "store";
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  std::setvbuf(out, nullptr, _IONBF, 0);
  std::vector<unsigned char> in(kIn), obuf(kOut);
  z_stream z{};
  // Negative window bits give raw deflate, without the zlib header and trailer.
  if (!store && deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return 1;
  for (int f = 3; f < argc; ++f) {
    std::FILE* file = std::fopen(argv[f], "rb");
    if (file == nullptr) return 1;
    std::setvbuf(file, nullptr, _IONBF, 0);
    Cipher cipher;
    for (const char* p = "bench password"; *p; ++p) cipher.update(static_cast<unsigned char>(*p));
    // Any mode other than "store" and "zipcrypto" deflates without a cipher.
    Cipher* c = mode == "zipcrypto" ? &cipher : nullptr;
    uLong crc = 0;
    if (store) {
      std::size_t n;
      while ((n = std::fread(obuf.data(), 1, kOut, file)) > 0) {
        // Must come before put(), so that the CRC covers the bytes as read.
        crc = crc32(crc, obuf.data(), static_cast<uInt>(n));
        if (!put(out, obuf.data(), n, c)) return 1;
      }
    } else {
      // Starts a new stream but keeps the memory allocated by deflateInit2.
      deflateReset(&z);
      z.next_out = obuf.data();
      z.avail_out = kOut;
      int flush = Z_NO_FLUSH;
      for (;;) {
        // Once a read returns 0 bytes, flush stays Z_FINISH and the file is not read again.
        if (z.avail_in == 0 && flush == Z_NO_FLUSH) {
          std::size_t n = std::fread(in.data(), 1, kIn, file);
          crc = crc32(crc, in.data(), static_cast<uInt>(n));
          if (n == 0) flush = Z_FINISH;
          z.next_in = in.data();
          z.avail_in = static_cast<uInt>(n);
        }
        int rc = deflate(&z, flush);
        // Compressed data of 40000 bytes goes out as 16384, 16384 and 7232.
        if (z.avail_out == 0 || rc == Z_STREAM_END) {
          if (!put(out, obuf.data(), kOut - z.avail_out, c)) return 1;
          z.next_out = obuf.data();
          z.avail_out = kOut;
        }
        if (rc == Z_STREAM_END) break;
      }
    }
    std::fclose(file);
    // Written directly, so the CRC stays unencrypted even in zipcrypto mode.
    std::fwrite(&crc, 1, 4, out);
  }
  if (!store) deflateEnd(&z);
  return std::fclose(out) == 0 ? 0 : 1;
}
