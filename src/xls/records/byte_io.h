// Little-endian field access for BIFF8 records, and the bounded reader that every decoder uses:
// a read past the end of its data is a format error, never a read outside the buffer.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace YExcel {

// The stream or a record in it is malformed; reading stops and Load reports failure.
struct FormatError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// On a little-endian machine a field is a plain (unaligned) copy; elsewhere it is put
// together byte by byte.
inline std::uint16_t get16(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const std::uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline double getDouble(const std::uint8_t* p) {
  std::uint64_t bits = get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline void put16(std::uint8_t* p, std::uint16_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
    return;
  }
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void putDouble(std::uint8_t* p, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  put32(p, static_cast<std::uint32_t>(bits));
  put32(p + 4, static_cast<std::uint32_t>(bits >> 32));
}

// Reads fields in order from [data, data + size).
class ByteReader {
public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return *take(1); }
  std::uint16_t u16() { return get16(take(2)); }
  std::uint32_t u32() { return get32(take(4)); }
  double f64() { return getDouble(take(8)); }
  const std::uint8_t* bytes(std::size_t count) { return take(count); }
  void skip(std::size_t count) { take(count); }

  std::size_t position() const { return pos_; }
  std::size_t remaining() const { return size_ - pos_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

private:
  const std::uint8_t* take(std::size_t count) {
    if (count > size_ - pos_) throw FormatError("read past the end of a record");
    const std::uint8_t* p = data_ + pos_;
    pos_ += count;
    return p;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Writes fields in order into room for exactly `capacity` bytes (a record's data size). A
// write past the room is not made and marks the writer overflowed; the record base checks
// that the room was filled exactly.
class ByteWriter {
public:
  ByteWriter(std::uint8_t* out, std::size_t capacity) : out_(out), capacity_(capacity) {}
  void u8(std::uint8_t v) {
    if (std::uint8_t* p = take(1)) *p = v;
  }
  void u16(std::uint16_t v) {
    if (std::uint8_t* p = take(2)) put16(p, v);
  }
  void u32(std::uint32_t v) {
    if (std::uint8_t* p = take(4)) put32(p, v);
  }
  void f64(double v) {
    if (std::uint8_t* p = take(8)) putDouble(p, v);
  }
  void bytes(const void* data, std::size_t n) {
    std::uint8_t* p = take(n);
    if (p != nullptr && n != 0) std::memcpy(p, data, n);
  }
  // Room for the next `count` bytes, or null (and overflowed) when they do not fit.
  std::uint8_t* take(std::size_t count) {
    if (overflowed_ || count > capacity_ - pos_) {
      overflowed_ = true;
      return nullptr;
    }
    std::uint8_t* p = out_ + pos_;
    pos_ += count;
    return p;
  }
  std::size_t position() const { return pos_; }
  // Every byte of the room written, and nothing past it.
  bool Filled() const { return !overflowed_ && pos_ == capacity_; }

private:
  std::uint8_t* out_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  bool overflowed_ = false;
};

}  // namespace YExcel
