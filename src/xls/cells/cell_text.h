// The text of a string cell: an immutable block of characters with a reference count, shared
// by every copy of the cell and by all the cells of a loaded sheet that name one shared string;
// and the loader's way to set cells without a call per cell.
#pragma once

#include <tessel/basic_excel.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "xls/records/rk.h"

namespace YExcel {

// One allocation: this header, then `length` characters (char, or wchar_t for a wide text;
// the cell records which) and a zero. The count is atomic because copies of a sheet may be
// used from different threads.
struct CellText {
  std::atomic<std::uint32_t> references{1};
  std::size_t length = 0;  // characters, without the terminating zero

  template <class C>
  const C* Chars() const {
    return reinterpret_cast<const C*>(this + 1);
  }

  // A new block holding the first `length` characters of `text`, referenced once.
  template <class C>
  static CellText* Make(const C* text, std::size_t length) {
    static_assert(alignof(CellText) >= alignof(C));
    if (length >= (SIZE_MAX - sizeof(CellText)) / sizeof(C)) throw std::bad_alloc();
    void* memory = ::operator new(sizeof(CellText) + (length + 1) * sizeof(C));
    auto* block = new (memory) CellText;
    block->length = length;
    C* chars = reinterpret_cast<C*>(block + 1);
    if (length != 0) std::memcpy(chars, text, length * sizeof(C));
    chars[length] = C(0);
    return block;
  }

  void Retain() { references.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      this->~CellText();
      ::operator delete(this);
    }
  }
};

// The setters that the sheet loader calls for every cell, inline; the public ones call them.
// And the cell's state as saving reads it.
struct CellAccess {
  static int Type(const BasicExcelCell& cell) { return cell.type_; }
  static int Int(const BasicExcelCell& cell) { return cell.int_; }
  static double Double(const BasicExcelCell& cell) { return cell.double_; }
  static unsigned char SaveForm(const BasicExcelCell& cell) { return cell.saveForm_; }
  // The BOOLERR record a cell is written as: false for a cell that is not one.
  static bool BoolErr(const BasicExcelCell& cell, std::uint8_t& value, std::uint8_t& error) {
    if (cell.boolErr_ == BasicExcelCell::kBoolean && cell.type_ == BasicExcelCell::INT) {
      value = static_cast<std::uint8_t>(cell.int_);
      error = 0;
      return true;
    }
    if (cell.boolErr_ == BasicExcelCell::kError && cell.type_ == BasicExcelCell::UNDEFINED) {
      value = static_cast<std::uint8_t>(cell.int_);
      error = 1;
      return true;
    }
    return false;
  }
  // A cell read from a BOOLERR record.
  static void SetBoolErr(BasicExcelCell& cell, std::uint8_t value, std::uint8_t error) {
    if (error == 0) {
      SetInteger(cell, value);
      cell.boolErr_ = BasicExcelCell::kBoolean;
    } else {
      cell.EraseContents();
      cell.int_ = value;
      cell.boolErr_ = BasicExcelCell::kError;
    }
  }
  static void SetSaveForm(const BasicExcelCell& cell, unsigned char form) {
    cell.saveForm_ = form;
  }
  static bool GetFormula(const BasicExcelCell& cell,
                         Worksheet::CellTable::RowBlock::CellBlock* block) {
    return cell.get_formula(block);
  }

  static void SetInteger(BasicExcelCell& cell, int value) {
    cell.ReleasePayload();
    cell.type_ = BasicExcelCell::INT;
    cell.wideText_ = false;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.int_ = value;
  }
  static void SetDouble(BasicExcelCell& cell, double value) {
    cell.ReleasePayload();
    cell.type_ = BasicExcelCell::DOUBLE;
    cell.wideText_ = false;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.double_ = value;
  }
  static void SetRK(BasicExcelCell& cell, std::uint32_t rk) {
    const RKValue v = DecodeRK(rk);
    if (v.isInteger)
      SetInteger(cell, v.integer);
    else
      SetDouble(cell, v.number);
  }

  // Gives the cell `text` (8-bit, or wide when `wide`) with one more reference, as SetString
  // or SetWString would with the same characters: an empty text leaves the cell undefined.
  static void ShareText(BasicExcelCell& cell, CellText* text, bool wide) {
    if (text->length == 0) {
      cell.EraseContents();
      return;
    }
    text->Retain();
    cell.ReleasePayload();
    cell.text_ = text;
    cell.wideText_ = wide;
    cell.boolErr_ = BasicExcelCell::kPlain;
    cell.type_ = wide ? BasicExcelCell::WSTRING : BasicExcelCell::STRING;
  }
};

}  // namespace YExcel
