// Traditional PKWARE encryption ("ZipCrypto", APPNOTE section 6.1): three 32-bit keys set from
// the password and advanced by every plain byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tessel::zip {

class TraditionalCipher {
public:
  // Keys 0x12345678, 0x23456789, 0x34567890, then updated with each password byte.
  void start(std::string_view password);
  // Encrypts in place.
  void encrypt(unsigned char* data, std::size_t size);

  std::uint32_t key(int i) const { return keys_[i]; }

private:
  void update(unsigned char plain);
  unsigned char stream_byte() const;

  std::uint32_t keys_[3] = {0, 0, 0};
};

}  // namespace tessel::zip
