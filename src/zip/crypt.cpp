// The traditional cipher's key schedule and byte stream.
#include "zip/crypt.h"

#include <zlib.h>

namespace tessel::zip {
namespace {

// One step of the CRC-32 over a single byte, as the key schedule defines it.
inline std::uint32_t crc_step(const z_crc_t* table, std::uint32_t crc, unsigned char b) {
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}

}  // namespace

void TraditionalCipher::start(std::string_view password) {
  keys_[0] = 0x12345678u;
  keys_[1] = 0x23456789u;
  keys_[2] = 0x34567890u;
  for (char c : password) update(static_cast<unsigned char>(c));
}

void TraditionalCipher::update(unsigned char plain) {
  static const z_crc_t* const table = get_crc_table();
  keys_[0] = crc_step(table, keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = crc_step(table, keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

unsigned char TraditionalCipher::stream_byte() const {
  std::uint32_t t = (keys_[2] | 2) & 0xFFFF;
  return static_cast<unsigned char>((t * (t ^ 1)) >> 8);
}

void TraditionalCipher::encrypt(unsigned char* data, std::size_t size) {
  // The loop keeps the keys in registers; this is the hot path of encrypted entries.
  static const z_crc_t* const table = get_crc_table();
  std::uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t t = (k2 | 2) & 0xFFFF;
    unsigned char plain = data[i];
    data[i] = static_cast<unsigned char>(plain ^ ((t * (t ^ 1)) >> 8));
    k0 = crc_step(table, k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = crc_step(table, k2, static_cast<unsigned char>(k1 >> 24));
  }
  keys_[0] = k0;
  keys_[1] = k1;
  keys_[2] = k2;
}

}  // namespace tessel::zip
