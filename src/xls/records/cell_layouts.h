// The data of the five fixed-size cell records, one layout each: the record classes, the save
// path's block encoder and the loader's in-place reading all go through these, so a layout is
// written down once.
//
//   record    bytes  fields after row, column and XF index (16-bit each)
//   BLANK       6    -
//   BOOLERR     8    value (8-bit), error flag (8-bit)
//   LABELSST   10    shared-string index (32-bit)
//   NUMBER     14    IEEE double
//   RK         10    RK value (32-bit)
//
// Put and Get work on anything with the fields' names (rowIndex, colIndex, xfIndex, and value,
// error or sstIndex): the record classes, or the plain structs below.
#pragma once

#include <tessel/xls_records.h>

#include <cstdint>

#include "xls/records/byte_io.h"

namespace YExcel::layout {

// Plain cell fields, for code that reads or writes cells without record objects.
struct CellFields {
  std::uint16_t rowIndex = 0, colIndex = 0, xfIndex = 0;
};
template <class V>
struct ValueCell : CellFields {
  V value{};
};
struct BoolErrCell : CellFields {
  std::uint8_t value = 0, error = 0;
};
struct LabelSSTCell : CellFields {
  std::uint32_t sstIndex = 0;
};

namespace detail {
template <class R>
inline void PutHead(std::uint8_t* d, const R& r) {
  put16(d, r.rowIndex);
  put16(d + 2, r.colIndex);
  put16(d + 4, r.xfIndex);
}
template <class R>
inline void GetHead(const std::uint8_t* d, R& r) {
  r.rowIndex = get16(d);
  r.colIndex = get16(d + 2);
  r.xfIndex = get16(d + 4);
}
}  // namespace detail

struct Blank {
  static constexpr std::uint16_t kType = records::code::BLANK;
  static constexpr std::uint32_t kData = 6;
  template <class R> static void Put(std::uint8_t* d, const R& r) { detail::PutHead(d, r); }
  template <class R> static void Get(const std::uint8_t* d, R& r) { detail::GetHead(d, r); }
};

struct BoolErr {
  static constexpr std::uint16_t kType = records::code::BOOLERR;
  static constexpr std::uint32_t kData = 8;
  template <class R> static void Put(std::uint8_t* d, const R& r) {
    detail::PutHead(d, r);
    d[6] = r.value;
    d[7] = r.error;
  }
  template <class R> static void Get(const std::uint8_t* d, R& r) {
    detail::GetHead(d, r);
    r.value = d[6];
    r.error = d[7];
  }
};

struct LabelSST {
  static constexpr std::uint16_t kType = records::code::LABELSST;
  static constexpr std::uint32_t kData = 10;
  template <class R> static void Put(std::uint8_t* d, const R& r) {
    detail::PutHead(d, r);
    put32(d + 6, r.sstIndex);
  }
  template <class R> static void Get(const std::uint8_t* d, R& r) {
    detail::GetHead(d, r);
    r.sstIndex = get32(d + 6);
  }
};

struct Number {
  static constexpr std::uint16_t kType = records::code::NUMBER;
  static constexpr std::uint32_t kData = 14;
  template <class R> static void Put(std::uint8_t* d, const R& r) {
    detail::PutHead(d, r);
    putDouble(d + 6, r.value);
  }
  template <class R> static void Get(const std::uint8_t* d, R& r) {
    detail::GetHead(d, r);
    r.value = getDouble(d + 6);
  }
};

struct RK {
  static constexpr std::uint16_t kType = records::code::RK;
  static constexpr std::uint32_t kData = 10;
  template <class R> static void Put(std::uint8_t* d, const R& r) {
    detail::PutHead(d, r);
    put32(d + 6, r.value);
  }
  template <class R> static void Get(const std::uint8_t* d, R& r) {
    detail::GetHead(d, r);
    r.value = get32(d + 6);
  }
};

// The layout of each fixed-size record class.
template <class T> struct Of;
template <> struct Of<records::Blank> { using type = Blank; };
template <> struct Of<records::BoolErr> { using type = BoolErr; };
template <> struct Of<records::LabelSST> { using type = LabelSST; };
template <> struct Of<records::Number> { using type = Number; };
template <> struct Of<records::RK> { using type = RK; };

// Header and data of layout L's record at `out` (4 + L::kData bytes).
template <class L, class R>
inline void PutRecord(std::uint8_t* out, const R& r) {
  put16(out, L::kType);
  put16(out + 2, static_cast<std::uint16_t>(L::kData));
  L::Put(out + 4, r);
}
template <class L> inline constexpr std::uint32_t kRecordSize = 4 + L::kData;

}  // namespace YExcel::layout
