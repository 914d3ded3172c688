// The fixed-size cell records (BLANK, BOOLERR, LABELSST, NUMBER, RK) as bytes, for the code
// that writes them by the million: the cell table's blocks and the workbook writer.
#pragma once

#include <tessel/xls_records.h>

#include <cstdint>
#include <type_traits>

#include "xls/byte_io.h"

namespace YExcel {

// Written without the records' virtual calls: a sheet holds millions of them. Their data
// sizes are constants of their classes.
template <class T> inline constexpr std::uint32_t kFixedData = 0;
template <> inline constexpr std::uint32_t kFixedData<records::Blank> = 6;
template <> inline constexpr std::uint32_t kFixedData<records::BoolErr> = 8;
template <> inline constexpr std::uint32_t kFixedData<records::LabelSST> = 10;
template <> inline constexpr std::uint32_t kFixedData<records::Number> = 14;
template <> inline constexpr std::uint32_t kFixedData<records::RK> = 10;

template <class T>
inline void PutFixed(std::uint8_t* out, const T& r) {
  put16(out, r.type());
  put16(out + 2, static_cast<std::uint16_t>(kFixedData<T>));
  put16(out + 4, r.rowIndex);
  put16(out + 6, r.colIndex);
  put16(out + 8, r.xfIndex);
  std::uint8_t* p = out + 10;
  if constexpr (std::is_same_v<T, records::BoolErr>) {
    p[0] = r.value;
    p[1] = r.error;
  } else if constexpr (std::is_same_v<T, records::LabelSST>) {
    put32(p, r.sstIndex);
  } else if constexpr (std::is_same_v<T, records::Number>) {
    putDouble(p, r.value);
  } else if constexpr (std::is_same_v<T, records::RK>) {
    put32(p, r.value);
  }
}

// The whole record: header and data.
template <class T> inline constexpr std::uint32_t kFixedRecord = 4 + kFixedData<T>;

}  // namespace YExcel
